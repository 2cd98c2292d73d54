// The settings file: any bytes as DVK3E.INI, read at start as the program
// reads it (which writes the settings back), the window positions written back
// as at close, then read again by a fresh start. Every value the second start
// reads must equal what the first one read: a round trip loses nothing. And no
// byte of the file may crash either. The text layer alone must also give back
// what it read: decoding what it encoded gives the same lines in the same
// encoding.

#include <unistd.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>

#include "link/cls_comm_port.h"
#include "link/platform.h"
#include "settings/ini_text.h"
#include "settings/program_settings.h"
#include "settings/settings_file.h"
#include "settings/settings_values.h"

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

// The window places a start reads: [MainView] and [BigView], each key of them.
constexpr std::array<IntKey, 6> Places{Key::MainViewTop, Key::MainViewLeft, Key::BigViewTop,
                                       Key::BigViewLeft, Key::BigViewWidth, Key::BigViewHeight};
constexpr int PortNames = 11;

// What a start of the program takes from the file: the settings, the window
// places, the port names.
struct Read {
    clsCommPort comm;
    std::string serialNoDate;
    std::int16_t serialNoIndex = 0;
    std::array<std::int64_t, Places.size()> places{};
    std::array<std::string, PortNames> ports{};

    bool operator==(const Read& o) const {
        return comm.CommPort == o.comm.CommPort && comm.Baudrate == o.comm.Baudrate &&
               comm.EchoCancel == o.comm.EchoCancel && serialNoDate == o.serialNoDate &&
               serialNoIndex == o.serialNoIndex && places == o.places && ports == o.ports;
    }
};

Read Start(ProgramSettings& settings) {
    const LocalTime today{2018, 6, 11, 9, 41, 7};
    Read read;
    settings.LoadSettings(Folder(), today, read.comm);
    read.serialNoDate = settings.SerialNoDate();
    read.serialNoIndex = settings.SerialNoIndex();
    const SettingsFile& file = settings.File();
    for (std::size_t at = 0; at < Places.size(); ++at)
        read.places[at] = ReadInt(file, Places[at], -1);
    for (int n = 1; n <= PortNames; ++n)
        read.ports[static_cast<std::size_t>(n - 1)] = ReadText(file, Key::PortDevice(n));
    return read;
}

// The close: the main window where it was. (The settings themselves were
// written back by the start already.)
void Close(ProgramSettings& settings, const Read& read) {
    WriteValues(settings.File(),
                {Value(Key::MainViewTop, read.places[0]), Value(Key::MainViewLeft, read.places[1])});
}

void TextRoundTrip(std::string_view bytes) {
    const IniText first = DecodeIniText(bytes);
    const IniText second = DecodeIniText(EncodeIniText(first));
    Require(second.encoding == first.encoding);
    Require(second.lines == first.lines);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    TextRoundTrip(bytes);

    const std::string path = SettingsFilePath(Folder());
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    ProgramSettings program;
    const Read first = Start(program);
    Require(program.File().Fault() == SettingsFault::None);
    Close(program, first);
    ProgramSettings again;
    const Read second = Start(again);
    Require(second == first);
    return 0;
}
