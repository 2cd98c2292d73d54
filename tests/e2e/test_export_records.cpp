// dvk3e --export-records run as the operator would, with no display: a copy
// of the executable in a portable folder of its own, its settings file and
// records file beside it; and once an installed program's, its records in the
// user's data folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>

#include "records/postgres_record_store.h"
#include "records/sqlite_record_store.h"
#include "support/postgres_server.h"
#include "support/record_samples.h"

namespace fs = std::filesystem;

namespace {

struct Outcome {
    int exitCode = -1;
    std::string output; // stdout and stderr together
};

class ExportRecordsTest : public testing::Test {
protected:
    void SetUp() override {
        fs::copy_file(DVK3E_EXECUTABLE, Exe(), fs::copy_options::overwrite_existing);
        std::ofstream(folder.File("DVK3E.portable")).flush();
    }
    std::string Exe() const { return folder.File("dvk3e"); }

    // The executable with these arguments, without any display or platform
    // setting, with a home folder of its own.
    Outcome Start(const std::string& arguments) const {
        // Bounded: an export that blocked (on a pipe) would end here as a failure.
        const std::string command = "cd '" + folder.File("") + "' && env -u DISPLAY -u WAYLAND_DISPLAY -u " +
                                    "QT_QPA_PLATFORM -u XDG_CONFIG_HOME -u XDG_DATA_HOME HOME='" +
                                    home.File("") + "' timeout 60 '" + Exe() + "' " + arguments + " 2>&1";
        Outcome run;
        FILE* pipe = popen(command.c_str(), "r");
        if (pipe == nullptr)
            return run;
        std::array<char, 512> buffer{};
        while (std::fgets(buffer.data(), static_cast<int>(buffer.size()), pipe) != nullptr)
            run.output += buffer.data();
        const int status = pclose(pipe);
        run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return run;
    }
    void WriteSettings(const std::string& text) const { std::ofstream(folder.File("DVK3E.INI")) << text; }
    void AddRecords() const { AddRecords(folder.File("DVK3E.db")); }
    void AddRecords(const std::string& file) const {
        SqliteRecordStore store(file);
        ASSERT_TRUE(store.OpenRecord(SampleHeader("u1", "AAAA00000000000000000001", "2026-12-16 09:00:00")));
        ASSERT_TRUE(store.AppendAttempt("u1", SampleAttempt(1, CalibrationStep::Otp, AttemptOutcome::Done)));
        ASSERT_TRUE(store.CloseRecord("u1", RecordResult::Passed,
                                      {"2026-12-16T01:10:00.000Z", "2026-12-16 09:10:00"}));
        ASSERT_TRUE(store.OpenRecord(SampleHeader("u2", "BBBB00000000000000000002", "2026-12-17 09:00:00")));
    }
    std::vector<std::vector<std::string>> Csv(const std::string& name) const {
        std::ifstream in(folder.File(name), std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        const std::string bytes = text.str();
        EXPECT_EQ(bytes.substr(0, 3), "\xEF\xBB\xBF");
        return ParseCsv(bytes.size() >= 3 ? bytes.substr(3) : bytes);
    }

    TempFolder folder;
    TempFolder home;
};

TEST_F(ExportRecordsTest, WritesEveryRecordOrThoseSinceADay) {
    AddRecords();
    const Outcome all = Start("--export-records out.csv");
    EXPECT_EQ(all.exitCode, 0) << all.output;
    EXPECT_NE(all.output.find("out.csv"), std::string::npos) << all.output;
    const auto rows = Csv("out.csv");
    ASSERT_EQ(rows.size(), 3u);
    const auto& header = rows[0];
    const auto column = [&](const char* name) {
        return static_cast<std::size_t>(std::find(header.begin(), header.end(), name) - header.begin());
    };
    ASSERT_LT(column("device_id"), header.size());
    ASSERT_LT(column("result"), header.size());
    EXPECT_EQ(rows[1][column("device_id")], "AAAA00000000000000000001");
    EXPECT_EQ(rows[1][column("result")], "passed");
    EXPECT_EQ(rows[2][column("result")], "open");

    const Outcome since = Start("--export-records=late.csv --since 2026-12-17");
    EXPECT_EQ(since.exitCode, 0) << since.output;
    const auto late = Csv("late.csv");
    ASSERT_EQ(late.size(), 2u);
    EXPECT_EQ(late[1][column("device_id")], "BBBB00000000000000000002");
}

TEST_F(ExportRecordsTest, OutsideAPortableFolderTheRecordsAreReadFromTheUsersDataFolder) {
    fs::remove(folder.File("DVK3E.portable"));
    const std::string data = home.File(".local/share/dvk3e");
    fs::create_directories(data);
    AddRecords(data + "/DVK3E.db");
    const Outcome run = Start("--export-records out.csv");
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_EQ(Csv("out.csv").size(), 3U);
    // Nothing is made beside the executable, nor a settings folder by an export.
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder.File("")))
        names.insert(entry.path().filename().string());
    EXPECT_EQ(names, (std::set<std::string>{"dvk3e", "out.csv"}));
    EXPECT_FALSE(fs::exists(home.File(".config")));
}

