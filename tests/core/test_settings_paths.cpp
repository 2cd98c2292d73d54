// The settings file where a bench PC keeps it: beside the executable in a
// folder named in Chinese, given with backslashes or slashes; an existing file
// replaced with its line ends kept; a read-only file; a file another program
// holds open. Then the names the serial ports are opened by, the clock the
// serial-number day comes from, and the per-day counter across midnight;
// last, where the settings file and the records file go: beside the
// executable or in the user's XDG folders.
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

#ifndef _WIN32
#include <pwd.h>
#include <unistd.h>

#include <optional>
#include <utility>
#include <vector>
#endif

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

// ---- Where the settings file and the records file go ----

#ifndef _WIN32

// The process's environment for one case, put back afterwards.
class ScopedEnvironment {
public:
    ScopedEnvironment() = default;
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;
    ~ScopedEnvironment() {
        for (auto it = m_kept.rbegin(); it != m_kept.rend(); ++it) {
            if (it->second)
                setenv(it->first.c_str(), it->second->c_str(), 1);
            else
                unsetenv(it->first.c_str());
        }
    }
    // value null: unset.
    void Set(const char* name, const char* value) {
        const char* old = std::getenv(name);
        m_kept.emplace_back(name, old != nullptr ? std::optional<std::string>(old) : std::nullopt);
        if (value != nullptr)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> m_kept;
};

std::string PasswordFileHome() {
    const passwd* user = getpwuid(geteuid());
    return user != nullptr && user->pw_dir != nullptr ? user->pw_dir : "";
}

// A fact of the case; Either runs the case once with it and once without.
enum class Fact { No, Yes, Either };

struct PlaceCase {
    const char* what;
    bool windows;
    std::vector<const char*> beside; // files beside the executable
    Fact writable;                   // the executable's folder can be written
    Fact root;                       // the program runs as the superuser
    const char* xdgConfigHome;       // null: unset
    const char* xdgDataHome;         // null: unset
    const char* home;                // null: unset
    // Expected; "<exe>" is the executable's folder, "<pw>" the password file's home.
    const char* settings;
    const char* records;
};

std::string Expand(std::string text, const std::string& exe) {
    for (const auto& [mark, value] :
         {std::pair<std::string, std::string>{"<exe>", exe}, {"<pw>", PasswordFileHome()}})
        if (const auto at = text.find(mark); at != std::string::npos)
            text.replace(at, mark.size(), value);
    return text;
}

std::vector<bool> Values(Fact fact) {
    return fact == Fact::Either ? std::vector<bool>{false, true} : std::vector<bool>{fact == Fact::Yes};
}

// The files beside the executable and the environment are real (a folder
// and the process's variables, read by FilePlaceFactsHere); whether the folder
// can be written, whether the program runs as root and whether it is Windows
// are set by the case.
TEST(FilePlaces, SettingsAndRecordsGoToTheUsersFoldersUnlessTheExecutablesFolderHoldsThem) {
    constexpr Fact No = Fact::No, Yes = Fact::Yes, Either = Fact::Either;
    const char* const ini = "DVK3E.INI";
    const char* const db = "DVK3E.db";
    const char* const marker = PortableMarkerName;
    const char* const cfg = "/x/cfg";
    const char* const data = "/x/data";
    const char* const home = "/home/op";
    const PlaceCase cases[] = {
        // what, windows, beside, writable, root, XDG_CONFIG_HOME, XDG_DATA_HOME, HOME, -> settings, records
        {"installed", false, {}, Either, Either, cfg, data, home, "/x/cfg/dvk3e", "/x/data/dvk3e"},
        {"installed, XDG unset",
         false,
         {},
         Either,
         Either,
         nullptr,
         nullptr,
         home,
         "/home/op/.config/dvk3e",
         "/home/op/.local/share/dvk3e"},
        {"installed, XDG empty",
         false,
         {},
         Either,
         Either,
         "",
         "",
         home,
         "/home/op/.config/dvk3e",
         "/home/op/.local/share/dvk3e"},
        {"installed, XDG relative",
         false,
         {},
         Either,
         Either,
         "cfg",
         "./data",
         home,
         "/home/op/.config/dvk3e",
         "/home/op/.local/share/dvk3e"},
        {"one XDG set, one not",
         false,
         {},
         Either,
         Either,
         cfg,
         nullptr,
         home,
         "/x/cfg/dvk3e",
         "/home/op/.local/share/dvk3e"},
        {"folders named in Chinese",
         false,
         {},
         No,
         No,
         "/home/操作员/配置",
         "/home/操作员/数据",
         home,
         "/home/操作员/配置/dvk3e",
         "/home/操作员/数据/dvk3e"},
        {"no HOME: the password file's",
         false,
         {},
         No,
         Either,
         nullptr,
         nullptr,
         nullptr,
         "<pw>/.config/dvk3e",
         "<pw>/.local/share/dvk3e"},
        {"a relative HOME: the password file's",
         false,
         {},
         No,
         No,
         nullptr,
         nullptr,
         "op",
         "<pw>/.config/dvk3e",
         "<pw>/.local/share/dvk3e"},
        {"a records file alone there is not used",
         false,
         {db},
         Either,
         Either,
         cfg,
         data,
         home,
         "/x/cfg/dvk3e",
         "/x/data/dvk3e"},
        {"settings there: the operator's folder", false, {ini}, Yes, No, cfg, data, home, "<exe>", "<exe>"},
        {"settings there, the superuser: no new file",
         false,
         {ini},
         Either,
         Yes,
         cfg,
         data,
         home,
         "<exe>",
         "/x/data/dvk3e"},
        {"settings there, folder not writable",
         false,
         {ini},
         No,
         Either,
         nullptr,
         "",
         home,
         "<exe>",
         "/home/op/.local/share/dvk3e"},
        {"settings and records there stay",
         false,
         {ini, db},
         Either,
         Either,
         cfg,
         data,
         home,
         "<exe>",
         "<exe>"},
        {"portable", false, {marker}, Either, Either, cfg, data, home, "<exe>", "<exe>"},
        {"portable with its files",
         false,
         {marker, ini, db},
         Either,
         Either,
         cfg,
         data,
         home,
         "<exe>",
         "<exe>"},
        {"Windows", true, {}, Either, Either, cfg, data, home, "<exe>", "<exe>"},
        {"Windows with settings there", true, {ini}, No, No, cfg, data, home, "<exe>", "<exe>"},
    };
    for (const PlaceCase& c : cases) {
        TempFolder exe;
        for (const char* name : c.beside)
            exe.Write(name, "");
        ScopedEnvironment environment;
        environment.Set("XDG_CONFIG_HOME", c.xdgConfigHome);
        environment.Set("XDG_DATA_HOME", c.xdgDataHome);
        environment.Set("HOME", c.home);
        for (const bool writable : Values(c.writable)) {
            for (const bool root : Values(c.root)) {
                SCOPED_TRACE(std::string(c.what) + (writable ? ", writable" : ", not writable") +
                             (root ? ", root" : ", not root"));
                FilePlaceFacts facts = FilePlaceFactsHere(exe.Path());
                facts.windows = c.windows;
                facts.executableFolderWritable = writable;
                facts.superuser = root;
                const FilePlaces places = ChooseFilePlaces(facts);
                EXPECT_EQ(places.settingsFolder, Expand(c.settings, exe.Path()));
                EXPECT_EQ(places.recordsFolder, Expand(c.records, exe.Path()));
            }
        }
    }
    // With no folder of the user to name at all, the executable's: where it ran before.
    FilePlaceFacts nowhere;
    nowhere.executableFolder = "/usr/bin";
    EXPECT_EQ(ChooseFilePlaces(nowhere).settingsFolder, "/usr/bin");
    EXPECT_EQ(ChooseFilePlaces(nowhere).recordsFolder, "/usr/bin");
}

#endif // _WIN32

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
// keeps its settings in the configuration folder and its records in the data
// folder, which it makes, readable by its owner alone, when it first writes
// them.
TEST(SettingsPlace, AnInstalledProgramWritesItsFilesInTheUsersFolders) {
    TempFolder home;
    ScopedEnvironment environment;
    environment.Set("XDG_CONFIG_HOME", home.File("cfg").c_str());
    environment.Set("XDG_DATA_HOME", home.File("data/share").c_str());
    const FilePlaces places = FilePlacesHere("/proc");
    ASSERT_EQ(places.settingsFolder, home.File("cfg") + "/dvk3e");
    ASSERT_EQ(places.recordsFolder, home.File("data/share") + "/dvk3e");
    EXPECT_FALSE(fs::exists(home.File("cfg"))); // not yet written

    FakeSerialPort port;
    Platform platform;
    platform.now = [] { return LocalTime{2018, 6, 11, 9, 41, 7}; };
    platform.monotonicMs = [] { return std::int64_t{0}; };
    ProgramOptions options;
    options.executableFolder = "/proc";
    options.settingsFolder = places.settingsFolder;
    options.recordsFolder = places.recordsFolder;
    Program program(port, platform, options);
    program.Main();
    EXPECT_EQ(program.Settings().File().Path(), places.settingsFolder + "/DVK3E.INI");
    EXPECT_EQ(SettingsFile(places.settingsFolder + "/DVK3E.INI").ReadInt("Setting", "SerialNoDate", -1),
              43262);
    std::vector<std::string> made = {home.File("cfg"), places.settingsFolder};
    if (program.Records() != nullptr) // the records folder is made when they open
        made.insert(made.end(), {home.File("data"), home.File("data/share"), places.recordsFolder});
    for (const std::string& folder : made) {
        SCOPED_TRACE(folder);
        EXPECT_TRUE(fs::is_directory(folder));
        EXPECT_EQ(fs::status(folder).permissions() & fs::perms::all, fs::perms::owner_all);
    }
    EXPECT_EQ(program.RecordsFolder(), places.recordsFolder);
}
#endif

} // namespace
