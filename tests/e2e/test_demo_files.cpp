// dvk3e --demo run as the operator would, from a copy of the executable in a
// folder of its own, with or without a bench's settings file and records file
// beside it: the demo keeps its settings and records in the user's cache
// folder and leaves every file beside the executable as it was.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <spawn.h>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "records/sqlite_record_store.h"
#include "support/record_samples.h"

namespace fs = std::filesystem;

namespace {

struct Outcome {
    int exitCode = -1;
    std::string output; // stdout and stderr together
};

std::string Bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Every file of a folder with its bytes.
std::map<std::string, std::string> Files(const fs::path& folder) {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::directory_iterator(folder))
        files[entry.path().filename().string()] = Bytes(entry.path());
    return files;
}

class DemoFilesTest : public testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(Bench());
        fs::copy_file(DVK3E_EXECUTABLE, Bench() / "dvk3e", fs::copy_options::overwrite_existing);
    }
    fs::path Bench() const { return fs::path(folder.File("bench")); }
    fs::path Cache() const { return fs::path(folder.File("cache")); }

    // The copy with these arguments, offscreen, with the cache folder given.
    Outcome Start(const std::string& arguments, const std::string& cacheHome) const {
        // Bounded: a run that never ended would end here as a failure.
        const std::string command = "cd '" + Bench().string() + "' && env -u DISPLAY -u WAYLAND_DISPLAY " +
                                    "QT_QPA_PLATFORM=offscreen XDG_CACHE_HOME='" + cacheHome +
                                    "' timeout 60 ./dvk3e " + arguments + " 2>&1";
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

    TempFolder folder;
};

// A demo connects, shows the board's identity and quits (--screenshot): the
// start writes the settings file back, the window's place on closing too.
TEST_F(DemoFilesTest, ADemoRunLeavesTheBenchFilesAsTheyWere) {
    struct Case {
        const char* name;
        bool benchFiles;
    };
    for (const Case& c :
         {Case{"a bench's settings file and records file", true}, Case{"no files yet", false}}) {
        SCOPED_TRACE(c.name);
        fs::remove_all(Cache());
        if (c.benchFiles) {
            // A day gone by: a start of the bench's own restarts its counter in the file.
            std::ofstream(Bench() / "DVK3E.INI", std::ios::binary)
                << "[Setting]\r\nSerialNoDate=46000\r\nSerialNoIndex=7\r\nCommPort=3\r\nBaudRate=19200\r\n"
                   "[Records]\r\nDatabase=host=127.0.0.1 port=9 dbname=records connect_timeout=2\r\n";
            SqliteRecordStore records((Bench() / "DVK3E.db").string());
            ASSERT_TRUE(
                records.OpenRecord(SampleHeader("u1", "AAAA00000000000000000001", "2026-12-16 09:00:00")));
        }
        const auto before = Files(Bench());

        const Outcome run = Start("--demo --screenshot ../shot.png", Cache().string());
        EXPECT_EQ(run.exitCode, 0) << run.output;
        EXPECT_TRUE(fs::exists(folder.File("shot.png"))) << run.output;

        EXPECT_EQ(Files(Bench()), before);
        // The demo's own files, its settings from the defaults: nothing of the bench's came along.
        const fs::path demo = Cache() / "dvk3e" / "demo";
        EXPECT_TRUE(fs::exists(demo / "DVK3E.db"));
        const std::string settings = Bytes(demo / "DVK3E.INI");
        EXPECT_NE(settings.find("CommPort=1"), std::string::npos) << settings;
        EXPECT_EQ(settings.find("Database"), std::string::npos) << settings;
    }
}

TEST_F(DemoFilesTest, WithoutAFolderOfItsOwnTheDemoDoesNotStart) {
    // The cache folder is a file: no demo folder can be made in it.
    std::ofstream(Cache()) << "not a folder";
    std::ofstream(Bench() / "DVK3E.INI", std::ios::binary) << "[Setting]\r\nSerialNoIndex=7\r\n";
    const auto before = Files(Bench());
    const Outcome run = Start("--demo --screenshot ../shot.png", Cache().string());
    EXPECT_EQ(run.exitCode, 1) << run.output;
    EXPECT_NE(run.output.find("dvk3e: --demo: no folder for the demo's settings and records"),
              std::string::npos)
        << run.output;
    EXPECT_EQ(Files(Bench()), before);
}

// Ended by a signal (a kill, the desktop session's end, Ctrl+C), the program
// closes as its window's close does: it ends normally, with the window's
// place saved, rather than dying where it stood (which would leave a
// calibration's record open and the pressure controller at its pressure).
TEST_F(DemoFilesTest, ASignalToEndClosesTheProgramAsItsWindowDoes) {
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(signal);
        const fs::path cache = Cache() / std::to_string(signal);
        const fs::path settings = cache / "dvk3e" / "demo" / "DVK3E.INI";
        const std::string command = "cd '" + Bench().string() +
                                    "' && exec env -u DISPLAY -u WAYLAND_DISPLAY " +
                                    "QT_QPA_PLATFORM=offscreen XDG_CACHE_HOME='" + cache.string() +
                                    "' ./dvk3e --demo --connect >'" + folder.File("run.log") + "' 2>&1";
        const char* arguments[] = {"/bin/sh", "-c", command.c_str(), nullptr};
        pid_t pid = 0;
        ASSERT_EQ(
            posix_spawn(&pid, "/bin/sh", nullptr, nullptr, const_cast<char* const*>(arguments), environ), 0);
        // Bounded waits: for the settings the start writes, then for the end.
        const auto waitFor = [](const std::function<bool()>& condition) {
            const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
            while (!condition()) {
                if (std::chrono::steady_clock::now() > end)
                    return false;
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
            return true;
        };
        int status = 0;
        const auto ended = [&] { return waitpid(pid, &status, WNOHANG) == pid; };
        const bool started = waitFor([&] { return fs::exists(settings); });
        kill(pid, signal);
        const bool endedInTime = waitFor(ended);
        if (!endedInTime) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
        }
        ASSERT_TRUE(started) << Bytes(folder.File("run.log"));
        ASSERT_TRUE(endedInTime) << Bytes(folder.File("run.log"));
        ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
        EXPECT_EQ(WEXITSTATUS(status), 0) << Bytes(folder.File("run.log"));
        const std::string written = Bytes(settings);
        EXPECT_NE(written.find("[MainView]"), std::string::npos) << written;
    }
}

} // namespace
