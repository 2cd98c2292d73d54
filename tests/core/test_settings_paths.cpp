// The settings file where a bench PC keeps it: beside the executable in a
// folder named in Chinese, given with backslashes or slashes; an existing file
// replaced with its line ends kept; a read-only file; a file another program
// holds open. Then the names the serial ports are opened by, the clock the
// serial-number day comes from, and the per-day counter across midnight.
// Every case runs on Linux and on Windows, except where a case says why not.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "app/port_names.h"
#include "app/program.h"
#include "app/system_clock.h"
#include "link/cls_comm_port.h"
#include "settings/program_settings.h"
#include "settings/settings_file.h"
#include "settings/settings_location.h"
#include "support/fake_serial_port.h"
#include "support/program_rig.h"

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#endif

namespace fs = std::filesystem;

namespace {

// Paths in the program are UTF-8; the file system is asked through
// std::filesystem::path made from UTF-8, which is the wide-character API on
// Windows.
fs::path U8(const std::string& utf8) {
    return fs::path(std::u8string(utf8.begin(), utf8.end()));
}

std::string Slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

void Put(const fs::path& path, const std::string& content) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
}

std::set<fs::path> Names(const fs::path& folder) {
    std::set<fs::path> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.insert(entry.path().filename());
    return names;
}

std::string Replace(std::string text, char from, char to) {
    for (char& c : text)
        c = c == from ? to : c;
    return text;
}

constexpr char Fresh[] =
    "[Setting]\r\nSerialNoDate=43262\r\nSerialNoIndex=1\r\nCommPort=1\r\nBaudRate=9600\r\n";
const LocalTime June11{2018, 6, 11, 9, 41, 7};

// ---- Where the file is: the executable's folder, however it is spelled ----

struct FolderCase {
    const char* name;
    char separator;   // between the folders of the path handed to the program
    bool trailing;    // the path ends with a separator
    bool windowsOnly; // backslashes separate folders on Windows only
};

class SettingsFolders : public testing::TestWithParam<FolderCase> {};

TEST_P(SettingsFolders, TheFileIsCreatedReadAndReplacedInAChineseNamedFolder) {
    const FolderCase& c = GetParam();
#ifndef _WIN32
    if (c.windowsOnly)
        GTEST_SKIP() << "a backslash is part of a file name here, no separator";
#endif
    TempFolder base;
    const fs::path folder = U8(base.Path()) / U8("用户") / U8("标定台 1");
    fs::create_directories(folder);
    const std::u8string utf8 = folder.u8string();
    std::string given =
        Replace(std::string(utf8.begin(), utf8.end()), c.separator == '/' ? '\\' : '/', c.separator);
    if (c.trailing)
        given += c.separator;

    clsCommPort comm;
    ProgramSettings settings;
    settings.LoadSettings(given, June11, comm);
    EXPECT_EQ(Slurp(folder / "DVK3E.INI"), Fresh);
    EXPECT_EQ(settings.File().Fault(), SettingsFault::None);

    // A second start reads it there, and a change replaces the existing file
    // whole, leaving nothing else in the folder.
    ProgramSettings again;
    comm.CommPort = 0;
    again.LoadSettings(given, June11, comm);
    EXPECT_EQ(comm.CommPort, 1);
    comm.CommPort = 10;
    comm.Baudrate = 115200;
    again.SaveSettings(comm);
    EXPECT_EQ(Slurp(folder / "DVK3E.INI"),
              "[Setting]\r\nSerialNoDate=43262\r\nSerialNoIndex=1\r\nCommPort=10\r\nBaudRate=115200\r\n");
    EXPECT_EQ(Names(folder), std::set<fs::path>{"DVK3E.INI"});
}

INSTANTIATE_TEST_SUITE_P(Paths, SettingsFolders,
                         testing::Values(FolderCase{"Slashes", '/', false, false},
                                         FolderCase{"SlashAtTheEnd", '/', true, false},
                                         FolderCase{"Backslashes", '\\', false, true},
                                         FolderCase{"BackslashAtTheEnd", '\\', true, true}),
                         [](const testing::TestParamInfo<FolderCase>& p) {
                             return std::string(p.param.name);
                         });

