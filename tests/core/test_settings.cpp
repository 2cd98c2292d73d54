/*
 * Runs the settings code against real INI files in temporary folders, from raw lookups and writes,
 * through typed keys with defaults and ranges, to a whole program start and close. The early tests
 * write a file, open it through a new SettingsFile and compare values or exact bytes. The later
 * ones store a file, start the program from ProgramRig, and check what reached the view, the port
 * object, the link and the file. The serial counter, a day and an index, runs through many of
 * them: it is settled at load, moved on by each take and written again at close.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "link/cls_comm_port.h"
#include "settings/program_settings.h"
#include "settings/settings_file.h"
#include "settings/settings_values.h"
#include "support/fake_serial_port.h"
#include "support/program_rig.h"

namespace {

// ---- The INI file ----

class SettingsFileTest : public testing::Test {
protected:
    // A new object on each call, so a read does not depend on what an earlier object remembers of
    // the file.
    SettingsFile File() const { return SettingsFile(folder.File("DVK3E.INI")); }
    void Write(const std::string& content) const { folder.Write("DVK3E.INI", content); }
    std::string Read() const { return folder.Read("DVK3E.INI"); }

    // GoogleTest makes a new fixture object for each test, so no test finds the INI file of
    // another.
    TempFolder folder;
};

// Three things can be absent: the file, the key, and the section. The defaults 1, 7 and 9600
// differ so that each result can only have come from its own call. The last read must not pick up
// the 19200 stored under [Setting].
TEST_F(SettingsFileTest, MissingFileOrKeyReadsAsTheDefault) {
    EXPECT_EQ(File().ReadInt("Setting", "CommPort", 1), 1);
    Write("[Setting]\r\nBaudRate=19200\r\n");
    EXPECT_EQ(File().ReadInt("Setting", "CommPort", 7), 7);
    EXPECT_EQ(File().ReadInt("Other", "BaudRate", 9600), 9600);
}

struct ValueCase {
    // The raw text after "CommPort=", with its blanks, signs and quotes.
    const char* stored;
    std::int64_t expected; // with default 77 and the range 0..32767
};

// Takes File and Write from the fixture above and adds the parameter, so each stored text runs as
// a test of its own.
class StoredValueTest : public SettingsFileTest, public testing::WithParamInterface<ValueCase> {};

// 77 is a default that no row stores, so a parsed value and a refused one cannot be confused. Both
// ends of the range belong to it: 0 and 32767 are taken, 32768 is refused.
TEST_P(StoredValueTest, LeadingDigitsOrTheDefault) {
    Write(std::string("[Setting]\r\nCommPort=") + GetParam().stored + "\r\n");
    EXPECT_EQ(File().ReadInt("Setting", "CommPort", 77, 0, 32767), GetParam().expected);
}

// Digits are read up to the first other character, so "1234.5" gives 1234 and "12abc" gives 12.
// Blanks in front are skipped, but a sign or a quote there means no digits at all: "+5" gives 77
// although 5 is in range. The number of 26 digits fits no 64-bit integer and must read as the
// default, not as a wrapped value.
INSTANTIATE_TEST_SUITE_P(Values, StoredValueTest,
                         testing::Values(ValueCase{"3", 3}, ValueCase{"1234.5", 1234}, ValueCase{" 42 ", 42},
                                         ValueCase{"0", 0}, ValueCase{"007", 7}, ValueCase{"32767", 32767},
                                         ValueCase{"12abc", 12}, ValueCase{"", 77}, ValueCase{"abc", 77},
                                         ValueCase{"-5", 77}, ValueCase{"+5", 77}, ValueCase{"32768", 77},
                                         ValueCase{"99999999999999999999999999", 77},
                                         ValueCase{"\"5\"", 77}));

// Both directions are tried: stored in capitals and asked for in mixed case, and stored as "Left"
// and asked for as "left". Section names follow the same rule.
TEST_F(SettingsFileTest, NamesMatchWithoutRegardToCase) {
    Write("[setting]\nCOMMPORT=4\n[MAINVIEW]\nLeft=1500\n");
    EXPECT_EQ(File().ReadInt("Setting", "CommPort", 1), 4);
    EXPECT_EQ(File().ReadInt("MainView", "left", 0), 1500);
}

// Each wrong rule would give its own number: 9 if the comment line counted, 3 if the last key won,
// 4 if a later section of the same name won.
TEST_F(SettingsFileTest, FirstSectionAndFirstKeyWinAndCommentsAreNoKeys) {
    Write("[Setting]\n;CommPort=9\nCommPort=2\nCommPort=3\n[Setting]\nCommPort=4\n");
    EXPECT_EQ(File().ReadInt("Setting", "CommPort", 1), 2);
}

// Width stands directly below the keys of MainView, so a lookup that ran on past the next section
// header would return 9000 in place of the default 8000.
TEST_F(SettingsFileTest, KeysOfAnotherSectionAreNotFound) {
    Write("[MainView]\nTop=100\n[BigView]\nWidth=9000\n");
    EXPECT_EQ(File().ReadInt("MainView", "Width", 8000), 8000);
    EXPECT_EQ(File().ReadInt("BigView", "Width", 8000), 9000);
}

// A new file gets CRLF line ends. A new section is set off from the one before by a blank line,
// while a new key follows the last key of its section without one. Names are stored in the
// spelling the caller passed, here "left".
TEST_F(SettingsFileTest, WriteCreatesFileSectionAndKey) {
    EXPECT_TRUE(File().WriteString("Setting", "CommPort", "1"));
    EXPECT_EQ(Read(), "[Setting]\r\nCommPort=1\r\n");
    EXPECT_TRUE(File().WriteString("Setting", "BaudRate", "9600"));
    EXPECT_TRUE(File().WriteString("MainView", "left", "0"));
    EXPECT_EQ(Read(), "[Setting]\r\nCommPort=1\r\nBaudRate=9600\r\n\r\n[MainView]\r\nleft=0\r\n");
}

// The key is found without regard to case, and then its whole line is rebuilt: "COMMPORT = 2"
// turns into "CommPort=3", in the caller's spelling and without blanks around the equals sign. The
// comment, the blank line and the unknown key X stay where they were.
TEST_F(SettingsFileTest, WriteReplacesOneKeyAndKeepsEveryOtherLine) {
    Write("; settings\r\n[MainView]\r\nTop=5\r\nleft=6\r\n\r\n[Setting]\r\nCOMMPORT = 2\r\nX=y\r\n");
    EXPECT_TRUE(File().WriteString("Setting", "CommPort", "3"));
    EXPECT_EQ(Read(),
              "; settings\r\n[MainView]\r\nTop=5\r\nleft=6\r\n\r\n[Setting]\r\nCommPort=3\r\nX=y\r\n");
}

// The end of a section is its last line with content. BaudRate goes above the blank line, which
// goes on separating the two sections.
TEST_F(SettingsFileTest, NewKeyGoesAtTheEndOfItsSection) {
    Write("[Setting]\nCommPort=2\n\n[MainView]\nTop=5\n");
    EXPECT_TRUE(File().WriteString("Setting", "BaudRate", "4800"));
    // A file with LF line ends keeps them.
    EXPECT_EQ(Read(), "[Setting]\nCommPort=2\nBaudRate=4800\n\n[MainView]\nTop=5\n");
    EXPECT_EQ(File().ReadInt("Setting", "BaudRate", 9600), 4800);
}

// A write creates the file but not the folder around it. An object built without a path cannot
// write either, and reads from a file that is not there still return their defaults.
TEST_F(SettingsFileTest, FailedWriteIsReportedAndChangesNothing) {
    SettingsFile missingFolder(folder.File("no-such-folder/DVK3E.INI"));
    EXPECT_FALSE(missingFolder.WriteString("Setting", "CommPort", "1"));
    EXPECT_EQ(missingFolder.ReadInt("Setting", "CommPort", 5), 5);
    EXPECT_FALSE(SettingsFile().WriteString("Setting", "CommPort", "1"));
}

// ---- The keys, typed ----

TEST_F(SettingsFileTest, TypedKeysReadTheirValuesOrTheirDefaults) {
    // One INI text with the value each typed key must give for it, in the order in which the loop
    // below checks them.
    struct Case {
        const char* file;
        std::int64_t commPort, baudRate, band, seconds, bigViewWidth, trendHeight;
        bool fastPoll, recordsEnabled;
        const char* language;
        const char* com3;
    };
    // The empty file pins down the defaults themselves. In the second row every value differs from
    // its default, so a key read from the wrong place shows; the blanks around "en" are dropped
    // and "com3" is found in lower case. In the third row each stored value is one step outside
    // its range, for example 1000001 where 1000000 was still taken, and a flag accepts only 0 and
    // 1.
    const Case cases[] = {
        {"", 1, 9600, 5, 3, 8000, 6750, false, true, "", ""},
        {"[Setting]\nCommPort=4\nBaudRate=19200\nFastPoll=1\nLanguage = en \n[Trend]\nBand=1000000\n"
         "Seconds=300\nHeight=100\n[BigView]\nWidth=9000\n[Records]\nEnabled=0\n[Ports]\ncom3=/dev/ttyUSB0\n",
         4, 19200, 1000000, 300, 9000, 100, true, false, "en", "/dev/ttyUSB0"},
        // Beyond each key's range: the default.
        {"[Setting]\nCommPort=32768\nBaudRate=-1\nFastPoll=2\n[Trend]\nBand=1000001\nSeconds=0\n"
         "[Records]\nEnabled=2\n",
         1, 9600, 5, 3, 8000, 6750, false, true, "", ""},
    };
    // The cases share one test, so each expectation prints the INI text to tell which row failed.
    for (const Case& c : cases) {
        Write(c.file);
        const SettingsFile file = File();
        EXPECT_EQ(ReadInt(file, Key::CommPort), c.commPort) << c.file;
        EXPECT_EQ(ReadInt(file, Key::BaudRate), c.baudRate) << c.file;
        EXPECT_EQ(ReadInt(file, Key::TrendBand), c.band) << c.file;
        EXPECT_EQ(ReadInt(file, Key::TrendSeconds), c.seconds) << c.file;
        EXPECT_EQ(ReadInt(file, Key::BigViewWidth), c.bigViewWidth) << c.file;
        EXPECT_EQ(ReadInt(file, Key::TrendHeight), c.trendHeight) << c.file;
        EXPECT_EQ(ReadFlag(file, Key::FastPoll), c.fastPoll) << c.file;
        EXPECT_EQ(ReadFlag(file, Key::RecordsEnabled), c.recordsEnabled) << c.file;
        EXPECT_EQ(ReadText(file, Key::Language), c.language) << c.file;
        EXPECT_EQ(ReadText(file, Key::PortDevice(3)), c.com3) << c.file;
    }
}

// The two answers are independent. A key that is absent is not unusable, since there is nothing to
// complain about, while a key with nothing after the equals sign counts as stored and unusable.
// The upper limit lies below 2147483648, which is one more than a signed 32-bit integer holds.
TEST_F(SettingsFileTest, AStoredWholeNumberTheReaderCannotUseIsTold) {
    struct Case {
        const char* file;
        bool stored;
        bool unusable;
    };
    // SettleSeconds: 1 and up.
    const Case cases[] = {
        {"", false, false},
        {"[Check]\nSettleSeconds=1\n", true, false},
        {"[Check]\nSettleSeconds=12.5\n", true, false}, // its leading digits: 12
        {"[Check]\nSettleSeconds=0\n", true, true},
        {"[Check]\nSettleSeconds=-4\n", true, true},
        {"[Check]\nSettleSeconds=soon\n", true, true},
        {"[Check]\nSettleSeconds=\n", true, true},
        {"[Check]\nSettleSeconds=2147483648\n", true, true},
    };
    for (const Case& c : cases) {
        Write(c.file);
        const SettingsFile file = File();
        EXPECT_EQ(IsStored(file, Key::CheckSettleSeconds), c.stored) << c.file;
        EXPECT_EQ(IsUnusable(file, Key::CheckSettleSeconds), c.unusable) << c.file;
    }
}

// The entries land in the order of the list, not sorted, and a negative number is written as it
// is. A second call for another section adds that section at the end of the file.
TEST_F(SettingsFileTest, TypedWritesKeepTheirOrderAndStayInOneSection) {
    SettingsFile file = File();
    ASSERT_TRUE(WriteValues(file, {Value(Key::BigViewTop, 10), Value(Key::BigViewLeft, -20),
                                   Value(Key::BigViewWidth, 9000), Value(Key::BigViewHeight, 4500)}));
    ASSERT_TRUE(WriteValues(file, {Value(Key::PortDevice(2), "/dev/ttyACM0")}));
    const std::string written = "[BigView]\r\nTop=10\r\nleft=-20\r\nWidth=9000\r\nHeight=4500\r\n\r\n"
                                "[Ports]\r\nCOM2=/dev/ttyACM0\r\n";
    EXPECT_EQ(Read(), written);

    // Entries of two sections are a mistake of the caller: nothing is written.
    EXPECT_FALSE(WriteValues(file, {Value(Key::MainViewTop, 1), Value(Key::TrendTop, 2)}));
    // The section named in the call binds the callback too. Its single MainView entry agrees with
    // itself but not with Section::Setting, so it is refused.
    EXPECT_FALSE(UpdateValues(file, Section::Setting,
                              [](const SettingsFile&) { return KeyValues{Value(Key::MainViewLeft, 3)}; }));
    EXPECT_EQ(Read(), written);

    // An update reads the file as it is now.
    EXPECT_TRUE(UpdateValues(file, Section::Setting, [](const SettingsFile& now) {
        // The callback may read any section although it writes only its own: the stored width 9000
        // divided by 1000 gives CommPort=9. The flag true is stored as 1.
        return KeyValues{Value(Key::CommPort, ReadInt(now, Key::BigViewWidth) / 1000),
                         Value(Key::FastPoll, true)};
    }));
    EXPECT_EQ(Read(), written + "\r\n[Setting]\r\nCommPort=9\r\nFastPoll=1\r\n");
}

// ---- Day count, path ----

TEST(DayCount, DaysSinceThirtiethOfDecember1899) {
    EXPECT_EQ(DayCount({1899, 12, 30, 0, 0, 0}), 0);
    // The time of day does not count: one second before midnight is still day 1.
    EXPECT_EQ(DayCount({1899, 12, 31, 23, 59, 59}), 1);
    EXPECT_EQ(DayCount({1900, 1, 1, 0, 0, 0}), 2);
    // 1900 was not a leap year. 1 January is day 2, and 31 days of January and 28 of February lead
    // to 61; a 29 February would make it 62.
    EXPECT_EQ(DayCount({1900, 3, 1, 0, 0, 0}), 61);
    // 2000 was a leap year, so this date exists, and it is counted like any other.
    EXPECT_EQ(DayCount({2000, 2, 29, 0, 0, 0}), 36585);
    // The day on which the start tests and the serial tests below run, which is why 43262 keeps
    // coming back in them.
    EXPECT_EQ(DayCount({2018, 6, 11, 9, 41, 7}), 43262);
    EXPECT_EQ(DayCount({2026, 12, 17, 0, 0, 0}), 46373);
    // Days before the first one count downwards and are not cut off at 0.
    EXPECT_EQ(DayCount({1899, 12, 29, 0, 0, 0}), -1);
}

// The separator follows the folder's own style, a backslash after "C:\\DVK3E" and a slash after
// "/opt/dvk3e", whatever the platform of the test. One already at the end is not doubled, and an
// empty folder gives the bare file name with no separator in front.
TEST(SettingsFilePath, TheExecutablesFolderAndTheFileName) {
    EXPECT_EQ(SettingsFilePath("/opt/dvk3e"), "/opt/dvk3e/DVK3E.INI");
    EXPECT_EQ(SettingsFilePath("/opt/dvk3e/"), "/opt/dvk3e/DVK3E.INI");
    EXPECT_EQ(SettingsFilePath("C:\\DVK3E"), "C:\\DVK3E\\DVK3E.INI");
    EXPECT_EQ(SettingsFilePath(""), "DVK3E.INI");
}

// ---- LoadSettings, SaveSettings and the start ----

class StartTest : public testing::Test {
protected:
    std::string Ini() { return rig.folder.Read("DVK3E.INI"); }
    void Store(const std::string& content) { rig.folder.Write("DVK3E.INI", content); }
    // Reads through a new SettingsFile, so the answer comes from the disk and not from the running
    // program. The default -1 is expected by no test, so a missing key fails the comparison.
    std::int64_t Stored(const char* section, const char* key) {
        return SettingsFile(rig.folder.File("DVK3E.INI")).ReadInt(section, key, -1);
    }

    // Must stay above rig: members are built in this order and destroyed in reverse, so the port
    // exists for as long as the rig built on it.
    FakeSerialPort port;
    ProgramRig rig{port};
};

// Starting already writes the four classic keys with their defaults, in this order. The window
// position is not among them: [MainView] appears only at unload.
TEST_F(StartTest, FirstStartCreatesTheFile) {
    rig.Start();
    EXPECT_EQ(rig.P().Settings().NotSavedNote(), "");
    EXPECT_EQ(Ini(), "[Setting]\r\nSerialNoDate=43262\r\nSerialNoIndex=1\r\nCommPort=1\r\nBaudRate=9600\r\n");
    EXPECT_EQ(rig.View().top, 0);
    EXPECT_EQ(rig.View().left, 0);
    // The list counts from 0, so COM1 is entry 0.
    EXPECT_EQ(rig.View().coCom.selectedIndex, 0);
    EXPECT_EQ(rig.P().Settings().SerialNoDate(), "43262");
    EXPECT_EQ(rig.P().Settings().SerialNoIndex(), 1);
}

// The stored day equals the day of the rig's clock, so the count goes on. The start itself takes
// no serial: the index is still 7 afterwards, in memory and in the file.
TEST_F(StartTest, SameDayKeepsTheIndex) {
    Store("[Setting]\r\nSerialNoDate=43262\r\nSerialNoIndex=7\r\nCommPort=3\r\nBaudRate=19200\r\n");
    rig.Start();
    EXPECT_EQ(rig.P().Settings().SerialNoIndex(), 7);
    EXPECT_EQ(Stored("Setting", "SerialNoIndex"), 7);
    EXPECT_EQ(rig.P().CommPort().CommPort, 3);
    EXPECT_EQ(rig.P().CommPort().Baudrate, 19200);
    EXPECT_EQ(rig.View().coCom.selectedIndex, 2);
    EXPECT_EQ(rig.View().coCom.text, "COM3");
}

// The comparison is by order, not by equality. Yesterday (43261) and a day long past (40000) both
// restart at index 1 under today's number, while 43300 keeps both its day and its 7.
TEST_F(StartTest, ADayGoneByRestartsTheCounterAndALaterDayGoesOn) {
    struct Case {
        int storedDay;
        int day;   // kept in the file and in memory
        int index; // the same
    };
    // A stored day after today (the clock went back) keeps its count: its
    // serials up to the stored index have been given and are not given again.
    for (const Case& c : {Case{43261, 43262, 1}, Case{40000, 43262, 1}, Case{43300, 43300, 7}}) {
        Store("[Setting]\r\nSerialNoDate=" + std::to_string(c.storedDay) + "\r\nSerialNoIndex=7\r\n");
        // The loop reuses one rig, so the program is set up anew after the round's file is stored
        // and before it starts.
        rig.Rebuild();
        rig.Start();
        EXPECT_EQ(rig.P().Settings().SerialNoIndex(), c.index) << c.storedDay;
        EXPECT_EQ(rig.P().Settings().SerialNoDate(), std::to_string(c.day)) << c.storedDay;
        EXPECT_EQ(Stored("Setting", "SerialNoIndex"), c.index) << c.storedDay;
        EXPECT_EQ(Stored("Setting", "SerialNoDate"), c.day) << c.storedDay;
    }
}

// The serial a new record takes, and the counter left for the next one.
TEST(TakeSerialNo, TheLaterCounterGivesTheSerialAndMovesOnByOne) {
    struct Case {
        // The lines below [Setting]; they may be empty.
        const char* stored;
        std::int64_t serial;
        std::int64_t nextDay;
        std::int64_t nextIndex;
    };
    const LocalTime today{2018, 6, 11, 9, 41, 7}; // day 43262
    // A serial is the day times 10000 plus the index: day 43262 with index 7 gives 432620007 and
    // leaves 8. With index 10000 it would be 432630000, which belongs to day 43263. So taking 9999
    // leaves 43263 and 1, and a stored 12000 is passed over in favour of 432630001.
    const Case cases[] = {
        {"SerialNoDate=43262\r\nSerialNoIndex=7", 432620007, 43262, 8},
        {"SerialNoDate=43261\r\nSerialNoIndex=7", 432620001, 43262, 2},
        {"SerialNoDate=43300\r\nSerialNoIndex=7", 433000007, 43300, 8},
        {"", 432620001, 43262, 2},
        {"SerialNoDate=43262\r\nSerialNoIndex=0", 432620000, 43262, 1},
        // The last index of a day: past it a serial would read as the next day's.
        {"SerialNoDate=43262\r\nSerialNoIndex=9999", 432629999, 43263, 1},
        {"SerialNoDate=43262\r\nSerialNoIndex=12000", 432630001, 43263, 2},
    };
    for (const Case& c : cases) {
        TempFolder folder;
        folder.Write("DVK3E.INI", std::string("[Setting]\r\n") + c.stored + "\r\n");
        ProgramSettings settings;
        clsCommPort comm;
        // Comes before the take, because it hands over the folder and loads the counter the take
        // starts from.
        settings.LoadSettings(folder.Path(), today, comm);
        const ProgramSettings::TakenSerial taken = settings.TakeSerialNo(today);
        EXPECT_EQ(taken.serial, c.serial) << c.stored;
        // Tells the caller that the moved counter reached the file, not merely that a serial was
        // given.
        EXPECT_TRUE(taken.saved) << c.stored;
        // Opened after the take. The counter must have moved on in the file and in memory alike,
        // or the next load would give the same serial again.
        const SettingsFile file(folder.File("DVK3E.INI"));
        EXPECT_EQ(file.ReadInt("Setting", "SerialNoDate", 0), c.nextDay) << c.stored;
        EXPECT_EQ(file.ReadInt("Setting", "SerialNoIndex", 0), c.nextIndex) << c.stored;
        EXPECT_EQ(settings.SerialNoDate(), std::to_string(c.nextDay)) << c.stored;
        EXPECT_EQ(settings.SerialNoIndex(), c.nextIndex) << c.stored;
    }
}

// Another instance's count, or a hand's, met at the next take and at close:
// the later counter wins, so no serial given is given again.
TEST(TakeSerialNo, NeitherATakeNorTheCloseGoesBackBehindTheFile) {
    struct Case {
        const char* name;
        const char* meanwhile; // the file's counter after this instance loaded 43262/7
        std::int64_t serial;   // this instance's next take
        const char* closed;    // the file's counter after the other took one more and this one closed
    };
    // In the first row the file's 10 beats the 7 in memory: 10 is taken, 11 is left, the other
    // instance takes 11 and leaves 12. In the second row the day decides before the index, so
    // 43263/4 is later than 43262/7. In the last two rows the file is behind or empty, so memory
    // wins with 7, and the two takes lead to 9.
    const Case cases[] = {
        {"another instance took three", "SerialNoDate=43262\r\nSerialNoIndex=10", 432620010, "43262/12"},
        {"another instance on a later day", "SerialNoDate=43263\r\nSerialNoIndex=4", 432630004, "43263/6"},
        {"set back by hand", "SerialNoDate=43262\r\nSerialNoIndex=2", 432620007, "43262/9"},
        {"keys gone", "", 432620007, "43262/9"},
    };
    const LocalTime today{2018, 6, 11, 9, 41, 7};
    for (const Case& c : cases) {
        TempFolder folder;
        folder.Write("DVK3E.INI", "[Setting]\r\nSerialNoDate=43262\r\nSerialNoIndex=7\r\n");
        ProgramSettings settings;
        clsCommPort comm;
        settings.LoadSettings(folder.Path(), today, comm);
        // Replaces the whole file behind the back of the loaded instance, whose memory still says
        // 43262/7.
        folder.Write("DVK3E.INI", std::string("[Setting]\r\n") + c.meanwhile + "\r\n");
        EXPECT_EQ(settings.TakeSerialNo(today).serial, c.serial) << c.name;
        // Taken once more by the other instance, then this one closes.
        {
            // Loads what the first instance has just saved, so it takes the next serial. It never
            // calls SaveSettings; its take alone has to bring the counter into the file.
            ProgramSettings other;
            clsCommPort otherComm;
            other.LoadSettings(folder.Path(), today, otherComm);
            other.TakeSerialNo(today);
        }
        // At this point memory is one take behind the file. Writing its own counter here would
        // hand the other instance's serial out a second time.
        settings.SaveSettings(comm);
        const SettingsFile file(folder.File("DVK3E.INI"));
        const std::string closed = std::to_string(file.ReadInt("Setting", "SerialNoDate", 0)) + "/" +
                                   std::to_string(file.ReadInt("Setting", "SerialNoIndex", 0));
        EXPECT_EQ(closed, c.closed) << c.name;
        // The close also brings memory up to the file's counter, so the two agree afterwards.
        EXPECT_EQ(settings.SerialNoDate() + "/" + std::to_string(settings.SerialNoIndex()), c.closed)
            << c.name;
    }
}

// Each value falls back on its own and does not spoil its neighbours: a word for a day, an index
// beyond its range, a negative port, a baud rate too large for 32 bits and a negative position.
// "left=1234.5" still counts, by its leading digits.
TEST_F(StartTest, UnusableStoredValuesReadAsTheirDefaults) {
    Store("[Setting]\r\nSerialNoDate=yesterday\r\nSerialNoIndex=70000\r\nCommPort=-3\r\nBaudRate="
          "99999999999\r\n"
          "[MainView]\r\nTop=-200\r\nleft=1234.5\r\n");
    rig.Start();
    EXPECT_EQ(rig.P().Settings().SerialNoDate(), "43262");
    EXPECT_EQ(rig.P().Settings().SerialNoIndex(), 1);
    EXPECT_EQ(rig.P().CommPort().CommPort, 1);
    EXPECT_EQ(rig.P().CommPort().Baudrate, 9600);
    EXPECT_EQ(rig.View().top, 0);
    EXPECT_EQ(rig.View().left, 1234);
    // Written back as the values in use.
    EXPECT_EQ(Stored("Setting", "CommPort"), 1);
    EXPECT_EQ(Stored("Setting", "BaudRate"), 9600);
}

// Parity, data bits and stop bits are changed and then gone after the restart, while the port
// number set next to them comes back as 4. Unload is needed in between, since it writes the
// settings. A stored port number does not open the port.
TEST_F(StartTest, LineParametersStartAtTheirDefaultsEveryRun) {
    rig.Start();
    rig.P().CommPort().Parity = 2;
    rig.P().CommPort().DataBits = 7;
    rig.P().CommPort().StopBits = 2;
    rig.P().CommPort().CommPort = 4;
    rig.P().Unload(0, 0);
    rig.Rebuild();
    rig.Start();
    EXPECT_EQ(rig.P().CommPort().Parity, 0);
    EXPECT_EQ(rig.P().CommPort().DataBits, 8);
    EXPECT_EQ(rig.P().CommPort().StopBits, 1);
    EXPECT_EQ(rig.P().CommPort().CommPort, 4);
    EXPECT_FALSE(rig.P().CommPort().PortOpen);
    EXPECT_EQ(rig.P().State(), WorkflowState::PortClosed);
}

// The selected entry and the port number are separate, since a number can be kept without having
// an entry in the list.
struct PortNumberCase {
    const char* stored;
    int selected;
    int commPort;
};

class StoredPortTest : public StartTest, public testing::WithParamInterface<PortNumberCase> {};

// Ports 1 to 11 select the entry one below their number. Beyond that nothing is selected (-1), but
// the number itself stays in use: 12 remains 12 and is not replaced by a default.
TEST_P(StoredPortTest, PortListPreselection) {
    Store(std::string("[Setting]\r\nCommPort=") + GetParam().stored + "\r\n");
    rig.Start();
    EXPECT_EQ(rig.View().coCom.selectedIndex, GetParam().selected);
    EXPECT_EQ(rig.P().CommPort().CommPort, GetParam().commPort);
}

INSTANTIATE_TEST_SUITE_P(Ports, StoredPortTest,
                         testing::Values(PortNumberCase{"1", 0, 1}, PortNumberCase{"11", 10, 11},
                                         PortNumberCase{"0", -1, 0}, PortNumberCase{"12", -1, 12},
                                         PortNumberCase{"32767", -1, 32767}));

// Unload takes the top first and the left second. CommPort and BaudRate are replaced in their
// lines, and [MainView], new to this file, goes to its end, so the file shows the settings first
// whatever the order of the writes.
TEST_F(StartTest, UnloadWritesThePositionThenTheSettings) {
    Store("[Setting]\r\nSerialNoDate=43262\r\nSerialNoIndex=7\r\n");
    rig.Start();
    rig.P().CommPort().CommPort = 5;
    rig.P().CommPort().Baudrate = 115200;
    rig.P().Unload(1500, 2400);
    EXPECT_EQ(Ini(), "[Setting]\r\nSerialNoDate=43262\r\nSerialNoIndex=7\r\nCommPort=5\r\nBaudRate=115200\r\n"
                     "\r\n[MainView]\r\nTop=1500\r\nleft=2400\r\n");
    // A second start must find what the unload wrote: port 5 is entry 4 of the list.
    rig.Rebuild();
    rig.Start();
    EXPECT_EQ(rig.View().top, 1500);
    EXPECT_EQ(rig.View().left, 2400);
    EXPECT_EQ(rig.View().coCom.selectedIndex, 4);
}

// The two line flags of [Setting]: each read at the start, given to the link
// with the line's character time when the port opens, and written only once it
// matters (set, or the file has the key already).
struct LineFlagCase {
    // Also the name of the generated test, so it may hold only letters, digits and underscores.
    const char* name;
    // A pointer to the member, so that one test body can serve either flag. The pointer below does
    // the same for the link's getter.
    bool clsCommPort::*flag;
    bool (TransactionEngine::*onTheLink)() const;
    const char* stored; // after the four classic keys
    bool loaded;
    const char* started; // after the four classic keys, once the start has written them
    bool setTo;          // by the operator before connecting and closing
    const char* saved;   // after the four classic keys
};

// GoogleTest finds this by the type's namespace and prints the name; otherwise it would show the
// raw bytes of the struct.
void PrintTo(const LineFlagCase& c, std::ostream* os) {
    *os << c.name;
}

class LineFlagSetting : public StartTest, public testing::WithParamInterface<LineFlagCase> {};

// The order matters: the start loads the flag and may rewrite the file, the operator's change
// comes next, and opening the port hands the flag to the link. Only the unload brings the change
// into the file.
TEST_P(LineFlagSetting, ReadAtStartReachesTheLinkAndIsWrittenOnlyOnceItMatters) {
    const LineFlagCase& c = GetParam();
    // At 115200 baud the character time differs from that of the default 9600, so the check on the
    // link shows that the stored rate got there.
    const std::string classic =
        "[Setting]\r\nSerialNoDate=43262\r\nSerialNoIndex=7\r\nCommPort=1\r\nBaudRate=115200\r\n";
    Store(classic + c.stored);
    rig.Start();
    EXPECT_EQ(rig.P().CommPort().*c.flag, c.loaded);
    EXPECT_EQ(Ini(), classic + c.started);
    rig.P().CommPort().*c.flag = c.setTo;
    rig.P().Connection().OpenComClick();
    // The outer parentheses are required: a call binds tighter than the pointer-to-member
    // operator.
    EXPECT_EQ((rig.P().Engine().*c.onTheLink)(), c.setTo);
    EXPECT_EQ(rig.P().Engine().CharacterTimeUs(), 87); // 10 bits at 115200 baud, rounded up
    rig.P().Unload(0, 0);
    EXPECT_EQ(Ini(), classic + c.saved + "\r\n[MainView]\r\nTop=0\r\nleft=0\r\n");
}

// Short names for the member pointers keep each row of the table below readable.
constexpr auto Echo = &clsCommPort::EchoCancel;
constexpr auto EchoOnTheLink = &TransactionEngine::EchoCancel;
constexpr auto Fast = &clsCommPort::FastPoll;
constexpr auto FastOnTheLink = &TransactionEngine::FastPoll;

// An absent flag that stays off leaves no trace in the file. Once the key is there it is written
// even as 0, otherwise switching off would leave the old 1 behind. A number other than 0 and 1
// reads as off, and the start already replaces it with 0.
INSTANTIATE_TEST_SUITE_P(
    Flags, LineFlagSetting,
    testing::Values(
        LineFlagCase{"EchoNeverTouched", Echo, EchoOnTheLink, "", false, "", false, ""},
        LineFlagCase{"EchoSwitchedOn", Echo, EchoOnTheLink, "", false, "", true, "EchoCancel=1\r\n"},
        LineFlagCase{"EchoStoredOn", Echo, EchoOnTheLink, "EchoCancel=1\r\n", true, "EchoCancel=1\r\n", true,
                     "EchoCancel=1\r\n"},
        LineFlagCase{"EchoSwitchedOff", Echo, EchoOnTheLink, "EchoCancel=1\r\n", true, "EchoCancel=1\r\n",
                     false, "EchoCancel=0\r\n"},
        LineFlagCase{"EchoStoredOff", Echo, EchoOnTheLink, "EchoCancel=0\r\n", false, "EchoCancel=0\r\n",
                     false, "EchoCancel=0\r\n"},
        LineFlagCase{"EchoNotAFlag", Echo, EchoOnTheLink, "EchoCancel=2\r\n", false, "EchoCancel=0\r\n",
                     false, "EchoCancel=0\r\n"},
        LineFlagCase{"FastNeverTouched", Fast, FastOnTheLink, "", false, "", false, ""},
        LineFlagCase{"FastSwitchedOn", Fast, FastOnTheLink, "", false, "", true, "FastPoll=1\r\n"},
        LineFlagCase{"FastStoredOn", Fast, FastOnTheLink, "FastPoll=1\r\n", true, "FastPoll=1\r\n", true,
                     "FastPoll=1\r\n"},
        LineFlagCase{"FastSwitchedOff", Fast, FastOnTheLink, "FastPoll=1\r\n", true, "FastPoll=1\r\n", false,
                     "FastPoll=0\r\n"},
        LineFlagCase{"FastNotAFlag", Fast, FastOnTheLink, "FastPoll=7\r\n", false, "FastPoll=0\r\n", false,
                     "FastPoll=0\r\n"}),
    [](const testing::TestParamInfo<LineFlagCase>& p) { return std::string(p.param.name); });

// The expected time is in microseconds, for the whole character and not for one bit.
struct CharacterCase {
    std::int32_t baud;
    std::int16_t parity;
    std::int16_t dataBits;
    std::int16_t stopBits;
    std::int64_t us;
};

// 9600 baud without parity needs 1 + 8 + 1 = 10 bits, 1041.7 us, hence 1042; parity makes it 11
// bits and 1146. Seven data bits, parity and two stop bits are 11 bits too, 573 at 19200. An exact
// result such as 10 at 1000000 baud is not raised. A rate of 0 or below counts as 9600, which also
// avoids a division by zero.
TEST(CharacterTime, CountsStartDataParityAndStopBitsRoundedUp) {
    for (const CharacterCase& c : {CharacterCase{9600, 0, 8, 1, 1042}, CharacterCase{9600, 1, 8, 1, 1146},
                                   CharacterCase{19200, 2, 7, 2, 573}, CharacterCase{115200, 0, 8, 1, 87},
                                   CharacterCase{1000000, 0, 8, 1, 10}, CharacterCase{0, 0, 8, 1, 1042},
                                   CharacterCase{-5, 0, 8, 1, 1042}}) {
        clsCommPort comm;
        comm.Baudrate = c.baud;
        comm.Parity = c.parity;
        comm.DataBits = c.dataBits;
        comm.StopBits = c.stopBits;
        EXPECT_EQ(CharacterTimeUs(comm), c.us) << c.baud << " " << c.parity << c.dataBits << c.stopBits;
    }
}

struct LeftAloneCase {
    const char* name;
    // Puts the file, or what stands in its place, into the rig's folder before the program starts.
    std::function<void(const TempFolder&)> make;
    int commPort;
    const char* note;
};

class StartOnAFileLeftAlone : public StartTest, public testing::WithParamInterface<LeftAloneCase> {};

// The start and the unload both normally write; here neither may. The port number still shows how
// much could be read, and the note says why nothing is saved.
TEST_P(StartOnAFileLeftAlone, RunsOnWhatItCouldReadAndWritesNothing) {
    GetParam().make(rig.folder);
    const std::string path = rig.folder.File("DVK3E.INI");
    // In one case a folder stands at this path. It has no content to compare, so there only its
    // kind is checked.
    const bool regular = std::filesystem::is_regular_file(path);
    const std::string before = regular ? Ini() : "";
    rig.Start();
    EXPECT_EQ(rig.P().CommPort().CommPort, GetParam().commPort);
    EXPECT_EQ(rig.P().Settings().NotSavedNote(), GetParam().note);
    // Changed so that the unload has something new to save; an unchanged file then means that the
    // write was really held back.
    rig.P().CommPort().Baudrate = 19200;
    rig.P().Unload(1500, 2400);
    EXPECT_EQ(std::filesystem::is_regular_file(path), regular);
    if (regular) {
        EXPECT_EQ(Ini(), before);
    }
    // The fault is told through the note alone; no message box opens.
    EXPECT_TRUE(rig.messages.empty());
}

// The file that is too large has its port number in front and one comment line of MaxBytes
// characters behind it. The front part is still read, so the port is 3 there, as in the read-only
// file. The folder gives nothing to read, so the port is the default 1.
INSTANTIATE_TEST_SUITE_P(
    Files, StartOnAFileLeftAlone,
    testing::Values(LeftAloneCase{"ReadOnly",
                                  [](const TempFolder& folder) {
                                      folder.Write("DVK3E.INI", "[Setting]\r\nCommPort=3\r\n");
                                      std::filesystem::permissions(folder.File("DVK3E.INI"),
                                                                   std::filesystem::perms::owner_read);
                                  },
                                  3, "设置文件只读，设置不会保存"},
                    LeftAloneCase{"NoRegularFile",
                                  [](const TempFolder& folder) {
                                      std::filesystem::create_directory(folder.File("DVK3E.INI"));
                                  },
                                  1, "设置文件无法读取，设置不会保存"},
                    LeftAloneCase{"TooLarge",
                                  [](const TempFolder& folder) {
                                      folder.Write("DVK3E.INI", "[Setting]\r\nCommPort=3\r\n;" +
                                                                    std::string(SettingsFile::MaxBytes, 'x') +
                                                                    "\r\n");
                                  },
                                  3, "设置文件过大，设置不会保存"}),
    [](const testing::TestParamInfo<LeftAloneCase>& p) { return std::string(p.param.name); });

TEST_F(StartTest, AnUnwritablePlaceGoesOnWithTheValuesInMemory) {
    // A folder that does not exist: nothing can be written there, and nothing is shown.
    const std::string gone = rig.folder.File("gone");
    // The new program is built with the old one's platform before the assignment destroys the old
    // one.
    rig.program = std::make_unique<Program>(port, rig.P().GetPlatform(),
                                            ProgramOptions{gone, false, {1, 2, 3}, {}, {}});
    rig.Start();
    EXPECT_EQ(rig.P().CommPort().CommPort, 1);
    EXPECT_EQ(rig.P().Settings().SerialNoIndex(), 1);
    rig.P().Unload(10, 20);
    // Neither the start nor the unload may create the folder in order to save.
    EXPECT_FALSE(std::filesystem::exists(gone));
    // The settings say nothing; the records, which cannot be written there
    // either (when built), say so once.
    EXPECT_LE(rig.messages.size(), 1u);
    for (const ShownMessage& message : rig.messages)
        EXPECT_EQ(message.title, "校准记录");
}

} // namespace
