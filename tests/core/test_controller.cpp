/*
 * Exercises the pressure controller's client in three layers: the text helpers that build commands
 * and read answers, the client's sequence of connecting, setting, reading and venting, and the
 * settings read from an INI file. The client runs over a FakeController that records each line it
 * gets, and time moves only when a test passes a later value to Tick, so time-outs and hold times
 * take no real waiting. Calls such as SetPressure and Vent start work that later ticks carry out.
 * A fault ends that work, and the client then refuses further set points.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "controller/controller_client.h"
#include "settings/controller_settings.h"
#include "settings/settings_file.h"

#include "support/fake_controller.h"
#include "support/program_rig.h"

namespace {

// Numbers are written with at most six decimals, without an exponent and without trailing zeros.
// Rounding decides the edges: 0.0000001 becomes "0" and 99.9999999 becomes "100". Negative zero
// loses its sign.
TEST(ControllerText, SetPointNumbersArePlain) {
    const std::pair<double, const char*> cases[] = {
        {0, "0"},           {100, "100"}, {12.5, "12.5"},        {0.000001, "0.000001"}, {1e7, "10000000"},
        {600.25, "600.25"}, {-0.0, "0"},  {1.0 / 3, "0.333333"}, {0.0000001, "0"},       {99.9999999, "100"},
    };
    for (const auto& [value, text] : cases)
        EXPECT_EQ(PlainNumberText(value), text) << value;
    EXPECT_EQ(SetPointCommand(":SOUR:PRES:LEV:IMM:AMPL {}", 250), ":SOUR:PRES:LEV:IMM:AMPL 250");
    EXPECT_EQ(SetPointCommand("SP {} KPA", 0.5), "SP 0.5 KPA");
    // A template without {} gets the number appended after a blank, so a bare command word works
    // as well.
    EXPECT_EQ(SetPointCommand("SETP", 7), "SETP 7");
}

// The line is split at blanks and commas, and the last piece that is a number as a whole counts.
// "1,2,3.5" gives 3.5, and "12 kPa" gives 12 because "kPa" is passed over. Words such as nan and
// inf, and 1e999, which overflows a double, give nothing, so a reading is a finite number or
// absent.
TEST(ControllerText, TheLastNumberOfAnAnswer) {
    const std::pair<const char*, std::optional<double>> cases[] = {
        {":SENS:PRES 123.456", 123.456},
        {"123.456", 123.456},
        {"-0.02", -0.02},
        {"+5", 5},
        {"PRES 1.5E+2", 150},
        {"1,2,3.5", 3.5},
        {"P=12.0 kPa", std::nullopt}, // "P=12.0" is no number as a whole
        {"12 kPa", 12},
        {":SENS:PRES", std::nullopt},
        {"", std::nullopt},
        {"nan", std::nullopt},
        {"inf", std::nullopt},
        {"1e999", std::nullopt},
    };
    for (const auto& [line, value] : cases)
        EXPECT_EQ(LastNumberIn(line), value) << line;
}

// The code is the whole number at the start, and it has to end at a comma, a blank or the end of
// the line. "113 Undefined" therefore gives 113 while "12abc" and "0x1" give nothing. Having no
// code differs from code 0, which stands for no error.
TEST(ControllerText, TheErrorQuerysCode) {
    const std::pair<const char*, std::optional<long>> cases[] = {
        {"0,\"No error\"", 0},   {"-222,\"Data out of range\"", -222},
        {"+0,\"No error\"", 0},  {" 0", 0},
        {"113 Undefined", 113},  {"No error", std::nullopt},
        {"", std::nullopt},      {"0x1", std::nullopt},
        {"12abc", std::nullopt},
    };
    for (const auto& [line, code] : cases)
        EXPECT_EQ(ErrorCodeOf(line), code) << line;
}

// The client over the fake, on a clock of the test's own moved by 50 ms a tick.
class ControllerTest : public testing::Test {
protected:
    // The stream is attached before any test connects, because a client without one cannot. A band
    // of 0.5 and a hold of 2 seconds rule the stability tests; the time-out of 1000 ms equals 20
    // ticks.
    ControllerTest() {
        client.SetStream(&device);
        ControllerParameters config;
        config.port = "COM5";
        config.fullScale = 600;
        config.band = 0.5;
        config.holdSeconds = 2;
        config.timeoutMs = 1000;
        client.SetConfig(config);
    }

    void Tick(int ticks = 1) {
        for (int i = 0; i < ticks; ++i) {
            // The clock moves first, so the client sees the new time in the same tick and a test
            // can use now directly afterwards.
            now += 50;
            client.Tick(now);
        }
    }
    // Looks at the condition before the first tick and once more after the last, so a condition
    // met by the final tick still counts. The default of 400 ticks is 20 seconds on the test's
    // clock.
    bool TickUntil(const std::function<bool()>& condition, int maxTicks = 400) {
        for (int i = 0; i < maxTicks; ++i) {
            if (condition())
                return true;
            Tick();
        }
        return condition();
    }
    // Returns with the identification done and no exchange open, so lines recorded later belong to
    // the test. A failed ASSERT in here leaves only this helper, not the test that called it.
    void Connect() {
        ASSERT_TRUE(client.Connect(now));
        ASSERT_TRUE(TickUntil([&] { return client.Connected() && !client.Busy(); }));
    }

    // Declared before the client, which keeps a pointer to it; the device is thus destroyed after
    // the client.
    FakeController device;
    ControllerClient client;
    std::int64_t now = 0;
};

// Follows one complete run: identify, set point, output on, then readings. The recorded lines show
// that each command that changes something is followed by an error query before the next one goes
// out.
TEST_F(ControllerTest, IdentifiesSetsThePressureAndIsStableAfterTheHoldTime) {
    Connect();
    EXPECT_EQ(client.Identity(), "FAKE,PC-1,0,1.0");
    ASSERT_TRUE(client.SetPressure(300, now));
    ASSERT_TRUE(TickUntil([&] { return client.Reading().has_value(); }));
    EXPECT_EQ(device.lines, (std::vector<std::string>{"*IDN?", ":SOUR:PRES:LEV:IMM:AMPL 300", ":SYST:ERR?",
                                                      ":OUTP:STAT ON", ":SYST:ERR?", ":SENS:PRES?"}));
    EXPECT_DOUBLE_EQ(*client.Reading(), 300);
    // Taken at the first reading inside the band. Stability is not granted on that reading but
    // only once the hold time has passed, here at least 2000 ms later.
    const std::int64_t within = now;
    EXPECT_FALSE(client.Stable(now));
    ASSERT_TRUE(TickUntil([&] { return client.Stable(now); }));
    EXPECT_GE(now - within, 2000);
    // A reading outside the band starts the hold time again.
    device.pressure = 301;
    ASSERT_TRUE(TickUntil([&] { return !client.Stable(now); }));
    device.pressure = 300.5;
    ASSERT_TRUE(TickUntil([&] { return client.Stable(now); }));
    EXPECT_FALSE(client.Faulted());
}

// Limits are checked before anything is sent: a refused value returns false, leaves its reason in
// RefusalText and puts no line on the stream. NaN compares false with any limit, so a simple
// "greater than full scale" test would let it through; it therefore has a case of its own.
TEST_F(ControllerTest, NoSetPointOutsideZeroToFullScaleIsSent) {
    Connect();
    const std::size_t sent = device.lines.size();
    struct Case {
        double value;
        const char* refusal;
    };
    const Case cases[] = {
        {600.001, "设定值超出满量程 (600.001 > 600 kPa)"},
        {1e9, "设定值超出满量程 (1000000000 > 600 kPa)"},
        {-0.001, "设定值小于零"},
        {std::numeric_limits<double>::quiet_NaN(), "设定值小于零"},
        {std::numeric_limits<double>::infinity(), "设定值小于零"},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(client.SetPressure(c.value, now)) << c.value;
        EXPECT_EQ(client.RefusalText(), c.refusal) << c.value;
    }
    // Gives a wrongly accepted value the time to go out, since sending happens in Tick. Only then
    // does the unchanged line count mean something.
    Tick(5);
    EXPECT_EQ(device.lines.size(), sent);
    // Both ends of the range are allowed.
    EXPECT_TRUE(client.SetPressure(600, now));
    EXPECT_TRUE(client.SetPressure(0, now));

    // Without a full scale only 0 may be set.
    ControllerParameters config = client.Config();
    config.fullScale = 0;
    client.SetConfig(config);
    EXPECT_FALSE(client.SetPressure(0.1, now));
    EXPECT_EQ(client.RefusalText(), "未设置满量程");
    EXPECT_TRUE(client.SetPressure(0, now));
}

// Each case breaks a running client in one way and expects the same outcome: a fault with a
// matching text, no target any more, and the vent command as the last line sent. A lost stream has
// no lines to expect, as nothing can reach the device.
TEST_F(ControllerTest, EveryFaultVentsAndSaysWhy) {
    struct Case {
        const char* name;
        std::function<void(FakeController&)> make;
        std::string text;              // what FaultText starts with
        std::vector<std::string> last; // the lines the controller got last
    };
    // The vent sent on a fault stands alone, without an error query after it, unlike an orderly
    // Vent.
    const std::vector<std::string> vent = {":SOUR:PRES:LEV:IMM:AMPL:VENT 1"};
    const Case cases[] = {
        {"silent", [](FakeController& d) { d.silent = true; }, "压力控制器无响应", vent},
        {"garbled reading", [](FakeController& d) { d.answerFor[":SENS:PRES?"] = ":SENS:PRES ???\r\n"; },
         "压力控制器答复无法识别: :SENS:PRES ???", vent},
        {"a control byte", [](FakeController& d) { d.answerFor[":SENS:PRES?"] = "12\x01\r\n"; },
         "压力控制器答复无法识别", vent},
        {"overlong line",
         [](FakeController& d) {
             // One character over the limit, the shortest line that has to be refused.
             d.answerFor[":SENS:PRES?"] = std::string(Controller::MaxLineLength + 1, '1');
         },
         "压力控制器答复过长", vent},
        {"unasked line", [](FakeController& d) { d.output += "HELLO\r\n"; }, "压力控制器答复无法识别: HELLO",
         vent},
        {"error query",
         [](FakeController& d) { d.answerFor[":SYST:ERR?"] = "-222,\"Data out of range\"\r\n"; },
         "压力控制器报告错误: -222,\"Data out of range\"", vent},
        {"lost stream",
         [](FakeController& d) { d.Lose("device gone"); },
         "压力控制器连接中断: device gone",
         {}},
    };
    for (const Case& c : cases) {
        // A fresh device and client for each case, because a faulted client would spoil the next
        // one. Only the configuration is shared with the fixture.
        FakeController fake;
        ControllerClient tried;
        tried.SetStream(&fake);
        tried.SetConfig(client.Config());
        std::int64_t t = 0;
        ASSERT_TRUE(tried.Connect(t)) << c.name;
        for (int i = 0; i < 5; ++i)
            tried.Tick(t += 50);
        ASSERT_TRUE(tried.Connected()) << c.name;
        ASSERT_TRUE(tried.SetPressure(100, t)) << c.name;
        const std::size_t before = fake.lines.size();
        c.make(fake);
        // Sixty ticks are 3 seconds, well over the 1000 ms time-out, so even the silent device has
        // to be noticed within the loop.
        for (int i = 0; i < 60 && !tried.Faulted(); ++i)
            tried.Tick(t += 50);
        ASSERT_TRUE(tried.Faulted()) << c.name;
        // rfind with position 0 tests for a beginning: the fault text may go on with the device's
        // own words after the expected ones.
        EXPECT_EQ(tried.FaultText().rfind(c.text, 0), 0u) << c.name << ": " << tried.FaultText();
        EXPECT_FALSE(tried.Target()) << c.name;
        if (!c.last.empty()) {
            // Proves that the expected lines were sent after the device was broken, and keeps the
            // iterator arithmetic below inside the vector.
            ASSERT_GE(fake.lines.size(), before + c.last.size()) << c.name;
            EXPECT_EQ(std::vector<std::string>(fake.lines.end() - static_cast<std::ptrdiff_t>(c.last.size()),
                                               fake.lines.end()),
                      c.last)
                << c.name;
        }
        // Nothing more is sent, and a late answer changes nothing.
        const std::size_t after = fake.lines.size();
        // A well-formed answer arriving after the fault must not revive the client or make it
        // send.
        fake.output += "0,\"No error\"\r\n";
        for (int i = 0; i < 20; ++i)
            tried.Tick(t += 50);
        EXPECT_EQ(fake.lines.size(), after) << c.name;
        EXPECT_FALSE(tried.SetPressure(10, t)) << c.name;
    }
}

// Venting has a second way. When the error query reports that the vent command was refused, the
// client faults and still sends set point 0 and output off. Those two lines follow each other
// directly, so they are not checked as they would be in an orderly vent.
TEST_F(ControllerTest, AVentTheControllerRefusesFallsBackToZeroAndOutputOff) {
    Connect();
    ASSERT_TRUE(client.SetPressure(100, now));
    ASSERT_TRUE(TickUntil([&] { return client.Reading().has_value(); }));
    device.refuse = ":SOUR:PRES:LEV:IMM:AMPL:VENT";
    client.Vent(now);
    ASSERT_TRUE(TickUntil([&] { return client.Faulted(); }));
    EXPECT_EQ(client.FaultText(), "压力控制器报告错误: -222,\"Data out of range\"");
    EXPECT_EQ(std::vector<std::string>(device.lines.end() - 2, device.lines.end()),
              (std::vector<std::string>{":SOUR:PRES:LEV:IMM:AMPL 0", ":OUTP:STAT OFF"}));
    EXPECT_FALSE(device.outputOn);
}

// Vent only begins the work: Busy is true right after the call, and Vented can be relied on once
// Busy has ended. After that, 20 ticks without a new line show that the periodic readings have
// stopped too.
TEST_F(ControllerTest, AnOrderlyVentIsCheckedAndEndsTheReadings) {
    Connect();
    ASSERT_TRUE(client.SetPressure(100, now));
    ASSERT_TRUE(TickUntil([&] { return client.Reading().has_value(); }));
    client.Vent(now);
    EXPECT_TRUE(client.Busy());
    ASSERT_TRUE(TickUntil([&] { return !client.Busy(); }));
    EXPECT_TRUE(client.Vented());
    EXPECT_EQ(device.vents, 1);
    EXPECT_EQ(device.pressure, 0);
    const std::size_t sent = device.lines.size();
    Tick(20);
    EXPECT_EQ(device.lines.size(), sent);

    // Without a vent command: set point 0 and output off, each checked.
    ControllerParameters config = client.Config();
    // An empty vent command is a valid configuration and selects the two-step way. The connection
    // survives the first vent, so a new set point is accepted without connecting again.
    config.commands.vent.clear();
    client.SetConfig(config);
    ASSERT_TRUE(client.SetPressure(50, now));
    client.Vent(now);
    ASSERT_TRUE(TickUntil([&] { return !client.Busy(); }));
    EXPECT_TRUE(client.Vented());
    EXPECT_EQ(std::vector<std::string>(device.lines.end() - 4, device.lines.end()),
              (std::vector<std::string>{":SOUR:PRES:LEV:IMM:AMPL 0", ":SYST:ERR?", ":OUTP:STAT OFF",
                                        ":SYST:ERR?"}));
}

// A failed Connect is a fault at once, with no tick needed, and it sends nothing. A client that
// was never given a stream fails the same way, but with its own text.
TEST_F(ControllerTest, ARefusedOpenOrANeverOpeningStreamIsAFault) {
    device.refuseOpen = "connection refused";
    EXPECT_FALSE(client.Connect(now));
    EXPECT_TRUE(client.Faulted());
    EXPECT_EQ(client.FaultText(), "无法连接压力控制器: connection refused");
    EXPECT_TRUE(device.lines.empty());

    ControllerClient none;
    EXPECT_FALSE(none.Connect(now));
    EXPECT_EQ(none.FaultText(), "未设置压力控制器");
}

TEST_F(ControllerTest, CloseVentsAConnectedController) {
    Connect();
    ASSERT_TRUE(client.SetPressure(100, now));
    Tick(3);
    // No tick follows, so the vent line has to go out within Close itself and before the stream is
    // closed.
    client.Close();
    EXPECT_EQ(device.lines.back(), ":SOUR:PRES:LEV:IMM:AMPL:VENT 1");
    EXPECT_FALSE(device.open);
    EXPECT_EQ(client.State(), ControllerClient::Phase::Closed);
}

// Three results are kept apart: configured depends on Port being present, usable on whether the
// client may run, and note lists the keys with bad values. A bad FullScale, Band or SetPoint makes
// the settings unusable, while a bad BaudRate, TimeoutMs or Parity is only noted. Without a port
// the section is ignored, bad values included.
TEST(ControllerSettingsFile, ValuesAndUnusableOnes) {
    struct Case {
        const char* name;
        std::string content;
        bool configured;
        bool usable;
        std::string note;
    };
    const Case cases[] = {
        {"no section", "", false, false, ""},
        {"a port and a full scale", "[Controller]\nPort=COM4\nFullScale=600\n", true, true, ""},
        {"a port without a full scale", "[Controller]\nPort=tcp://127.0.0.1:5025\n", true, false,
         "压力控制器设置无效 (FullScale)"},
        {"full scale 0", "[Controller]\nPort=COM4\nFullScale=0\n", true, false,
         "压力控制器设置无效 (FullScale)"},
        {"full scale negative", "[Controller]\nPort=COM4\nFullScale=-5\n", true, false,
         "压力控制器设置无效 (FullScale)"},
        {"full scale with a unit", "[Controller]\nPort=COM4\nFullScale=600kPa\n", true, false,
         "压力控制器设置无效 (FullScale)"},
        {"band words", "[Controller]\nPort=COM4\nFullScale=600\nBand=wide\n", true, false,
         "压力控制器设置无效 (Band)"},
        {"bad numbers read as defaults",
         "[Controller]\nPort=COM4\nFullScale=1.6\nBaudRate=fast\nTimeoutMs=5\n", true, true,
         "压力控制器设置无效 (BaudRate, TimeoutMs)"},
        {"parity", "[Controller]\nPort=COM4\nFullScale=600\nParity=X\n", true, true,
         "压力控制器设置无效 (Parity)"},
        {"no set point command", "[Controller]\nPort=COM4\nFullScale=600\nSetPoint=\n", true, false,
         "压力控制器设置无效 (SetPoint)"},
        {"bad values without a port say nothing", "[Controller]\nFullScale=x\n", false, false, ""},
    };
    for (const Case& c : cases) {
        // Inside the loop, so that no case can read the file of the one before.
        TempFolder folder;
        folder.Write("DVK3E.INI", c.content);
        const SettingsFile file(folder.File("DVK3E.INI"));
        const ControllerSetting setting = ReadControllerSettings(file);
        EXPECT_EQ(setting.configured, c.configured) << c.name;
        EXPECT_EQ(setting.usable, c.usable) << c.name;
        EXPECT_EQ(setting.note, c.note) << c.name;
    }
    TempFolder folder;
    // A lower-case parity is stored as 'E'. An empty Vent stays empty instead of falling back to
    // the default, which is how the vent command is switched off; an absent key such as TimeoutMs
    // does get its default, 2000.
    folder.Write("DVK3E.INI", "[Controller]\nPort=COM4\nFullScale=1.6\nParity=e\nBand=0.002\nUnit=MPa\n"
                              "HoldSeconds=5\nVent=\n");
    const ControllerSetting setting = ReadControllerSettings(SettingsFile(folder.File("DVK3E.INI")));
    EXPECT_DOUBLE_EQ(setting.config.fullScale, 1.6);
    EXPECT_DOUBLE_EQ(setting.config.band, 0.002);
    EXPECT_EQ(setting.config.line.parity, 'E');
    EXPECT_EQ(setting.config.unit, "MPa");
    EXPECT_EQ(setting.config.holdSeconds, 5);
    EXPECT_EQ(setting.config.commands.vent, "");
    EXPECT_EQ(setting.config.timeoutMs, 2000);
    // A run's port and full scale stand in for the file's.
    const ControllerSetting demo = ReadControllerSettings(SettingsFile(), {"/dev/pts/9", 600});
    EXPECT_TRUE(demo.usable);
    EXPECT_EQ(demo.config.port, "/dev/pts/9");
    EXPECT_EQ(demo.config.commands.identify, "*IDN?");
}

// Defaults come from two places, the settings reader and ControllerParameters itself. Whoever
// changes one has to change the other, or a program without the key would behave differently from
// a client set up in code.
TEST(ControllerSettingsFile, TheKeysDefaultsAreTheClientsDefaults) {
    const ControllerSetting setting = ReadControllerSettings(SettingsFile());
    const ControllerParameters standard;
    EXPECT_EQ(setting.config.commands.setPoint, standard.commands.setPoint);
    EXPECT_EQ(setting.config.commands.outputOn, standard.commands.outputOn);
    EXPECT_EQ(setting.config.commands.outputOff, standard.commands.outputOff);
    EXPECT_EQ(setting.config.commands.vent, standard.commands.vent);
    EXPECT_EQ(setting.config.commands.readPressure, standard.commands.readPressure);
    EXPECT_EQ(setting.config.commands.identify, standard.commands.identify);
    EXPECT_EQ(setting.config.commands.errorQuery, standard.commands.errorQuery);
    EXPECT_EQ(setting.config.unit, standard.unit);
    EXPECT_DOUBLE_EQ(setting.config.band, standard.band);
    EXPECT_EQ(setting.config.holdSeconds, standard.holdSeconds);
    EXPECT_EQ(setting.config.timeoutMs, standard.timeoutMs);
    EXPECT_EQ(setting.config.line.baud, 9600);
}

} // namespace
