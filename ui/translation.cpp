/*
 * Chooses the interface language, installs its translators and turns the core's Chinese texts into
 * that language. A language name goes through ChosenUiLanguage, and its result is what
 * InstallUiLanguage takes. From then on CoreText looks texts up in the "core" context at the
 * moment of each call: first the text as a whole, then, if that finds nothing, piece by piece
 * against the table of known texts. The table serves both as the list of translatable sources and
 * as the dictionary for that splitting, so a text absent from it is not recognised inside a longer
 * one. The translators installed in the application are the shared state; CoreText called before
 * they are installed gives back the Chinese.
 */
#include "ui/translation.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>
#include <algorithm>
#include <vector>

namespace {

// Every text the core shows, whole or as a part of a longer text.
const char* const CoreTexts[] = {
    // The main window.
    QT_TRANSLATE_NOOP("core", "压力变送器调试软件"),
    // The caption with the board's firmware version after it: in English a
    // space before the "V".
    QT_TRANSLATE_NOOP("core", "压力变送器调试软件V"),
    QT_TRANSLATE_NOOP("core", "-工厂测试"),
    QT_TRANSLATE_NOOP("core", "-KT50专用"),
    QT_TRANSLATE_NOOP("core", "-RB220专用"),
    QT_TRANSLATE_NOOP("core", "-全系列"),
    QT_TRANSLATE_NOOP("core", "-VZ650专用"),
    QT_TRANSLATE_NOOP("core", "连接调试器(&O)"),
    QT_TRANSLATE_NOOP("core", "&O连接调试器"),
    QT_TRANSLATE_NOOP("core", "&C关闭串口"),
    QT_TRANSLATE_NOOP("core", "测量值"),
    QT_TRANSLATE_NOOP("core", "搜索(&S)"),
    QT_TRANSLATE_NOOP("core", "输入原始"),
    QT_TRANSLATE_NOOP("core", "输入取反"),
    QT_TRANSLATE_NOOP("core", "设置(&R)"),
    QT_TRANSLATE_NOOP("core", "快速标定"),
    QT_TRANSLATE_NOOP("core", "正常标定"),
    QT_TRANSLATE_NOOP("core", "用户设置区"),
    QT_TRANSLATE_NOOP("core", "参数设置"),
    QT_TRANSLATE_NOOP("core", "调试"),
    QT_TRANSLATE_NOOP("core", "零位校准(&Z)"),
    QT_TRANSLATE_NOOP("core", "满度校准(&G)"),
    QT_TRANSLATE_NOOP("core", "参数修正(&T)"),
    QT_TRANSLATE_NOOP("core", "写入压力板(&W)"),
    QT_TRANSLATE_NOOP("core", "将压力调整到零位位置，\r\n然后按下\"零位校准\"按\r\n钮。\r\n"),
    QT_TRANSLATE_NOOP("core", "将压力调整到满度位置，\r\n然后按下\"满度校准\"按\r\n钮。\r\n"),
    QT_TRANSLATE_NOOP("core", "将压力调回到零位位置，\r\n然后按下\"参数修正\"按\r\n钮。\r\n"),
    QT_TRANSLATE_NOOP("core", "全部测试通过后按下\"写\r\n入压力板\"完成的烧入，请谨慎操作。\r\n"),
    QT_TRANSLATE_NOOP("core", "注意：只有一次写入机会！\r\n"),
    QT_TRANSLATE_NOOP("core", "通讯端口(&C)"),
    QT_TRANSLATE_NOOP("core", "调试板标定(&S)"),
    QT_TRANSLATE_NOOP("core", "显示大图(&B)"),
    QT_TRANSLATE_NOOP("core", "通讯纪录(&L)"),
    QT_TRANSLATE_NOOP("core", "数据列表(&D)"),
    QT_TRANSLATE_NOOP("core", "设置参数(&S)"),
    QT_TRANSLATE_NOOP("core", "实时数据(&R)"),
    QT_TRANSLATE_NOOP("core", "设备参数(&P)"),
    QT_TRANSLATE_NOOP("core", "设备ID号: "),
    QT_TRANSLATE_NOOP("core", "设置区:"),
    QT_TRANSLATE_NOOP("core", "设置次数:"),
    // The status bar.
    QT_TRANSLATE_NOOP("core", "通讯中断，正在重连…"),
    QT_TRANSLATE_NOOP("core", "通讯中断"),
    QT_TRANSLATE_NOOP("core", "无响应"),
    QT_TRANSLATE_NOOP("core", "状态:紧张作业中"),
    QT_TRANSLATE_NOOP("core", "状态:作业完成"),
    QT_TRANSLATE_NOOP("core", "状态:作业出错"),
    QT_TRANSLATE_NOOP("core", "状态: 空闲"),
    QT_TRANSLATE_NOOP("core", "设置文件只读，设置不会保存"),
    // Why a port did not open, after "Invalid Port".
    QT_TRANSLATE_NOOP("core", "权限不足：请把用户加入 dialout 组"),
    QT_TRANSLATE_NOOP("core", "设备不存在"),
    QT_TRANSLATE_NOOP("core", "设备被占用"),
    QT_TRANSLATE_NOOP("core", "设置文件无法读取，设置不会保存"),
    QT_TRANSLATE_NOOP("core", "设置文件过大，设置不会保存"),
    // The stability verdict and the trend's step marks.
    QT_TRANSLATE_NOOP("core", "稳定性: 数据不足"),
    QT_TRANSLATE_NOOP("core", "数据不足"),
    QT_TRANSLATE_NOOP("core", "不稳定"),
    QT_TRANSLATE_NOOP("core", "稳定"),
    QT_TRANSLATE_NOOP("core", "峰峰值"),
    QT_TRANSLATE_NOOP("core", "零位"),
    QT_TRANSLATE_NOOP("core", "满度"),
    QT_TRANSLATE_NOOP("core", "修正"),
    QT_TRANSLATE_NOOP("core", "写入"),
    QT_TRANSLATE_NOOP("core", "发送"),
    QT_TRANSLATE_NOOP("core", "完成"),
    QT_TRANSLATE_NOOP("core", "失败"),
    // The as-left check: the guidance, the verdicts, the plan's note, the
    // one-time write's question and refusal, why a check did not start.
    QT_TRANSLATE_NOOP("core", "请施加 "),
    QT_TRANSLATE_NOOP("core", "压力"),
    QT_TRANSLATE_NOOP("core", "，稳定后自动读取"),
    QT_TRANSLATE_NOOP("core", "校验通过"),
    QT_TRANSLATE_NOOP("core", "校验未通过"),
    QT_TRANSLATE_NOOP("core", "最大误差 "),
    QT_TRANSLATE_NOOP("core", "通过"),
    QT_TRANSLATE_NOOP("core", "未通过"),
    QT_TRANSLATE_NOOP("core", "校验设置无效，已使用默认值"),
    QT_TRANSLATE_NOOP("core", "校验未通过，确定仍要写入吗？"),
    QT_TRANSLATE_NOOP("core", "必须先通过校验才能写入压力板"),
    QT_TRANSLATE_NOOP("core", "修正完成后才能校验"),
    QT_TRANSLATE_NOOP("core", "零位与满度设定值相同，无法校验"),
    // The data view's captions.
    QT_TRANSLATE_NOOP("core", "所有数据一览表"),
    QT_TRANSLATE_NOOP("core", "调试器参数一览表"),
    QT_TRANSLATE_NOOP("core", "实时数据一览表"),
    // Message boxes and the communication log.
    QT_TRANSLATE_NOOP("core", "错误"),
    QT_TRANSLATE_NOOP("core", "无法进行写入操作"),
    QT_TRANSLATE_NOOP("core", "零位或满度值超出范围，须在 -32.768 到 32.767 之间。未写入调试器。"),
    QT_TRANSLATE_NOOP("core", "输出设定"),
    QT_TRANSLATE_NOOP("core", "波特率须为 50 到 4000000 之间的整数。"),
    QT_TRANSLATE_NOOP("core", "数据位须为 5、6、7 或 8。"),
    QT_TRANSLATE_NOOP("core", "停止位须为 1 或 2。"),
    QT_TRANSLATE_NOOP("core", "重新连接"),
    QT_TRANSLATE_NOOP("core", "命令未被调试板接受"),
    QT_TRANSLATE_NOOP("core", "写入压力板"),
    QT_TRANSLATE_NOOP("core", "该变送器已写入 "),
    QT_TRANSLATE_NOOP("core", "次，确定再次写入？"),
    // The first item of each drop-down list.
    QT_TRANSLATE_NOOP("core", "选择类型"),
    QT_TRANSLATE_NOOP("core", "选择输出"),
    QT_TRANSLATE_NOOP("core", "选择量程"),
    // The records panel of the status bar.
    QT_TRANSLATE_NOOP("core", "记录: 离线 "),
    QT_TRANSLATE_NOOP("core", "条待上传"),
    QT_TRANSLATE_NOOP("core", "记录: "),
    QT_TRANSLATE_NOOP("core", "记录未写入: "),
    QT_TRANSLATE_NOOP("core", "记录: 无法写入"),
    QT_TRANSLATE_NOOP("core", "记录: 数据库设置无效"),
    QT_TRANSLATE_NOOP("core", "记录: 序号未保存"),
    // The records' messages; a store's own reason follows on a line of its own, untranslated.
    QT_TRANSLATE_NOOP("core", "校准记录"),
    QT_TRANSLATE_NOOP("core", "校准记录无法写入记录文件，已暂存在内存中，记录文件可用后自动写入。关闭程序前请"
                              "排除故障，否则暂存的记录将丢失。"),
    QT_TRANSLATE_NOOP(
        "core",
        "记录数据库设置 (Database=) 不是 PostgreSQL 连接串，未被使用；校准记录只保存在本机记录文件中。"),
    QT_TRANSLATE_NOOP("core", "记录数据库设置 (Database=) "
                              "含有密码，未被使用；校准记录只保存在本机记录文件中。请从设置文件中删除密码，改"
                              "存于 ~/.pgpass 或 PostgreSQL 服务文件。"),
    QT_TRANSLATE_NOOP(
        "core",
        "生产序号无法保存到设置文件，同一文件夹中的另一个程序可能给出相同的序号。"), // The pressure
                                                                                     // controller and the
                                                                                     // automatic calibration:
                                                                                     // stages, outcomes,
                                                                                     // reasons.
    QT_TRANSLATE_NOOP("core", "连接压力控制器"),
    QT_TRANSLATE_NOOP("core", "施加 0% 压力"),
    QT_TRANSLATE_NOOP("core", "零位校准"),
    QT_TRANSLATE_NOOP("core", "施加 100% 压力"),
    QT_TRANSLATE_NOOP("core", "满度校准"),
    QT_TRANSLATE_NOOP("core", "回到 0% 压力"),
    QT_TRANSLATE_NOOP("core", "参数修正"),
    QT_TRANSLATE_NOOP("core", "校验"),
    QT_TRANSLATE_NOOP("core", "排气"),
    QT_TRANSLATE_NOOP("core", "自动校准通过"),
    QT_TRANSLATE_NOOP("core", "自动校准未通过"),
    QT_TRANSLATE_NOOP("core", "自动校准中断"),
    QT_TRANSLATE_NOOP("core", "自动校准已停止"),
    QT_TRANSLATE_NOOP("core", "须在型号选择确认后（状态3）开始"),
    QT_TRANSLATE_NOOP("core", "自动校准正在进行"),
    QT_TRANSLATE_NOOP("core", "操作员停止"),
    QT_TRANSLATE_NOOP("core", "调试板通信中断"),
    QT_TRANSLATE_NOOP("core", "选择已改变"),
    QT_TRANSLATE_NOOP("core", "调试板报告失败"),
    QT_TRANSLATE_NOOP("core", "命令未发出"),
    QT_TRANSLATE_NOOP("core", "校验已停止"),
    QT_TRANSLATE_NOOP("core", "写入压力板不可用"),
    QT_TRANSLATE_NOOP("core", "已写入压力板"),
    QT_TRANSLATE_NOOP("core", "未设置压力控制器"),
    QT_TRANSLATE_NOOP("core", "无法连接压力控制器"),
    QT_TRANSLATE_NOOP("core", "压力控制器连接中断"),
    QT_TRANSLATE_NOOP("core", "压力控制器无响应"),
    QT_TRANSLATE_NOOP("core", "压力控制器答复无法识别"),
    QT_TRANSLATE_NOOP("core", "压力控制器答复过长"),
    QT_TRANSLATE_NOOP("core", "压力控制器报告错误"),
    QT_TRANSLATE_NOOP("core", "设定值超出满量程"),
    QT_TRANSLATE_NOOP("core", "设定值小于零"),
    QT_TRANSLATE_NOOP("core", "未设置满量程"),
    QT_TRANSLATE_NOOP("core", "压力控制器设置无效"),
    QT_TRANSLATE_NOOP("core", "压力控制器"),
};

// The parts, longest first, so that "不稳定" is found before "稳定".
const std::vector<QString>& Parts() {
    // Built on the first call and kept for the run. It holds the Chinese sources and not their
    // translations, so it stays right whichever language is installed.
    static const std::vector<QString> parts = [] {
        std::vector<QString> list;
        for (const char* text : CoreTexts)
            list.push_back(QString::fromUtf8(text));
        // Two different texts of equal length cannot both match at the same place, so only the
        // order by length affects the result. For "校验未通过" the entry of 5 characters must come
        // before "未通过" (3) and "通过" (2), or the text would be put together from fragments.
        std::stable_sort(list.begin(), list.end(),
                         [](const QString& a, const QString& b) { return a.size() > b.size(); });
        return list;
    }();
    return parts;
}

} // namespace