TEST_F(ExportRecordsTest, RefusesWithOneLineAndItsExitCode) {
    struct Case {
        const char* description;
        const char* settings;
        bool records;
        const char* arguments;
        int exitCode;
    };
    const Case cases[] = {
        {"no file name", "", true, "--export-records", 2},
        {"since not a date", "", true, "--export-records out.csv --since 2026-02-30", 2},
        {"since missing its date", "", true, "--export-records out.csv --since", 2},
        {"another option beside it", "", true, "--export-records out.csv --demo", 2},
        {"records off", "[Records]\nEnabled=0\n", true, "--export-records out.csv", 3},
        {"no records file yet", "", false, "--export-records out.csv", 3},
        {"a password in the setting", "[Records]\nDatabase=postgresql://u:secret@host/db\n", false,
         "--export-records out.csv", 3},
        {"a file that cannot be written", "", true, "--export-records no-such-folder/out.csv", 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.description);
        fs::remove(folder.File("DVK3E.db"));
        fs::remove(folder.File("out.csv"));
        WriteSettings(c.settings);
        if (c.records)
            AddRecords();
        const Outcome run = Start(c.arguments);
        EXPECT_EQ(run.exitCode, c.exitCode) << run.output;
        // One line, naming the program.
        EXPECT_EQ(run.output.rfind("dvk3e: ", 0), 0u) << run.output;
        EXPECT_EQ(std::count(run.output.begin(), run.output.end(), '\n'), 1) << run.output;
        EXPECT_EQ(run.output.find("secret"), std::string::npos) << run.output;
        EXPECT_FALSE(fs::exists(folder.File("out.csv")));
    }
}

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST_F(ExportRecordsTest, NeverWritesOverTheProgramsFilesOrIntoWhatIsNoFile) {
    WriteSettings("[Setting]\r\nSerialNoIndex=7\r\n");
    AddRecords();
    fs::create_hard_link(folder.File("DVK3E.INI"), folder.File("settings.csv"));
    fs::create_symlink(folder.File("DVK3E.db"), folder.File("records.csv"));
    fs::create_directory(folder.File("folder.csv"));
    ASSERT_EQ(mkfifo(folder.File("pipe.csv").c_str(), 0600), 0);
    const std::string settings = ReadAll(folder.File("DVK3E.INI"));
    const std::string records = ReadAll(folder.File("DVK3E.db"));
    for (const char* target : {"DVK3E.db", "DVK3E.INI", "./DVK3E.db-wal", "settings.csv", "records.csv",
                               "folder.csv", "pipe.csv"}) {
        SCOPED_TRACE(target);
        const Outcome run = Start(std::string("--export-records ") + target);
        EXPECT_EQ(run.exitCode, 2) << run.output;
        EXPECT_EQ(std::count(run.output.begin(), run.output.end(), '\n'), 1) << run.output;
        EXPECT_EQ(ReadAll(folder.File("DVK3E.INI")), settings);
        EXPECT_EQ(ReadAll(folder.File("DVK3E.db")), records);
    }
    EXPECT_TRUE(fs::is_fifo(folder.File("pipe.csv")));
    // Nothing left beside them.
    for (const auto& entry : fs::directory_iterator(folder.File("")))
        EXPECT_EQ(entry.path().string().find(".tmp"), std::string::npos) << entry.path();
}

TEST_F(ExportRecordsTest, ALineDatabaseOutOfReachIsSaidAndLocalWritesTheBenchsOwn) {
    // A server whose socket folder is not there: refused at once.
    WriteSettings("[Records]\r\nDatabase=host=" + folder.File("no-server") +
                  " dbname=records user=bench\r\n");
    AddRecords();
    std::ofstream(folder.File("out.csv")) << "kept";
    const Outcome refused = Start("--export-records out.csv");
    EXPECT_EQ(refused.exitCode, 3) << refused.output;
    EXPECT_NE(refused.output.find("--local"), std::string::npos) << refused.output;
    EXPECT_EQ(ReadAll(folder.File("out.csv")), "kept");

    const Outcome local = Start("--export-records out.csv --local");
    EXPECT_EQ(local.exitCode, 0) << local.output;
    const auto rows = Csv("out.csv");
    ASSERT_EQ(rows.size(), 3U);
}

TEST_F(ExportRecordsTest, WithALineDatabaseTheLinesRecordsAreWrittenAndLocalTheBenchsOwn) {
    PostgresServer server;
    ASSERT_TRUE(server.Start()) << server.Error();
    {
        // Another bench's record, on the server only.
        PostgresRecordStore line(server.ConnectionString());
        ASSERT_TRUE(line.OpenRecord(SampleHeader("other", "CCCC00000000000000000003", "2026-12-17 10:00:00")))
            << line.LastError();
    }
    WriteSettings("[Records]\r\nDatabase=" + server.ConnectionString() + "\r\n");
    AddRecords(); // this bench's, in its own file only
    struct Case {
        const char* arguments;
        std::vector<std::string> devices;
    };
    const Case cases[] = {
        {"--export-records out.csv", {"CCCC00000000000000000003"}},
        {"--export-records out.csv --local", {"AAAA00000000000000000001", "BBBB00000000000000000002"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments);
        const Outcome run = Start(c.arguments);
        EXPECT_EQ(run.exitCode, 0) << run.output;
        const auto rows = Csv("out.csv");
        ASSERT_FALSE(rows.empty());
        const auto column = static_cast<std::size_t>(std::find(rows[0].begin(), rows[0].end(), "device_id") -
                                                     rows[0].begin());
        std::vector<std::string> devices;
        for (std::size_t r = 1; r < rows.size(); ++r)
            devices.push_back(rows[r].at(column));
        EXPECT_EQ(devices, c.devices);
    }
}

} // namespace
