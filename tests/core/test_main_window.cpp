#include <gtest/gtest.h>

#include "support/fake_serial_port.h"
#include "support/program_rig.h"
#include "workflow/menu_actions.h"

namespace {

TEST(MainView, DesignValues) {
    const MainView v;
    EXPECT_EQ(v.caption, "压力变送器调试软件");
    EXPECT_EQ(v.cmPortDec.text, "∧");
    EXPECT_EQ(v.cmPortInc.text, "∨");
    EXPECT_EQ(v.coOpenCom.text, "连接调试器(&O)");
    EXPECT_EQ(v.PortLED.backColour, Colours::WindowBackground);
    EXPECT_EQ(v.ledTXD.backColour, Colours::Green);
    EXPECT_EQ(v.ledRXD.backColour, Colours::Orange);
    EXPECT_EQ(v.txtRunningTime.text, "20.0");
    EXPECT_EQ(v.txtADCConv.text, "20.0000");
    EXPECT_EQ(v.txtADCConv.foreColour, Colours::Blue);
    EXPECT_EQ(v.lblValueUnit.text, "mA");
    EXPECT_EQ(v.txtSerialNo.text, std::string(32, '0'));
    EXPECT_FALSE(v.cboDeviceType.enabled);
    EXPECT_FALSE(v.cboFunctionSelect.enabled);
    EXPECT_FALSE(v.cboDeviceSubType.enabled);
    EXPECT_FALSE(v.txtZeroValue.visible);
    EXPECT_FALSE(v.txtSpanValue.visible);
    EXPECT_FALSE(v.cmSetRange.visible);
    EXPECT_EQ(v.cmSetRange.text, "设置(&R)");
    EXPECT_EQ(v.cmInput.text, "输入原始");
    EXPECT_EQ(v.cmQuickCalculate.text, "快速标定");
    EXPECT_EQ(v.cmQuickCalculate.backColour, Colours::Magenta);
    EXPECT_EQ(v.frameDebug.text, "调试");
    EXPECT_EQ(v.cmWriteOTP.text, "写入压力板(&W)");
    EXPECT_EQ(v.cmWriteOTP.backColour, Colours::ButtonFace);
    EXPECT_EQ(v.txtCalcuZero.text, "将压力调整到零位位置，\r\n然后按下\"零位校准\"按\r\n钮。\r\n");
    EXPECT_EQ(v.txtWriteOTP.text, "全部测试通过后按下\"写\r\n入压力板\"完成的烧入，请谨慎操作。\r\n");
    EXPECT_EQ(v.txtCalcuSpan.foreColour, Colours::Black);
    EXPECT_FALSE(v.txtHighSpeedWarnning.visible);
    EXPECT_EQ(v.txtHighSpeedWarnning.text, "注意：只有一次写入机会！\r\n");
    EXPECT_EQ(v.txtHighSpeedWarnning.foreColour, Colours::Red);
    EXPECT_EQ(v.txtHighSpeedWarnning.backColour, Colours::White);
    EXPECT_TRUE(v.panels.empty());
    EXPECT_EQ(v.mnuDeviceSet.caption, "调试板标定(&S)");
    EXPECT_TRUE(v.mnuLogger.visible);
    EXPECT_FALSE(v.SelectionGuard || v.UserEditingSelection || v.ZeroValueEdited || v.SpanValueEdited);
}

class LoadTest : public testing::Test {
protected:
    FakeSerialPort port;
    ProgramRig rig{port};
};

TEST_F(LoadTest, LoadFillsTheListsAndTheStatusBarAndAppliesTheEditionProfile) {
    rig.Start();
    const MainView& v = rig.View();
    ASSERT_EQ(v.coCom.Count(), 11);
    EXPECT_EQ(v.coCom.items[0], "COM1");
    EXPECT_EQ(v.coCom.items[10], "COM11");
    EXPECT_EQ(v.coCom.selectedIndex, 0);
    EXPECT_EQ(v.cboDeviceType.items, (std::vector<std::string>{"选择类型", "KT50"}));
    EXPECT_EQ(v.cboDeviceType.selectedIndex, 0);
    EXPECT_FALSE(v.UserEditingSelection); // the guarded selection raised no Click handling
    ASSERT_EQ(v.panels.size(), 7u);
    const char* keys[] = {"SentMsg",    "RecvMsg",      "RetryTimes", "DeviceStatus",
                          "DeviceType", "NextSerialNo", "OTP"};
    for (std::size_t i = 0; i < 7; ++i) {
        EXPECT_EQ(v.panels[i].key, keys[i]);
        EXPECT_EQ(v.panels[i].fitContents, i == 3 || i == 6);
        EXPECT_EQ(v.panels[i].minWidth, 1440);
    }
    EXPECT_FALSE(v.frameUserBank.visible);
    EXPECT_FALSE(v.frameUserSetting.visible);
    EXPECT_FALSE(v.mnuDeviceSet.visible);
    EXPECT_FALSE(v.mnuDeviceParam.visible);
    EXPECT_FALSE(v.mnuRealData.visible);
    EXPECT_FALSE(v.mnuSavedSetting.visible);
    EXPECT_FALSE(v.mnuLogger.visible);
    EXPECT_TRUE(v.mnuSettingComm.visible);
    EXPECT_TRUE(v.mnuShowBigWindow.visible);
    EXPECT_TRUE(v.mnuDataView.visible);
    // The catalogue's models are known from the start.
    EXPECT_EQ(rig.P().Catalogue().DeviceCodeName(295), "KT50-H-A7");
}

TEST_F(LoadTest, ServiceModeKeepsEverythingShown) {
    rig.Rebuild(true);
    rig.Start();
    const MainView& v = rig.View();
    EXPECT_TRUE(v.frameUserBank.visible);
    EXPECT_TRUE(v.frameUserSetting.visible);
    EXPECT_TRUE(v.mnuDeviceSet.visible);
    EXPECT_TRUE(v.mnuLogger.visible);
    EXPECT_TRUE(rig.P().Options().service);
}

struct DataViewCase {
    DataViewMenu item;
    DataViewParameters expected;
};

class DataViewMenuTest : public testing::TestWithParam<DataViewCase> {};

TEST_P(DataViewMenuTest, Parameters) {
    EXPECT_EQ(DataViewParametersFor(GetParam().item), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Items, DataViewMenuTest,
    testing::Values(DataViewCase{DataViewMenu::mnuDataView, {0, 290, 0, "所有数据一览表"}},
                    DataViewCase{DataViewMenu::mnuSavedSetting, {70, 50, 0, "调试器参数一览表"}},
                    DataViewCase{DataViewMenu::mnuRealData, {120, 30, 0, "实时数据一览表"}},
                    DataViewCase{DataViewMenu::mnuDeviceParam, {120, 90, 0, "实时数据一览表"}}));

TEST(BoardCalibrationDialog, ChosenByTheEdition) {
    const std::pair<int, BoardCalibrationDialog> cases[] = {
        {5100, BoardCalibrationDialog::frmDeviceSet},
        {5102, BoardCalibrationDialog::frmDeviceSet},
        {5199, BoardCalibrationDialog::frmDeviceSet},
        {5000, BoardCalibrationDialog::None},
        {31000, BoardCalibrationDialog::frmDeviceSet_VZ650},
        {30050, BoardCalibrationDialog::frmDeviceSet_VZ650},
        {31099, BoardCalibrationDialog::frmDeviceSet_VZ650},
        {30100, BoardCalibrationDialog::None},
        {0, BoardCalibrationDialog::None},
        {-5100, BoardCalibrationDialog::None},
    };
    for (const auto& [edition, dialog] : cases)
        EXPECT_EQ(BoardCalibrationDialogFor(static_cast<std::int16_t>(edition)), dialog) << edition;
}

TEST_F(LoadTest, DeviceSetDialogReadsTheBoardsEdition) {
    rig.Start();
    EXPECT_EQ(rig.P().DeviceSetDialog(), BoardCalibrationDialog::None);
    rig.Image().SetWord(66, 5101);
    EXPECT_EQ(rig.P().DeviceSetDialog(), BoardCalibrationDialog::frmDeviceSet);
}

} // namespace