// The match is exact and minds the case: "en" is English, "EN" gives no value. An empty name
// counts as Chinese, so a language that was never set is not an error.
std::optional<UiLanguage> ParseUiLanguage(const std::string& name) {
    if (name.empty() || name == "zh")
        return UiLanguage::Chinese;
    if (name == "en")
        return UiLanguage::English;
    return std::nullopt;
}

// The note is written only when the name is unknown and is otherwise left as it came in, so the
// caller should pass an empty one and can then tell by it whether there is something to report.
UiLanguage ChosenUiLanguage(const std::string& option, const std::string& setting, std::string& note) {
    // The option hides the setting even when it is not a known language: option "fr" with setting
    // "en" gives Chinese and a note about "fr", not English.
    const std::string& name = option.empty() ? setting : option;
    if (const auto language = ParseUiLanguage(name))
        return *language;
    note = "no language \"" + name + "\"; the interface stays Chinese (en: English)";
    return UiLanguage::Chinese;
}

// False means only that the English texts could not be loaded; nothing has been installed then and
// the interface stays as it was. A call adds its translator to those already installed and removes
// none.
bool InstallUiLanguage(QCoreApplication& app, UiLanguage language) {
    if (language == UiLanguage::Chinese) {
        // The core's texts are Chinese already, so only Qt's own texts, such as the standard
        // buttons, need a catalogue. The application is the parent because installTranslator does
        // not take ownership, and the translator must live as long as it is in use.
        auto* toolkit = new QTranslator(&app);
        if (toolkit->load(QStringLiteral("qtbase_zh_CN"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
            QCoreApplication::installTranslator(toolkit);
        else
            delete toolkit;
        // True even when Qt's catalogue was not found: that costs only the toolkit's own texts.
        return true;
    }
    // Qt's own texts are English in its source, so this language needs no toolkit catalogue beside
    // the program's.
    auto* translator = new QTranslator(&app);
    if (!translator->load(QStringLiteral(":/i18n/dvk3e_en.qm"))) {
        delete translator;
        return false;
    }
    QCoreApplication::installTranslator(translator);
    return true;
}

bool UiIsTranslated() {
    // The first table entry is the probe: it must have a translation that differs from the
    // Chinese. Were an untranslated text put first, CoreText would stop splitting composed texts.
    return QCoreApplication::translate("core", CoreTexts[0]) != QString::fromUtf8(CoreTexts[0]);
}

QString CoreText(const std::string& text) {
    const QString source = QString::fromStdString(text);
    if (source.isEmpty())
        return source;
    const QByteArray utf8 = source.toUtf8();
    // A text that has a translation of its own ends here, without the search through the parts.
    const QString whole = QCoreApplication::translate("core", utf8.constData());
    // Without a translation every text is its own; nothing to take apart.
    if (whole != source || !UiIsTranslated())
        return whole;
    // Example: "该变送器已写入 3次，确定再次写入？" is no entry as a whole. The first 8 characters, with the
    // blank, match one part, "3" is copied, and the last 9 match another, so the position goes 0,
    // 8, 9, 18.
    QString result;
    qsizetype at = 0;
    while (at < source.size()) {
        // Every part begins with a letter beyond ASCII, '-' or '&'; the rest are copied at once.
        const QChar first = source.at(at);
        const bool mayStartPart =
            first.unicode() >= 0x80 || first == QLatin1Char('-') || first == QLatin1Char('&');
        // The end iterator stands for "no part here" in both cases, for a character that cannot
        // begin a part and for a search without a match.
        const auto part = !mayStartPart
                              ? Parts().end()
                              : std::find_if(Parts().begin(), Parts().end(), [&](const QString& candidate) {
                                    return QStringView(source).mid(at).startsWith(candidate);
                                });
        // A '-' before a number lands here too: it may begin a part, matches none, and is copied
        // like the digits after it.
        if (part == Parts().end()) {
            result += source.at(at);
            ++at;
            continue;
        }
        // A part without a translation comes back as its own Chinese text, so nothing of the
        // message is lost.
        result += QCoreApplication::translate("core", part->toUtf8().constData());
        // Moves on by the length of the Chinese part, not of its translation, since the position
        // counts in the source. No entry is empty, so the loop always advances.
        at += part->size();
    }
    return result;
}
