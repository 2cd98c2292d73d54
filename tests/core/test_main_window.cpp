#include <gtest/gtest.h>

#include "support/fake_serial_port.h"
#include "support/program_rig.h"
#include "workflow/menu_actions.h"

namespace {

class LoadTest : public testing::Test {
protected:
    FakeSerialPort port;
    ProgramRig rig{port};
};

TEST_F(LoadTest, LoadFillsTheListsAndTheStatusBar) {
    rig.Start();
    const MainView& v = rig.View();
    ASSERT_EQ(v.coCom.Count(), 11);
    EXPECT_EQ(v.coCom.items[0], "COM1");
    EXPECT_EQ(v.coCom.items[10], "COM11");
    EXPECT_EQ(v.coCom.selectedIndex, 0);
    EXPECT_EQ(v.cboDeviceType.items, (std::vector<std::string>{"选择类型", "KT50"}));
    EXPECT_EQ(v.cboDeviceType.selectedIndex, 0);
    EXPECT_FALSE(
        rig.Workflow().Flags().UserEditingSelection); // the guarded selection raised no Click handling
    ASSERT_EQ(v.panels.size(), 7u);
    const char* keys[] = {"SentMsg",    "RecvMsg",      "RetryTimes", "DeviceStatus",
                          "DeviceType", "NextSerialNo", "OTP"};
    for (std::size_t i = 0; i < 7; ++i) {
        EXPECT_EQ(v.panels[i].key, keys[i]);
        EXPECT_EQ(v.panels[i].fitContents, i == 3 || i == 6);
        EXPECT_EQ(v.panels[i].minWidth, 1440);
    }
    // The catalogue's models are known from the start.
    EXPECT_EQ(rig.P().Catalogue().DeviceCodeName(295), "KT50-H-A7");
}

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
