<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_US">
<context>
    <name>BoardCalibrationDialogBase</name>
    <message>
        <source>调试板标定</source>
        <translation>Board Setup</translation>
    </message>
</context>
<context>
    <name>DemoBoard</name>
    <message>
        <source> [演示]</source>
        <translation> [demo]</translation>
    </message>
    <message>
        <source>演示: %1 = 模拟调试板</source>
        <translation>Demo: %1 = simulated board</translation>
    </message>
    <message>
        <source>演示的设置和记录: %1</source>
        <translation>Demo settings and records: %1</translation>
    </message>
    <message>
        <source>演示压力源(&amp;M)</source>
        <translation>De&amp;mo Pressure Source</translation>
    </message>
    <message>
        <source>演示压力源</source>
        <translation>Demo Pressure Source</translation>
    </message>
    <message>
        <source>施加的压力 (量程的 %):</source>
        <translation>Applied pressure (% of the range):</translation>
    </message>
    <message>
        <source>压力控制器的输出打开时，它把压力带回它的设定点。</source>
        <translation>While the pressure controller&apos;s output is on, it brings the pressure back to its set point.</translation>
    </message>
    <message>
        <source>变送器上的压力: %1 %</source>
        <translation>Pressure on the transmitter: %1 %</translation>
    </message>
</context>
<context>
    <name>core</name>
    <message>
        <source>压力变送器调试软件</source>
        <translation>Pressure Transmitter Calibration</translation>
    </message>
    <message>
        <source>压力变送器调试软件V</source>
        <translation>Pressure Transmitter Calibration V</translation>
    </message>
    <message>
        <source>-工厂测试</source>
        <translation>-Factory Test</translation>
    </message>
    <message>
        <source>-KT50专用</source>
        <translation>-KT50 Only</translation>
    </message>
    <message>
        <source>-RB220专用</source>
        <translation>-RB220 Only</translation>
    </message>
    <message>
        <source>-全系列</source>
        <translation>-All Models</translation>
    </message>
    <message>
        <source>-VZ650专用</source>
        <translation>-VZ650 Only</translation>
    </message>
    <message>
        <source>连接调试器(&amp;O)</source>
        <translation>C&amp;onnect</translation>
    </message>
    <message>
        <source>&amp;O连接调试器</source>
        <translation>C&amp;onnect</translation>
    </message>
    <message>
        <source>&amp;C关闭串口</source>
        <translation>&amp;Close Port</translation>
    </message>
    <message>
        <source>测量值</source>
        <translation>Value</translation>
    </message>
    <message>
        <source>搜索(&amp;S)</source>
        <translation>&amp;Search</translation>
    </message>
    <message>
        <source>输入原始</source>
        <translation>Raw In</translation>
    </message>
    <message>
        <source>输入取反</source>
        <translation>Invert In</translation>
    </message>
    <message>
        <source>设置(&amp;R)</source>
        <translation>&amp;Range</translation>
    </message>
    <message>
        <source>快速标定</source>
        <translation>Quick Cal</translation>
    </message>
    <message>
        <source>正常标定</source>
        <translation>Normal Cal</translation>
    </message>
    <message>
        <source>用户设置区</source>
        <translation>User Banks</translation>
    </message>
    <message>
        <source>参数设置</source>
        <translation>Settings</translation>
    </message>
    <message>
        <source>调试</source>
        <translation>Calibration</translation>
    </message>
    <message>
        <source>零位校准(&amp;Z)</source>
        <translation>&amp;Zero Cal</translation>
    </message>
    <message>
        <source>满度校准(&amp;G)</source>
        <translation>&amp;Gain Cal</translation>
    </message>
    <message>
        <source>参数修正(&amp;T)</source>
        <translation>Correc&amp;t</translation>
    </message>
    <message>
        <source>写入压力板(&amp;W)</source>
        <translation>&amp;Write OTP</translation>
    </message>
    <message>
        <source>将压力调整到零位位置，<byte value="xd"/>
然后按下&quot;零位校准&quot;按<byte value="xd"/>
钮。<byte value="xd"/>
</source>
        <translation>Set the pressure to zero,<byte value="xd"/>
then press &quot;Zero Cal&quot;.<byte value="xd"/>
</translation>
    </message>
    <message>
        <source>将压力调整到满度位置，<byte value="xd"/>
然后按下&quot;满度校准&quot;按<byte value="xd"/>
钮。<byte value="xd"/>
</source>
        <translation>Set the pressure to full<byte value="xd"/>
scale, then press<byte value="xd"/>
&quot;Gain Cal&quot;.<byte value="xd"/>
</translation>
    </message>
    <message>
        <source>将压力调回到零位位置，<byte value="xd"/>
然后按下&quot;参数修正&quot;按<byte value="xd"/>
钮。<byte value="xd"/>
</source>
        <translation>Set the pressure back to<byte value="xd"/>
zero, then press<byte value="xd"/>
&quot;Correct&quot;.<byte value="xd"/>
</translation>
    </message>
    <message>
        <source>全部测试通过后按下&quot;写<byte value="xd"/>
入压力板&quot;完成的烧入，请谨慎操作。<byte value="xd"/>
</source>
        <translation>When all tests pass, press<byte value="xd"/>
