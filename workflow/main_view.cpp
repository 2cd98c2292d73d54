/*
 * Builds the main window's starting state and finds parts of it by key or by enum value. Small
 * factories each fill in a few fields of a control, list or menu state and leave the rest at the
 * struct defaults; the constructor combines them into the design values. Panel and List then hand
 * out access to the view's own members, so a write through their non-const results changes the
 * view itself.
 */
#include "workflow/main_view.h"

namespace {

// Serves labels and frames as well as buttons: only the text is set, so the colours stay
// ButtonFace and ButtonText.
ControlState Button(std::string caption) {
    ControlState c;
    c.text = std::move(caption);
    return c;
}

ControlState TextBox(std::string text, Colour fore = Colours::WindowText,
                     Colour back = Colours::WindowBackground) {
    ControlState c;
    c.text = std::move(text);
    c.backColour = back;
    c.foreColour = fore;
    return c;
}

ControlState Lamp(Colour back) {
    ControlState c;
    c.backColour = back;
    c.foreColour = Colours::Black; // the border
    return c;
}

// Takes its argument by value, so it can wrap the result of another factory, as in
// Hidden(TextBox("")).
ControlState Hidden(ControlState c) {
    c.visible = false;
    return c;
}

ListState DisabledList() {
    ListState l;
    l.enabled = false;
    return l;
}

MenuItemState Menu(std::string caption) {
    MenuItemState m;
    m.caption = std::move(caption);
    return m;
}

} // namespace

// Members missing from this list, such as chkUser, chkOTP and panels, keep their in-class initial
// values: the boxes start with value 0 and the status bar empty.
MainView::MainView()
    : coCom(), cmPortDec(Button("∧")), cmPortInc(Button("∨")), coOpenCom(Button("连接调试器(&O)")),
      PortLED(Lamp(Colours::WindowBackground)), ledTXD(Lamp(Colours::Green)), ledRXD(Lamp(Colours::Orange)),
      lblValue(Button("测量值")), txtRunningTime(TextBox("20.0", Colours::Blue)),
      txtADCConv(TextBox("20.0000", Colours::Blue)), lblValueUnit(Button("mA")),
      cboDeviceType(DisabledList()), txtSerialNo(TextBox("00000000000000000000000000000000")),
      cboFunctionSelect(DisabledList()), cboDeviceSubType(DisabledList()), cmSearch(Button("搜索(&S)")),
      cmInput(Button("输入原始")), txtZeroValue(Hidden(TextBox(""))), txtSpanValue(Hidden(TextBox(""))),
      cmSetRange(Hidden(Button("设置(&R)"))), cmQuickCalculate(Button("快速标定")), txtVinZero(TextBox("")),
      txtVinSpan(TextBox("")), txtGT(TextBox("")), txtOffset(TextBox("")), txtKCoff(TextBox("")),
      frameUserBank(Button("用户设置区")), frameUserSetting(Button("参数设置")), frameDebug(Button("调试")),
      cmZeroCalcu(Button("零位校准(&Z)")), cmGainCalcu(Button("满度校准(&G)")),
      cmCalcuCorrect(Button("参数修正(&T)")), cmWriteOTP(Button("写入压力板(&W)")),
      txtCalcuZero(TextBox("将压力调整到零位位置，\r\n然后按下\"零位校准\"按\r\n钮。\r\n", Colours::Black)),
      txtCalcuSpan(TextBox("将压力调整到满度位置，\r\n然后按下\"满度校准\"按\r\n钮。\r\n", Colours::Black)),
      txtCalcuCorrect(
          TextBox("将压力调回到零位位置，\r\n然后按下\"参数修正\"按\r\n钮。\r\n", Colours::Black)),
      txtWriteOTP(
          TextBox("全部测试通过后按下\"写\r\n入压力板\"完成的烧入，请谨慎操作。\r\n", Colours::Black)),
      txtHighSpeedWarnning(Hidden(TextBox("注意：只有一次写入机会！\r\n", Colours::Red, Colours::White))),
      mnuSettingComm(Menu("通讯端口(&C)")), mnuDeviceSet(Menu("调试板标定(&S)")),
      mnuShowBigWindow(Menu("显示大图(&B)")), mnuLogger(Menu("通讯纪录(&L)")),
      mnuDataView(Menu("数据列表(&D)")), mnuSavedSetting(Menu("设置参数(&S)")),
      mnuRealData(Menu("实时数据(&R)")), mnuDeviceParam(Menu("设备参数(&P)")) {
    // Button takes no colour, so this one is set afterwards.
    cmQuickCalculate.backColour = Colours::Magenta;
}

// The result points into the panels vector, so adding or removing panels can leave it dangling;
// look the panel up again after such a change.
PanelState* MainView::Panel(std::string_view key) {
    for (auto& panel : panels) {
        if (panel.key == key)
            return &panel;
    }
    return nullptr;
}

const PanelState* MainView::Panel(std::string_view key) const {
    for (const auto& panel : panels) {
        if (panel.key == key)
            return &panel;
    }
    return nullptr;
}

ListState& MainView::List(MainList list) {
    switch (list) {
    case MainList::coCom:
        return coCom;
    case MainList::cboDeviceType:
        return cboDeviceType;
    case MainList::cboFunctionSelect:
        return cboFunctionSelect;
    // Leaves the switch for the return below it, which gives every path a result.
    case MainList::cboDeviceSubType:
        break;
    }
    return cboDeviceSubType;
}

const ListState& MainView::List(MainList list) const {
    // The cast holds only while the non-const List merely picks a member and writes nothing.
    return const_cast<MainView*>(this)->List(list);
}