// ---- An existing file: replaced, its line ends and other lines kept ----

struct ReplaceCase {
    const char* name;
    const char* before;
    const char* after; // once CommPort is 4
};

class ExistingFiles : public testing::TestWithParam<ReplaceCase> {};

TEST_P(ExistingFiles, AWriteReplacesTheFileAndKeepsItsLineEnds) {
    TempFolder folder;
    const fs::path file = U8(folder.File("DVK3E.INI"));
    Put(file, GetParam().before);
    SettingsFile settings(folder.File("DVK3E.INI"));
    ASSERT_TRUE(settings.WriteString("Setting", "CommPort", "4"));
    EXPECT_EQ(Slurp(file), GetParam().after);
    ASSERT_TRUE(settings.WriteString("Setting", "CommPort", "4"));
    EXPECT_EQ(Slurp(file), GetParam().after);
    EXPECT_EQ(Names(U8(folder.Path())), std::set<fs::path>{"DVK3E.INI"});
}

INSTANTIATE_TEST_SUITE_P(
    LineEnds, ExistingFiles,
    testing::Values(ReplaceCase{"CrLf",
                                "[Setting]\r\nCommPort=3\r\n; bench 2\r\n\r\n[MainView]\r\nTop=15\r\n",
                                "[Setting]\r\nCommPort=4\r\n; bench 2\r\n\r\n[MainView]\r\nTop=15\r\n"},
                    ReplaceCase{"LfOnly", "[Setting]\nCommPort=3\n[MainView]\nTop=15\n",
                                "[Setting]\nCommPort=4\n[MainView]\nTop=15\n"},
                    ReplaceCase{"CrLfNoLastLineEnd", "[MainView]\r\nTop=15",
                                "[MainView]\r\nTop=15\r\n\r\n[Setting]\r\nCommPort=4\r\n"},
                    ReplaceCase{"Utf8WithMark", "\xEF\xBB\xBF[Setting]\r\nCommPort=3\r\n",
                                "\xEF\xBB\xBF[Setting]\r\nCommPort=4\r\n"}),
    [](const testing::TestParamInfo<ReplaceCase>& p) { return std::string(p.param.name); });

// ---- A read-only file ----