&quot;Write OTP&quot; to burn it in.<byte value="xd"/>
Take care.<byte value="xd"/>
</translation>
    </message>
    <message>
        <source>注意：只有一次写入机会！<byte value="xd"/>
</source>
        <translation>Note: one write only!<byte value="xd"/>
</translation>
    </message>
    <message>
        <source>通讯端口(&amp;C)</source>
        <translation>&amp;Comm Port</translation>
    </message>
    <message>
        <source>调试板标定(&amp;S)</source>
        <translation>Board &amp;Setup</translation>
    </message>
    <message>
        <source>显示大图(&amp;B)</source>
        <translation>&amp;Big Value</translation>
    </message>
    <message>
        <source>通讯纪录(&amp;L)</source>
        <translation>Comm &amp;Log</translation>
    </message>
    <message>
        <source>数据列表(&amp;D)</source>
        <translation>&amp;Data List</translation>
    </message>
    <message>
        <source>设置参数(&amp;S)</source>
        <translation>&amp;Stored Settings</translation>
    </message>
    <message>
        <source>实时数据(&amp;R)</source>
        <translation>&amp;Real-time Data</translation>
    </message>
    <message>
        <source>设备参数(&amp;P)</source>
        <translation>Device &amp;Parameters</translation>
    </message>
    <message>
        <source>设备ID号: </source>
        <translation>ID: </translation>
    </message>
    <message>
        <source>设置区:</source>
        <translation>Banks:</translation>
    </message>
    <message>
        <source>设置次数:</source>
        <translation>Writes:</translation>
    </message>
    <message>
        <source>通讯中断，正在重连…</source>
        <translation>Link lost, reconnecting…</translation>
    </message>
    <message>
        <source>通讯中断</source>
        <translation>Link lost</translation>
    </message>
    <message>
        <source>无响应</source>
        <translation>No reply</translation>
    </message>
    <message>
        <source>状态:紧张作业中</source>
        <translation>Status: busy</translation>
    </message>
    <message>
        <source>状态:作业完成</source>
        <translation>Status: done</translation>
    </message>
    <message>
        <source>状态:作业出错</source>
        <translation>Status: error</translation>
    </message>
    <message>
        <source>状态: 空闲</source>
        <translation>Status: idle</translation>
    </message>
    <message>
        <source>设置文件只读，设置不会保存</source>
        <translation>Settings file read-only; settings not saved</translation>
    </message>
    <message>
        <source>权限不足：请把用户加入 dialout 组</source>
        <translation>no permission: add the user to the dialout group</translation>
    </message>
    <message>
        <source>设备不存在</source>
        <translation>not found</translation>
    </message>
    <message>
        <source>设备被占用</source>
        <translation>busy</translation>
    </message>
    <message>
        <source>设置文件无法读取，设置不会保存</source>
        <translation>Settings file unreadable; settings not saved</translation>
    </message>
    <message>
        <source>设置文件过大，设置不会保存</source>
        <translation>Settings file too large; settings not saved</translation>
    </message>
    <message>
        <source>稳定性: 数据不足</source>
        <translation>Stability: too few data</translation>
    </message>
    <message>
        <source>数据不足</source>
        <translation>Too few data</translation>
    </message>
    <message>
        <source>不稳定</source>
        <translation>Unstable</translation>
    </message>
    <message>
        <source>稳定</source>
        <translation>Stable</translation>
    </message>
    <message>
        <source>峰峰值</source>
        <translation>p-p</translation>
    </message>
    <message>
        <source>零位</source>
        <translation>Zero</translation>
    </message>
    <message>
        <source>满度</source>
        <translation>Span</translation>
    </message>
    <message>
        <source>修正</source>
        <translation>Correct</translation>
    </message>
    <message>
        <source>写入</source>
        <translation>Write</translation>
    </message>
    <message>
        <source>发送</source>
        <translation>sent</translation>
    </message>
    <message>
        <source>完成</source>
        <translation>done</translation>
    </message>
    <message>
        <source>失败</source>
        <translation>failed</translation>
    </message>
    <message>
        <source>所有数据一览表</source>
        <translation>All Registers</translation>
    </message>
    <message>
        <source>调试器参数一览表</source>
        <translation>Board Parameters</translation>
    </message>
    <message>
        <source>实时数据一览表</source>
        <translation>Live Data</translation>
    </message>
    <message>
        <source>错误</source>
        <translation>Error</translation>
    </message>
    <message>
        <source>无法进行写入操作</source>
        <translation>Cannot write now</translation>
    </message>
    <message>
        <source>零位或满度值超出范围，须在 -32.768 到 32.767 之间。未写入调试器。</source>
        <translation>Zero or span out of range: must be -32.768 to 32.767. Not written to the board.</translation>
    </message>
    <message>
        <source>输出设定</source>
        <translation>Output Setting</translation>
    </message>
    <message>
        <source>波特率须为 50 到 4000000 之间的整数。</source>
        <translation>Baud rate must be a whole number from 50 to 4000000.</translation>
    </message>
    <message>
        <source>数据位须为 5、6、7 或 8。</source>
        <translation>Data bits must be 5, 6, 7 or 8.</translation>
    </message>
    <message>
        <source>停止位须为 1 或 2。</source>
        <translation>Stop bits must be 1 or 2.</translation>
    </message>
    <message>
        <source>重新连接</source>
        <translation>Reconnect</translation>
    </message>
    <message>
        <source>命令未被调试板接受</source>
        <translation>Command not taken by the board</translation>
    </message>
    <message>
        <source>写入压力板</source>
        <translation>Write OTP</translation>
    </message>
    <message>
        <source>该变送器已写入 </source>
        <translation>This transmitter has been written </translation>
    </message>
    <message>
        <source>次，确定再次写入？</source>
        <translation>times. Write it again?</translation>
    </message>
    <message>
        <source>选择类型</source>
        <translation>Choose type</translation>
    </message>
    <message>
        <source>选择输出</source>
        <translation>Choose output</translation>
    </message>
    <message>
        <source>选择量程</source>
        <translation>Choose range</translation>
    </message>
    <message>
        <source>记录: 离线 </source>
        <translation>Records: offline, </translation>
    </message>
    <message>
        <source>条待上传</source>
        <translation>waiting to upload</translation>
    </message>
    <message>
        <source>记录: </source>
        <translation>Records: </translation>
    </message>
    <message>
        <source>记录未写入: </source>
        <translation>Records not written: </translation>
    </message>
    <message>
        <source>记录: 无法写入</source>
        <translation>Records: cannot be written</translation>
    </message>
    <message>
        <source>记录: 数据库设置无效</source>
        <translation>Records: database setting not used</translation>
    </message>
    <message>
        <source>记录: 序号未保存</source>
        <translation>Records: serial not saved</translation>
    </message>
    <message>
        <source>校准记录</source>
        <translation>Calibration Records</translation>
    </message>
    <message>
        <source>校准记录无法写入记录文件，已暂存在内存中，记录文件可用后自动写入。关闭程序前请排除故障，否则暂存的记录将丢失。</source>
        <translation>The calibration records cannot be written to the records file. They are kept in memory and written as soon as the file can be used. Clear the fault before closing the program, or the records kept in memory are lost.</translation>
    </message>
    <message>
        <source>记录数据库设置 (Database=) 不是 PostgreSQL 连接串，未被使用；校准记录只保存在本机记录文件中。</source>
        <translation>The records database setting (Database=) is not a PostgreSQL connection string and is not used; the calibration records are kept in this bench&apos;s records file only.</translation>
    </message>
    <message>
        <source>记录数据库设置 (Database=) 含有密码，未被使用；校准记录只保存在本机记录文件中。请从设置文件中删除密码，改存于 ~/.pgpass 或 PostgreSQL 服务文件。</source>
        <translation>The records database setting (Database=) carries a password and is not used; the calibration records are kept in this bench&apos;s records file only. Remove the password from the settings file and keep it in ~/.pgpass or a PostgreSQL service file.</translation>
    </message>
    <message>
        <source>生产序号无法保存到设置文件，同一文件夹中的另一个程序可能给出相同的序号。</source>
        <translation>The production serial cannot be saved in the settings file; another instance of the program in the same folder may give the same serial.</translation>
    </message>
    <message>
        <source>请施加 </source>
        <translation>Apply </translation>
    </message>
    <message>
        <source>压力</source>
        <translation>pressure</translation>
    </message>
    <message>
        <source>，稳定后自动读取</source>
        <translation>, read when stable</translation>
    </message>
    <message>
        <source>校验通过</source>
        <translation>Check passed</translation>
    </message>
    <message>
        <source>校验未通过</source>
        <translation>Check failed</translation>
    </message>
    <message>
        <source>最大误差 </source>
        <translation>largest error </translation>
    </message>
    <message>
        <source>通过</source>
        <translation>passed</translation>
    </message>
    <message>
        <source>未通过</source>
        <translation>failed</translation>
    </message>
    <message>
        <source>校验设置无效，已使用默认值</source>
        <translation>Check settings invalid, defaults used</translation>
    </message>
    <message>
        <source>校验未通过，确定仍要写入吗？</source>
        <translation>The check failed. Write to the transmitter anyway?</translation>
    </message>
    <message>
        <source>必须先通过校验才能写入压力板</source>
        <translation>The check must pass before writing to the transmitter.</translation>
    </message>
    <message>
        <source>修正完成后才能校验</source>
        <translation>The check starts only after the correction.</translation>
    </message>
    <message>
        <source>零位与满度设定值相同，无法校验</source>
        <translation>Zero and span set values are equal: nothing to check against.</translation>
    </message>
    <message>
        <source>连接压力控制器</source>
        <translation>Connect the pressure controller</translation>
    </message>
    <message>
        <source>施加 0% 压力</source>
        <translation>Apply 0 % pressure</translation>
    </message>
    <message>
        <source>零位校准</source>
        <translation>Zero calibration</translation>
    </message>
    <message>
        <source>施加 100% 压力</source>
        <translation>Apply 100 % pressure</translation>
    </message>
    <message>
        <source>满度校准</source>
        <translation>Span calibration</translation>
    </message>
    <message>
        <source>回到 0% 压力</source>
        <translation>Back to 0 % pressure</translation>
    </message>
    <message>
        <source>参数修正</source>
        <translation>Correction</translation>
    </message>
    <message>
        <source>校验</source>
        <translation>As-left check</translation>
    </message>
    <message>
        <source>排气</source>
        <translation>Vent</translation>
    </message>
    <message>
        <source>自动校准通过</source>
        <translation>Automatic calibration passed</translation>
    </message>
    <message>
        <source>自动校准未通过</source>
        <translation>Automatic calibration failed</translation>
    </message>
    <message>
        <source>自动校准中断</source>
        <translation>Automatic calibration interrupted</translation>
    </message>
    <message>
        <source>自动校准已停止</source>
        <translation>Automatic calibration stopped</translation>
    </message>
    <message>
        <source>须在型号选择确认后（状态3）开始</source>
        <translation>Start once the board has confirmed the selection (state 3)</translation>
    </message>
    <message>
        <source>自动校准正在进行</source>
        <translation>The automatic calibration is running</translation>
    </message>
    <message>
        <source>操作员停止</source>
        <translation>stopped by the operator</translation>
    </message>
    <message>
        <source>调试板通信中断</source>
        <translation>the board's line was lost</translation>
    </message>
    <message>
        <source>选择已改变</source>
        <translation>the selection changed</translation>
    </message>
    <message>
        <source>调试板报告失败</source>
        <translation>the board reported a failure</translation>
    </message>
    <message>
        <source>命令未发出</source>
        <translation>the command was not sent</translation>
    </message>
    <message>
        <source>校验已停止</source>
        <translation>the check was stopped</translation>
    </message>
    <message>
        <source>写入压力板不可用</source>
        <translation>writing to the pressure board is not available</translation>
    </message>
    <message>
        <source>已写入压力板</source>
        <translation>written to the pressure board</translation>
    </message>
    <message>
        <source>未设置压力控制器</source>
        <translation>no pressure controller is set</translation>
    </message>
    <message>
        <source>无法连接压力控制器</source>
        <translation>cannot connect the pressure controller</translation>
    </message>
    <message>
        <source>压力控制器连接中断</source>
        <translation>the pressure controller's connection was lost</translation>
    </message>
    <message>
        <source>压力控制器无响应</source>
        <translation>the pressure controller does not answer</translation>
    </message>
    <message>
        <source>压力控制器答复无法识别</source>
        <translation>the pressure controller's answer cannot be read</translation>
    </message>
    <message>
        <source>压力控制器答复过长</source>
        <translation>the pressure controller's answer is too long</translation>
    </message>
    <message>
        <source>压力控制器报告错误</source>
        <translation>the pressure controller reports an error</translation>
    </message>
    <message>
        <source>设定值超出满量程</source>
        <translation>set point above the full scale</translation>
    </message>
    <message>
        <source>设定值小于零</source>
        <translation>set point below zero</translation>
    </message>
    <message>
        <source>未设置满量程</source>
        <translation>no full scale is set</translation>
    </message>
    <message>
        <source>压力控制器设置无效</source>
        <translation>Pressure controller settings unusable</translation>
    </message>
    <message>
        <source>压力控制器</source>
        <translation>Pressure controller</translation>
    </message>
