// A settings file the program wrote on Windows reads back byte for byte on
// Linux, and the other way round: the bench PC's DVK3E.INI and a Linux
// machine's are one format.
//
// With DVK3E_INI_EXCHANGE naming a folder both sides can reach, each side
// writes its file into a folder of its own there ("windows" or "linux"), and
// with DVK3E_INI_PEER naming the other side it reads that side's file.
// scripts/test-windows runs this program so on both sides. Run without them,
// it plays both parts in a temporary folder.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "link/cls_comm_port.h"
#include "link/platform.h"
#include "settings/program_settings.h"
#include "settings/settings_file.h"
#include "support/program_rig.h"

namespace fs = std::filesystem;

namespace {

#ifdef _WIN32
constexpr char ThisSide[] = "windows";
#else
constexpr char ThisSide[] = "linux";
#endif

const LocalTime June11{2018, 6, 11, 9, 41, 7};

// What the operator put in by hand before the program first ran: a comment in
// Chinese (UTF-8, no byte-order mark) and a port of another machine.
constexpr char Edited[] = "; 标定台 3 号\r\n[Ports]\r\nCOM1=/dev/ttyUSB0\r\n";

// The file once the program has started, the operator has chosen COM10 at
// 115200 baud with echo cancelling, and both windows have closed.
constexpr char Written[] = "; 标定台 3 号\r\n"
                           "[Ports]\r\n"
                           "COM1=/dev/ttyUSB0\r\n"
                           "\r\n"
                           "[Setting]\r\n"
                           "SerialNoDate=43262\r\n"
                           "SerialNoIndex=1\r\n"
                           "CommPort=10\r\n"
                           "BaudRate=115200\r\n"
                           "EchoCancel=1\r\n"
                           "\r\n"
                           "[BigView]\r\n"
                           "Top=300\r\n"
                           "left=450\r\n"
                           "Width=8000\r\n"
                           "Height=4000\r\n"
                           "\r\n"
                           "[MainView]\r\n"
                           "Top=1500\r\n"
                           "left=2400\r\n";

fs::path U8(const std::string& utf8) {
    return fs::path(std::u8string(utf8.begin(), utf8.end()));
}

std::string Utf8(const fs::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

std::string Slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

// The executable's folder of one side: a user folder named in Chinese.
fs::path SideFolder(const fs::path& exchange, const std::string& side) {
    return exchange / U8(side) / U8("用户 数据");
}

class IniExchange : public testing::Test {
protected:
    IniExchange() {
        if (const char* shared = std::getenv("DVK3E_INI_EXCHANGE"); shared != nullptr && *shared != '\0') {
            exchange = U8(shared);
            if (const char* peer = std::getenv("DVK3E_INI_PEER"))
                other = peer;
        } else {
            exchange = U8(temp.Path());
            other = ThisSide; // alone: this side reads what it wrote itself
        }
    }

    // The program's run on this side, in the order it writes the file.
    static void WriteAsTheProgramDoes(const fs::path& folder) {
        clsCommPort comm;
        ProgramSettings settings;
        settings.LoadSettings(Utf8(folder), June11, comm);
        comm.CommPort = 10;
        comm.Baudrate = 115200;
        comm.EchoCancel = true;
        SettingsFile& file = settings.File();
        // The big value window closes first, then the main window.
        file.WriteString("BigView", "Top", "300");
        file.WriteString("BigView", "left", "450");
        file.WriteString("BigView", "Width", "8000");
        file.WriteString("BigView", "Height", "4000");
        file.WriteString("MainView", "Top", "1500");
        file.WriteString("MainView", "left", "2400");
        settings.SaveSettings(comm);
    }

    // The folder emptied, the operator's file put in, the program run on it.
    static void WriteFromScratch(const fs::path& folder) {
        fs::remove_all(folder);
        fs::create_directories(folder);
        {
            std::ofstream out(folder / "DVK3E.INI", std::ios::binary);
            out << Edited;
        }
        WriteAsTheProgramDoes(folder);
    }

    TempFolder temp;
    fs::path exchange;
    std::string other;
};

TEST_F(IniExchange, EverySideWritesTheSameBytes) {
    const fs::path folder = SideFolder(exchange, ThisSide);
    WriteFromScratch(folder);
    EXPECT_EQ(Slurp(folder / "DVK3E.INI"), Written);
}

TEST_F(IniExchange, TheOtherSidesFileReadsBackByteForByte) {
    if (other.empty())
        GTEST_SKIP() << "DVK3E_INI_PEER names no other side";
    if (exchange == U8(temp.Path()))
        WriteFromScratch(SideFolder(exchange, ThisSide));
    const fs::path folder = SideFolder(exchange, other);
    const fs::path file = folder / "DVK3E.INI";
    ASSERT_TRUE(fs::exists(file)) << Utf8(file);
    const std::string theirs = Slurp(file);

    // A start on the same day reads every value and writes the file back as it was.
    clsCommPort comm;
    ProgramSettings settings;
    settings.LoadSettings(Utf8(folder), June11, comm);
    EXPECT_EQ(settings.File().Fault(), SettingsFault::None);
    EXPECT_EQ(comm.CommPort, 10);
    EXPECT_EQ(comm.Baudrate, 115200);
    EXPECT_TRUE(comm.EchoCancel);
    EXPECT_EQ(settings.SerialNoDate(), "43262");
    EXPECT_EQ(settings.SerialNoIndex(), 1);
    EXPECT_EQ(settings.File().ReadInt("MainView", "Top", 0), 1500);
    EXPECT_EQ(settings.File().ReadInt("BigView", "Height", 0), 4000);
    EXPECT_EQ(settings.File().ReadString("Ports", "COM1"), "/dev/ttyUSB0");
    EXPECT_EQ(Slurp(file), theirs);

    // Closing with nothing changed keeps every byte too.
    settings.File().WriteString("MainView", "Top", "1500");
    settings.File().WriteString("MainView", "left", "2400");
    settings.SaveSettings(comm);
    EXPECT_EQ(Slurp(file), theirs);
    EXPECT_EQ(theirs, Written);
}

} // namespace