TEST(ReadOnlySettings, AreReadAndNeverWritten) {
    TempFolder folder;
    const fs::path file = U8(folder.File("DVK3E.INI"));
    const std::string stored = "[Setting]\r\nSerialNoDate=43000\r\nSerialNoIndex=7\r\nCommPort=3\r\n";
    Put(file, stored);
    // The read-only attribute on Windows, no write permission elsewhere.
    fs::permissions(file, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
#ifdef _WIN32
    ASSERT_NE(GetFileAttributesW(file.c_str()) & FILE_ATTRIBUTE_READONLY, 0U);
#endif
    clsCommPort comm;
    ProgramSettings settings;
    settings.LoadSettings(folder.Path(), June11, comm);
    EXPECT_EQ(settings.File().Fault(), SettingsFault::ReadOnly);
    EXPECT_EQ(settings.NotSavedNote(), "设置文件只读，设置不会保存");
    EXPECT_EQ(comm.CommPort, 3);
    EXPECT_EQ(settings.SerialNoIndex(), 1); // another day: the counter restarts in memory
    EXPECT_EQ(Slurp(file), stored);
    fs::permissions(file, fs::perms::owner_write, fs::perm_options::add);
}

// ---- A file another program holds open (Windows only: elsewhere an open
// file never stops another from replacing it) ----

#ifdef _WIN32

// How another program has the file open: its access and what it shares.
struct HolderCase {
    const char* name;
    DWORD access;
    DWORD share;
    SettingsFault faultWhenHeldAtStart; // the program starting while it is held
    bool writtenWhileHeld;              // a write while it is held goes through
};

class HeldFiles : public testing::TestWithParam<HolderCase> {
protected:
    HANDLE Hold(const fs::path& file) const {
        return CreateFileW(file.c_str(), GetParam().access, GetParam().share, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    }
};

TEST_P(HeldFiles, AWriteGoesThroughOrLeavesTheFileWhole) {
    const HolderCase& c = GetParam();
    TempFolder folder;
    const fs::path file = U8(folder.File("DVK3E.INI"));
    const std::string stored =
        "[Setting]\r\nSerialNoDate=43262\r\nSerialNoIndex=7\r\nCommPort=3\r\nBaudRate=9600\r\n";
    Put(file, stored);

    // Held while the program starts.
    {
        const HANDLE other = Hold(file);
        ASSERT_NE(other, INVALID_HANDLE_VALUE);
        clsCommPort comm;
        ProgramSettings settings;
        settings.LoadSettings(folder.Path(), June11, comm);
        EXPECT_EQ(settings.File().Fault(), c.faultWhenHeldAtStart);
        CloseHandle(other);
        EXPECT_EQ(Slurp(file), stored);
    }

    // Opened by the other program once the program runs; closed again.
    clsCommPort comm;
    ProgramSettings settings;
    settings.LoadSettings(folder.Path(), June11, comm);
    ASSERT_EQ(settings.File().Fault(), SettingsFault::None);
    const std::string port5 =
        "[Setting]\r\nSerialNoDate=43262\r\nSerialNoIndex=7\r\nCommPort=5\r\nBaudRate=9600\r\n";
    const std::string port6 =
        "[Setting]\r\nSerialNoDate=43262\r\nSerialNoIndex=7\r\nCommPort=6\r\nBaudRate=9600\r\n";
    const HANDLE other = Hold(file);
    ASSERT_NE(other, INVALID_HANDLE_VALUE);
    settings.File().SetLockWait(std::chrono::milliseconds(50));
    EXPECT_EQ(settings.File().WriteString("Setting", "CommPort", "5"), c.writtenWhileHeld);
    CloseHandle(other);
    EXPECT_EQ(Slurp(file), c.writtenWhileHeld ? port5 : stored);
    EXPECT_TRUE(settings.File().WriteString("Setting", "CommPort", "6"));
    EXPECT_EQ(Slurp(file), port6);
    EXPECT_EQ(Names(U8(folder.Path())), std::set<fs::path>{"DVK3E.INI"});
}

INSTANTIATE_TEST_SUITE_P(
    Holders, HeldFiles,
    testing::Values(
        // An editor that keeps the file to itself: nothing can be read at start.
        HolderCase{"SharesNothing", GENERIC_READ | GENERIC_WRITE, 0, SettingsFault::Unreadable, false},
        // A spreadsheet or editor that lets others read only.
        HolderCase{"SharesReading", GENERIC_READ, FILE_SHARE_READ, SettingsFault::ReadOnly, false},
        // A viewer following the file: it may not be replaced, so it is rewritten in place.
        HolderCase{"SharesReadingAndWriting", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                   SettingsFault::None, true},
        // A viewer that lets it go as well: replaced.
        HolderCase{"SharesEverything", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                   SettingsFault::None, true}),
    [](const testing::TestParamInfo<HolderCase>& p) { return std::string(p.param.name); });

#endif // _WIN32

// ---- Port names ----

struct PortNameCase {
    std::string given;
    std::string opened;
};

class WindowsPortNames : public testing::TestWithParam<PortNameCase> {};

TEST_P(WindowsPortNames, EveryComPortIsOpenedInTheDeviceNamespace) {
    EXPECT_EQ(WindowsDeviceName(GetParam().given), GetParam().opened);
}

INSTANTIATE_TEST_SUITE_P(
    Names, WindowsPortNames,
    testing::Values(PortNameCase{"COM1", "\\\\.\\COM1"}, PortNameCase{"COM9", "\\\\.\\COM9"},
                    PortNameCase{"COM10", "\\\\.\\COM10"}, PortNameCase{"COM11", "\\\\.\\COM11"},
                    PortNameCase{"COM256", "\\\\.\\COM256"}, PortNameCase{"com3", "\\\\.\\com3"},
                    // Already in the device namespace, or no COM port name at all: as they are.
                    PortNameCase{"\\\\.\\COM12", "\\\\.\\COM12"}, PortNameCase{"//./COM12", "//./COM12"},
                    PortNameCase{"COM", "COM"}, PortNameCase{"COM1x", "COM1x"},
                    PortNameCase{"/dev/ttyUSB0", "/dev/ttyUSB0"}, PortNameCase{"", ""}));

TEST(ComNames, AreThePortListsEntries) {
    EXPECT_EQ(ComName(1), "COM1");
    EXPECT_EQ(ComName(11), "COM11");
    EXPECT_EQ(ComName(0), "");
    EXPECT_EQ(ComName(-3), "");
}

// ---- The clock and the per-day counter ----

TEST(SystemClock, GivesTheLocalDateAndTimeTheSystemKeeps) {
    // The C library's local time of the same second: on Windows from the
    // system's time zone as GetLocalTime; read twice around, so that a
    // second that turns in between is taken again (bounded).
    for (int attempt = 0; attempt < 5; ++attempt) {
        const std::time_t before = std::time(nullptr);
        const LocalTime now = SystemLocalTime();
        const std::time_t after = std::time(nullptr);
        if (before != after)
            continue;
        std::tm local{};
#ifdef _WIN32
        ASSERT_EQ(localtime_s(&local, &before), 0);
#else
        ASSERT_NE(localtime_r(&before, &local), nullptr);
#endif
        EXPECT_EQ(now.year, local.tm_year + 1900);
        EXPECT_EQ(now.month, local.tm_mon + 1);
        EXPECT_EQ(now.day, local.tm_mday);
        EXPECT_EQ(now.hour, local.tm_hour);
        EXPECT_EQ(now.minute, local.tm_min);
        EXPECT_EQ(now.second, local.tm_sec);
        return;
    }
    FAIL() << "the second kept turning";
}

#ifdef _WIN32
// Windows counts days from 30 December 1899 itself: the whole part of an
// automation date (SystemTimeToVariantTime).
TEST(DayCountOnWindows, IsTheWholePartOfTheSystemsAutomationDate) {
    std::vector<LocalTime> dates = {{1900, 1, 1},   {1900, 3, 1}, {2000, 2, 29}, {2018, 6, 11},
                                    {2026, 12, 31}, {2027, 1, 1}, {2099, 12, 31}};
    dates.push_back(SystemLocalTime());
    for (const LocalTime& date : dates) {
        SYSTEMTIME system{};
        system.wYear = static_cast<WORD>(date.year);
        system.wMonth = static_cast<WORD>(date.month);
        system.wDay = static_cast<WORD>(date.day);
        system.wHour = static_cast<WORD>(date.hour);
        system.wMinute = static_cast<WORD>(date.minute);
        system.wSecond = static_cast<WORD>(date.second);
        double automation = 0;
        ASSERT_NE(SystemTimeToVariantTime(&system, &automation), 0) << date.year;
        EXPECT_EQ(DayCount(date), static_cast<std::int32_t>(automation)) << date.year << "-" << date.month;
    }
}
#endif

TEST(SerialNumberDay, BelongsToTheDayOfTheStartAcrossMidnight) {
    FakeSerialPort port;
    ProgramRig rig{port};
    rig.folder.Write("DVK3E.INI", "[Setting]\r\nSerialNoDate=43262\r\nSerialNoIndex=7\r\n");
    rig.now = {2018, 6, 11, 23, 59, 59};
    rig.Start();
    EXPECT_EQ(rig.P().Settings().SerialNoIndex(), 7);
    // Past midnight the running program keeps its day; closing writes it as it was.
    rig.now = {2018, 6, 12, 0, 0, 1};
    rig.P().Unload(0, 0);
    EXPECT_EQ(SettingsFile(rig.folder.File("DVK3E.INI")).ReadInt("Setting", "SerialNoDate", -1), 43262);
    EXPECT_EQ(SettingsFile(rig.folder.File("DVK3E.INI")).ReadInt("Setting", "SerialNoIndex", -1), 7);
    // The next start is on the new day: the counter restarts.
    rig.Rebuild();
    rig.Start();
    EXPECT_EQ(rig.P().Settings().SerialNoDate(), "43263");
    EXPECT_EQ(rig.P().Settings().SerialNoIndex(), 1);
    EXPECT_EQ(SettingsFile(rig.folder.File("DVK3E.INI")).ReadInt("Setting", "SerialNoDate", -1), 43263);
    EXPECT_EQ(SettingsFile(rig.folder.File("DVK3E.INI")).ReadInt("Setting", "SerialNoIndex", -1), 1);
}

struct SettingsPlaceCase {
    const char* what;
    SettingsPlaceInputs inputs;
    const char* folder;
};

TEST(SettingsPlace, IsBesideTheExecutableUnlessThatCannotBeWritten) {
#ifdef _WIN32
    GTEST_SKIP() << "on Windows the file stays beside the executable";
#else
    const SettingsPlaceCase cases[] = {
        {"portable: writable folder", {"/opt/dvk3e", false, true, "/x/cfg", "/home/op"}, "/opt/dvk3e"},
        {"a file there wins", {"/opt/dvk3e", true, false, "/x/cfg", "/home/op"}, "/opt/dvk3e"},
        {"installed", {"/usr/bin", false, false, "/x/cfg", "/home/op"}, "/x/cfg/dvk3e"},
        {"installed, no XDG_CONFIG_HOME",
         {"/usr/bin", false, false, "", "/home/op"},
         "/home/op/.config/dvk3e"},
        {"a relative XDG_CONFIG_HOME is ignored",
         {"/usr/bin", false, false, "cfg", "/home/op"},
         "/home/op/.config/dvk3e"},
        {"nowhere else to go", {"/usr/bin", false, false, "", ""}, "/usr/bin"},
        {"a folder named in Chinese",
         {"/usr/bin", false, false, "/home/操作员/配置", ""},
         "/home/操作员/配置/dvk3e"},
    };
    for (const SettingsPlaceCase& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(ChooseSettingsFolder(c.inputs), c.folder);
    }
#endif
}

TEST(SettingsPlace, AWritableFolderIsOneAFileCanBeMadeIn) {
    TempFolder folder;
    EXPECT_TRUE(FolderIsWritable(folder.Path()));
    EXPECT_TRUE(Names(folder.Path()).empty()); // the probe is gone
    EXPECT_FALSE(FolderIsWritable(folder.File("missing")));
    folder.Write("file", "x");
    EXPECT_FALSE(FolderIsWritable(folder.File("file")));
#ifdef __linux__
    EXPECT_FALSE(FolderIsWritable("/proc")); // not even for the superuser
#endif
}

#ifdef __linux__
// An installed program (its folder cannot be written, /proc stands for it)
// keeps its settings in the configuration folder, which it makes.
TEST(SettingsPlace, AnInstalledProgramWritesItsSettingsInTheConfigurationFolder) {
    TempFolder home;
    const char* oldXdg = std::getenv("XDG_CONFIG_HOME");
    const std::string keptXdg = oldXdg != nullptr ? oldXdg : "";
    setenv("XDG_CONFIG_HOME", home.File("cfg").c_str(), 1);
    const std::string folder = SettingsFolderHere("/proc");
    if (oldXdg != nullptr)
        setenv("XDG_CONFIG_HOME", keptXdg.c_str(), 1);
    else
        unsetenv("XDG_CONFIG_HOME");
    ASSERT_EQ(folder, home.File("cfg") + "/dvk3e");
    EXPECT_TRUE(fs::is_directory(folder));

    FakeSerialPort port;
    Platform platform;
    platform.now = [] { return LocalTime{2018, 6, 11, 9, 41, 7}; };
    platform.monotonicMs = [] { return std::int64_t{0}; };
    ProgramOptions options;
    options.executableFolder = "/proc";
    options.settingsFolder = folder;
    Program program(port, platform, options);
    program.Main();
    EXPECT_EQ(program.Settings().File().Path(), folder + "/DVK3E.INI");
    EXPECT_EQ(SettingsFile(folder + "/DVK3E.INI").ReadInt("Setting", "SerialNoDate", -1), 43262);
}
#endif

} // namespace