</context>
<context>
    <name>frmCheck</name>
    <message>
        <source>校验</source>
        <translation>Check</translation>
    </message>
    <message>
        <source>校验点 (%)</source>
        <translation>Point (%)</translation>
    </message>
    <message>
        <source>压力</source>
        <translation>Pressure</translation>
    </message>
    <message>
        <source>理想输出</source>
        <translation>Ideal</translation>
    </message>
    <message>
        <source>读数</source>
        <translation>Reading</translation>
    </message>
    <message>
        <source>误差 (%)</source>
        <translation>Error (%)</translation>
    </message>
    <message>
        <source>结论</source>
        <translation>Verdict</translation>
    </message>
    <message>
        <source>误差</source>
        <translation>Error</translation>
    </message>
    <message>
        <source>+允差</source>
        <translation>+Tolerance</translation>
    </message>
    <message>
        <source>-允差</source>
        <translation>-Tolerance</translation>
    </message>
    <message>
        <source>压力 (% 量程)</source>
        <translation>Pressure (% of range)</translation>
    </message>
    <message>
        <source>误差 (% 输出量程)</source>
        <translation>Error (% of output span)</translation>
    </message>
    <message>
        <source>开始校验</source>
        <translation>Start Check</translation>
    </message>
    <message>
        <source>读取</source>
        <translation>Read</translation>
    </message>
    <message>
        <source>停止</source>
        <translation>Stop</translation>
    </message>
    <message>
        <source>校验点: %1    允差: ±%2    稳定时间: %3 s</source>
        <translation>Points: %1    Tolerance: ±%2    Settling: %3 s</translation>
    </message>
    <message>
        <source>写入前必须通过</source>
        <translation>must pass before writing</translation>
    </message>
    <message>
        <source>当前</source>
        <translation>current</translation>
    </message>
    <message>
        <source> (手动)</source>
        <translation> (manual)</translation>
    </message>
    <message>
        <source>校验已停止</source>
        <translation>Check stopped</translation>
    </message>
