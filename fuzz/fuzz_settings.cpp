// The settings file: any bytes as DVK3E.INI, read at start as the program
// reads it (which writes it back), the window positions written back as at
// close, then read again by a fresh start. Every value the second start reads
// must equal what the first one read: a round trip loses nothing. And no
// byte of the file may crash either.

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

#include "app/cls_comm_port.h"
#include "app/program_settings.h"
#include "app/settings_file.h"
#include "link/platform.h"

namespace {

void Require(bool condition) {
    if (!condition)
        std::abort();
}

// A folder of our own, in memory where the system has one: the file is
// written many times a second.
const std::string& Folder() {
    static const std::string folder = [] {
        std::string pattern =
            access("/dev/shm", W_OK) == 0 ? "/dev/shm/dvk3e-fuzz-XXXXXX" : "/tmp/dvk3e-fuzz-XXXXXX";
        if (mkdtemp(pattern.data()) == nullptr)
            std::abort();
        return pattern;
    }();
    return folder;
}

// What a start of the program takes from the file.
struct Read {
    clsCommPort comm;
    std::string serialNoDate;
    std::int16_t serialNoIndex = 0;
    std::int64_t mainTop = 0, mainLeft = 0;

    bool operator==(const Read& o) const {
        return comm.CommPort == o.comm.CommPort && comm.Baudrate == o.comm.Baudrate &&
               serialNoDate == o.serialNoDate && serialNoIndex == o.serialNoIndex && mainTop == o.mainTop &&
               mainLeft == o.mainLeft;
    }
};

Read Start(ProgramSettings& settings) {
    const LocalTime today{2018, 6, 11, 9, 41, 7};
    Read read;
    settings.LoadSettings(Folder(), today, read.comm);
    read.serialNoDate = settings.SerialNoDate();
    read.serialNoIndex = settings.SerialNoIndex();
    const SettingsFile& file = settings.File();
    read.mainTop = file.ReadInt("MainView", "Top", 0);
    read.mainLeft = file.ReadInt("MainView", "left", 0);
    return read;
}

// The close: the main window where it was. (The settings themselves were
// written back by the start already.)
void Close(ProgramSettings& settings, const Read& read) {
    const SettingsFile& file = settings.File();
    file.WriteString("MainView", "Top", std::to_string(read.mainTop));
    file.WriteString("MainView", "left", std::to_string(read.mainLeft));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string path = SettingsFilePath(Folder());
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    ProgramSettings program;
    const Read first = Start(program);
    Close(program, first);
    ProgramSettings again;
    const Read second = Start(again);
    Require(second == first);
    return 0;
}