</context>
<context>
    <name>frmMain</name>
    <message>
        <source>通讯口</source>
        <translation>Port</translation>
    </message>
    <message>
        <source>连接调试器(&amp;O)</source>
        <translation>C&amp;onnect</translation>
    </message>
    <message>
        <source>测量值</source>
        <translation>Value</translation>
    </message>
    <message>
        <source>类型选择</source>
        <translation>Type</translation>
    </message>
    <message>
        <source>输出类型</source>
        <translation>Output</translation>
    </message>
    <message>
        <source>搜索(&amp;S)</source>
        <translation>&amp;Search</translation>
    </message>
    <message>
        <source>输入原始</source>
        <translation>Raw In</translation>
    </message>
    <message>
        <source>设置(&amp;R)</source>
        <translation>&amp;Range</translation>
    </message>
    <message>
        <source>快速标定</source>
        <translation>Quick Cal</translation>
    </message>
    <message>
        <source>用户设置区</source>
        <translation>User Banks</translation>
    </message>
    <message>
        <source>参数设置</source>
        <translation>Settings</translation>
    </message>
    <message>
        <source>调试</source>
        <translation>Calibration</translation>
    </message>
    <message>
        <source>零位校准(&amp;Z)</source>
        <translation>&amp;Zero Cal</translation>
    </message>
    <message>
        <source>满度校准(&amp;G)</source>
        <translation>&amp;Gain Cal</translation>
    </message>
    <message>
        <source>参数修正(&amp;T)</source>
        <translation>Correc&amp;t</translation>
    </message>
    <message>
        <source>写入压力板(&amp;W)</source>
        <translation>&amp;Write OTP</translation>
    </message>
    <message>
        <source>设置(&amp;S)</source>
        <translation>&amp;Settings</translation>
    </message>
    <message>
        <source>视图(&amp;V)</source>
        <translation>&amp;View</translation>
    </message>
    <message>
        <source>通讯端口(&amp;C)</source>
        <translation>&amp;Comm Port</translation>
    </message>
    <message>
        <source>调试板标定(&amp;S)</source>
        <translation>Board &amp;Setup</translation>
    </message>
    <message>
        <source>显示大图(&amp;B)</source>
        <translation>&amp;Big Value</translation>
    </message>
    <message>
        <source>通讯纪录(&amp;L)</source>
        <translation>Comm &amp;Log</translation>
    </message>
    <message>
        <source>数据列表(&amp;D)</source>
        <translation>&amp;Data List</translation>
    </message>
    <message>
        <source>设置参数(&amp;S)</source>
        <translation>&amp;Stored Settings</translation>
    </message>
    <message>
        <source>实时数据(&amp;R)</source>
        <translation>&amp;Real-time Data</translation>
    </message>
    <message>
        <source>设备参数(&amp;P)</source>
        <translation>Device &amp;Parameters</translation>
    </message>
    <message>
        <source>趋势图(&amp;T)</source>
        <translation>&amp;Trend</translation>
    </message>
    <message>
        <source>校准记录(&amp;H)</source>
        <translation>Calibration &amp;history</translation>
    </message>
    <message>
        <source>校验(&amp;K)</source>
        <translation>Chec&amp;k</translation>
    </message>
    <message>
        <source>压力控制器(&amp;P)</source>
        <translation>&amp;Pressure controller</translation>
    </message>
    <message>
        <source>自动校准(&amp;A)</source>
        <translation>&amp;Automatic calibration</translation>
    </message>
    <message>
        <source>操作员(&amp;O)</source>
        <translation>&amp;Operator</translation>
    </message>
</context>
<context>
    <name>frmRecords</name>
    <message>
        <source>零位</source>
        <translation>zero</translation>
    </message>
    <message>
        <source>满度</source>
        <translation>span</translation>
    </message>
    <message>
        <source>修正</source>
        <translation>correction</translation>
    </message>
    <message>
        <source>写入</source>
        <translation>OTP</translation>
    </message>
    <message>
        <source>完成</source>
        <translation>done</translation>
    </message>
    <message>
        <source>失败</source>
        <translation>failed</translation>
    </message>
    <message>
        <source>放弃</source>
        <translation>abandoned</translation>
    </message>
    <message>
        <source>通过</source>
        <translation>passed</translation>
    </message>
    <message>
        <source>进行中</source>
        <translation>open</translation>
    </message>
    <message>
        <source>序号: %1
</source>
        <translation>Serial no.: %1
</translation>
    </message>
    <message>
        <source>设备ID号: %1
</source>
        <translation>Device ID: %1
</translation>
    </message>
    <message>
        <source>SN: %1  固件: %2  版本代码: %3
</source>
        <translation>SN: %1  Firmware: %2  Edition code: %3
</translation>
    </message>
    <message>
        <source>类型: %1 / %2 / %3  零点 %4  满度 %5
</source>
        <translation>Type: %1 / %2 / %3  Zero %4  Span %5
</translation>
    </message>
    <message>
        <source>工位: %1  程序: %2
</source>
        <translation>Bench: %1  Program: %2
</translation>
    </message>
    <message>
        <source>稳定</source>
        <translation>Stable</translation>
    </message>
    <message>
        <source>不稳定</source>
        <translation>Unstable</translation>
    </message>
    <message>
        <source>校准记录</source>
        <translation>Calibration History</translation>
    </message>
    <message>
        <source>日期</source>
        <translation>Dates</translation>
    </message>
    <message>
        <source>设备ID号 / 序号</source>
        <translation>Device ID / serial no.</translation>
    </message>
    <message>
        <source>全部</source>
        <translation>All</translation>
    </message>
    <message>
        <source>查询</source>
        <translation>Query</translation>
    </message>
    <message>
        <source>导出 CSV</source>
        <translation>Export CSV</translation>
    </message>
    <message>
        <source>上一页</source>
        <translation>Previous</translation>
    </message>
    <message>
        <source>下一页</source>
        <translation>Next</translation>
    </message>
    <message>
        <source>开始</source>
        <translation>Started</translation>
    </message>
    <message>
        <source>序号</source>
        <translation>Serial no.</translation>
    </message>
    <message>
        <source>设备ID号</source>
        <translation>Device ID</translation>
    </message>
    <message>
        <source>量程</source>
        <translation>Range</translation>
    </message>
    <message>
        <source>结果</source>
        <translation>Result</translation>
    </message>
    <message>
        <source>工位</source>
        <translation>Bench</translation>
    </message>
    <message>
        <source>至</source>
        <translation>to</translation>
    </message>
    <message>
        <source>第 %1 页 …</source>
        <translation>Page %1 …</translation>
    </message>
    <message>
        <source>第 %1 页</source>
        <translation>Page %1</translation>
    </message>
    <message>
        <source>记录无法读取: </source>
        <translation>Records cannot be read: </translation>
    </message>
    <message>
        <source>文件无法写入: </source>
        <translation>File cannot be written: </translation>
    </message>
    <message>
        <source>未通过</source>
        <translation>failed</translation>
    </message>
    <message>
        <source>已停止</source>
        <translation>stopped</translation>
    </message>
    <message>
        <source>开始: %1  结束: %2  结果: %3
</source>
        <translation>Started: %1  Ended: %2  Result: %3
</translation>
    </message>
    <message>
        <source>校验: %1  最大误差 %2%
</source>
        <translation>Check: %1  largest error %2%
</translation>
    </message>
    <message>
        <source>校验</source>
        <translation>Check</translation>
    </message>
    <message>
        <source>校验点 (%)</source>
        <translation>Point (%)</translation>
    </message>
    <message>
        <source>理想输出</source>
        <translation>Ideal</translation>
    </message>
    <message>
        <source>读数</source>
        <translation>Reading</translation>
    </message>
    <message>
        <source>误差 (%)</source>
        <translation>Error (%)</translation>
    </message>
    <message>
        <source>结论</source>
        <translation>Verdict</translation>
    </message>
    <message>
        <source>手动读取</source>
        <translation>Manual</translation>
    </message>
    <message>
        <source>是</source>
        <translation>yes</translation>
    </message>
    <message>
        <source>开始: %1  结束: %2  结果: %3

</source>
        <translation>Started: %1  Ended: %2  Result: %3

</translation>
    </message>
    <message>
        <source>生成证书</source>
        <translation>Certificate</translation>
    </message>
    <message>
        <source>未选择记录</source>
        <translation>No record selected</translation>
    </message>
    <message>
        <source>记录列表</source>
        <translation>Records</translation>
    </message>
    <message>
        <source>统计</source>
        <translation>Statistics</translation>
    </message>
    <message>
        <source>全部工位</source>
        <translation>All benches</translation>
    </message>
    <message>
        <source>项目</source>
        <translation>Figure</translation>
    </message>
    <message>
        <source>数值</source>
        <translation>Value</translation>
    </message>
    <message>
        <source>失败步骤</source>
        <translation>Failed step</translation>
    </message>
    <message>
        <source>错误代码</source>
        <translation>Error code</translation>
    </message>
    <message>
        <source>次数</source>
        <translation>Count</translation>
    </message>
    <message>
        <source>每日记录</source>
        <translation>Records per day</translation>
    </message>
    <message>
        <source>统计中 …</source>
        <translation>Counting …</translation>
    </message>
    <message>
        <source>%1 至 %2</source>
        <translation>%1 to %2</translation>
    </message>
    <message>
        <source>%1 分 %2 秒</source>
        <translation>%1 min %2 s</translation>
    </message>
    <message>
        <source>记录数</source>
        <translation>Records</translation>
    </message>
    <message>
        <source>一次通过率</source>
        <translation>First-pass yield</translation>
    </message>
    <message>
        <source>每台用时中位数</source>
        <translation>Median time per transmitter</translation>
    </message>
    <message>
        <source>每小时通过台数</source>
        <translation>Passed per hour</translation>
    </message>
    <message>
        <source>操作员: %1
</source>
        <translation>Operator: %1
</translation>
    </message>
    <message>
        <source>操作员</source>
        <translation>Operator</translation>
    </message>
    <message>
        <source>全部操作员</source>
        <translation>All operators</translation>
    </message>
</context>
<context>
    <name>frmSettingComm</name>
    <message>
        <source>RS-485 回波抑制</source>
        <translation>RS-485 echo cancel</translation>
    </message>
    <message>
        <source>快速轮询</source>
        <translation>Fast polling</translation>
    </message>
</context>
<context>
    <name>frmTrend</name>
    <message>
        <source>趋势图</source>
        <translation>Trend</translation>
    </message>
    <message>
        <source>时间范围</source>
        <translation>Window</translation>
    </message>
    <message>
        <source>10 秒</source>
        <translation>10 s</translation>
    </message>
    <message>
        <source>60 秒</source>
        <translation>60 s</translation>
    </message>
    <message>
        <source>5 分钟</source>
        <translation>5 min</translation>
    </message>
    <message>
        <source>保存图片</source>
        <translation>Save Picture</translation>
    </message>
    <message>
        <source>导出数据</source>
        <translation>Export Data</translation>
    </message>
    <message>
        <source>测量值 (%1)</source>
        <translation>Value (%1)</translation>
    </message>
    <message>
        <source>零位 %1</source>
        <translation>Zero %1</translation>
    </message>
    <message>
        <source>满度 %1</source>
        <translation>Span %1</translation>
    </message>
    <message>
        <source>时间 (时:分:秒)</source>
        <translation>Time (h:m:s)</translation>
    </message>
    <message>
        <source>测量值</source>
        <translation>Value</translation>
    </message>
</context>
<context>
    <name>frmAutoCalibration</name>
    <message>
        <source>自动校准</source>
        <translation>Automatic calibration</translation>
    </message>
    <message>
        <source>开始</source>
        <translation>Start</translation>
    </message>
    <message>
        <source>停止</source>
        <translation>Stop</translation>
    </message>
    <message>
        <source>通过后自动写入</source>
        <translation>Write to the board when the check passes</translation>
    </message>
    <message>
        <source>用时: %1 s</source>
        <translation>Elapsed: %1 s</translation>
    </message>
    <message>
        <source>进行中</source>
        <translation>Running</translation>
    </message>
</context>
<context>
    <name>frmControllerSettings</name>
    <message>
        <source>压力控制器</source>
        <translation>Pressure Controller</translation>
    </message>
    <message>
        <source>端口</source>
        <translation>Port</translation>
    </message>
    <message>
        <source>波特率</source>
        <translation>Baud rate</translation>
    </message>
    <message>
        <source>校验位</source>
        <translation>Parity</translation>
    </message>
    <message>
        <source>数据位</source>
        <translation>Data bits</translation>
    </message>
    <message>
        <source>停止位</source>
        <translation>Stop bits</translation>
    </message>
    <message>
        <source>设定压力命令 ({} 为数值)</source>
        <translation>Set point command ({} is the number)</translation>
    </message>
    <message>
        <source>输出开命令</source>
        <translation>Output on command</translation>
    </message>
    <message>
        <source>输出关命令</source>
        <translation>Output off command</translation>
    </message>
    <message>
        <source>排气命令</source>
        <translation>Vent command</translation>
    </message>
    <message>
        <source>读压力命令</source>
        <translation>Read pressure command</translation>
    </message>
    <message>
        <source>识别命令</source>
        <translation>Identify command</translation>
    </message>
    <message>
        <source>错误查询命令</source>
        <translation>Error query command</translation>
    </message>
    <message>
        <source>单位</source>
        <translation>Unit</translation>
    </message>
    <message>
        <source>满量程</source>
        <translation>Full scale</translation>
    </message>
    <message>
        <source>稳定范围</source>
        <translation>Stable band</translation>
    </message>
    <message>
        <source>稳定时间 (秒)</source>
        <translation>Hold time (s)</translation>
    </message>
    <message>
        <source>超时 (毫秒)</source>
        <translation>Time-out (ms)</translation>
    </message>
    <message>
        <source>测试连接</source>
        <translation>Test connection</translation>
    </message>
    <message>
        <source>确定</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>取消</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>正在连接…</source>
        <translation>Connecting…</translation>
    </message>
    <message>
        <source>错误: %1</source>
        <translation>Error: %1</translation>
    </message>
    <message>
        <source>识别: %1</source>
        <translation>Identity: %1</translation>
    </message>
</context>
<context>
    <name>Certificate</name>
    <message>
        <source>零位</source>
        <translation>Zero</translation>
    </message>
    <message>
        <source>满度</source>
        <translation>Span</translation>
    </message>
    <message>
        <source>修正</source>
        <translation>Correction</translation>
    </message>
    <message>
        <source>写入</source>
        <translation>Write</translation>
    </message>
    <message>
        <source>完成</source>
        <translation>Done</translation>
    </message>
    <message>
        <source>失败</source>
        <translation>Failed</translation>
    </message>
    <message>
        <source>放弃</source>
        <translation>Abandoned</translation>
    </message>
    <message>
        <source>未通过</source>
        <translation>NOT PASSED</translation>
    </message>
    <message>
        <source>校准证书</source>
        <translation>Calibration certificate</translation>
    </message>
    <message>
        <source>证书编号: %1</source>
        <translation>Certificate no.: %1</translation>
    </message>
    <message>
        <source>未通过 — 此变送器未通过校准（%1）</source>
        <translation>NOT PASSED — This transmitter did not pass calibration (%1)</translation>
    </message>
    <message>
        <source>校准信息</source>
        <translation>Calibration</translation>
    </message>
    <message>
        <source>工位</source>
        <translation>Bench</translation>
    </message>
    <message>
        <source>程序版本</source>
        <translation>Program version</translation>
    </message>
    <message>
        <source>操作员</source>
        <translation>Operator</translation>
    </message>
    <message>
        <source>打印日期</source>
        <translation>Printed</translation>
    </message>
    <message>
        <source>开始</source>
        <translation>Started</translation>
    </message>
    <message>
        <source>结束</source>
        <translation>Ended</translation>
    </message>
    <message>
        <source>变送器</source>
        <translation>Transmitter</translation>
    </message>
    <message>
        <source>设备ID号</source>
        <translation>Device ID</translation>
    </message>
    <message>
        <source>生产序号</source>
        <translation>Production serial</translation>
    </message>
    <message>
        <source>板序列号</source>
        <translation>Board serial</translation>
    </message>
    <message>
        <source>固件版本</source>
        <translation>Firmware</translation>
    </message>
    <message>
        <source>版本代码</source>
        <translation>Edition</translation>
    </message>
    <message>
        <source>类型与量程</source>
        <translation>Type and range</translation>
    </message>
    <message>
        <source>设备类型</source>
        <translation>Device type</translation>
    </message>
    <message>
        <source>输出类型</source>
        <translation>Output type</translation>
    </message>
    <message>
        <source>量程</source>
        <translation>Range</translation>
    </message>
    <message>
        <source>零点设定值</source>
        <translation>Zero set value</translation>
    </message>
    <message>
        <source>满度设定值</source>
        <translation>Span set value</translation>
    </message>
    <message>
        <source>校准步骤</source>
        <translation>Calibration steps</translation>
    </message>
    <message>
        <source>稳定</source>
        <translation>stable</translation>
    </message>
    <message>
        <source>不稳定</source>
        <translation>unstable</translation>
    </message>
    <message>
        <source>无</source>
        <translation>none</translation>
    </message>
    <message>
        <source>步骤</source>
        <translation>Step</translation>
    </message>
    <message>
        <source>结果</source>
        <translation>Outcome</translation>
    </message>
    <message>
        <source>发出</source>
        <translation>Sent</translation>
    </message>
    <message>
        <source>测量值</source>
        <translation>Measured</translation>
    </message>
    <message>
        <source>稳定性</source>
        <translation>Stability</translation>
    </message>
    <message>
        <source>出厂校验</source>
        <translation>As-left check</translation>
    </message>
    <message>
        <source>未校验</source>
        <translation>Not checked</translation>
    </message>
    <message>
        <source>合格</source>
        <translation>pass</translation>
    </message>
    <message>
        <source>超差</source>
        <translation>out of tolerance</translation>
    </message>
    <message>
        <source>压力点</source>
        <translation>Point</translation>
    </message>
    <message>
        <source>标准值</source>
        <translation>Expected</translation>
    </message>
    <message>
        <source>实测值</source>
        <translation>Measured</translation>
    </message>
    <message>
        <source>误差 (%FS)</source>
        <translation>Error (%FS)</translation>
    </message>
    <message>
        <source>结论</source>
        <translation>Result</translation>
    </message>
    <message>
        <source>不合格</source>
        <translation>fail</translation>
    </message>
    <message>
        <source>标准器</source>
        <translation>Reference</translation>
    </message>
    <message>
        <source>压力控制器 (*IDN?)</source>
        <translation>Pressure controller (*IDN?)</translation>
    </message>
    <message>
        <source>结论: 通过。此变送器已完成校准并写入。</source>
        <translation>Result: PASSED. This transmitter was calibrated and written.</translation>
    </message>
    <message>
        <source>结论: 未通过（%1）。本证书不证明此变送器合格。</source>
        <translation>Result: NOT PASSED (%1). This certificate does not certify the transmitter.</translation>
    </message>
    <message>
        <source>校准员签字: ________________    审核: ________________    日期: ________________</source>
        <translation>Calibrated by: ________________    Checked by: ________________    Date: ________________</translation>
    </message>
    <message>
        <source>未测</source>
        <translation>not read</translation>
    </message>
    <message>
        <source>中止</source>
        <translation>stopped</translation>
    </message>
    <message>
        <source>校验结论: %1，最大误差 %2%FS</source>
        <translation>Check result: %1, largest error %2%FS</translation>
    </message>
</context>
<context>
    <name>frmOperator</name>
    <message>
        <source>操作员</source>
        <translation>Operator</translation>
    </message>
    <message>
        <source>操作员姓名（记入此后的每条校准记录）:</source>
        <translation>Operator&apos;s name (kept in every new calibration record):</translation>
    </message>
    <message>
        <source>确定</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>取消</source>
        <translation>Cancel</translation>
    </message>
</context>
</TS>
