/*
 * Loads and stores the settings under "Setting" and keeps a serial-number counter that belongs to
 * one day. LoadSettings gives m_file its path, so it has to run before the other methods read or
 * write there. The port values go into the caller's clsCommPort, while the day and the count stay
 * in the object. The day is held as the decimal text of DayCount, and another day's text restarts
 * the count at 1.
 */
#include "app/program_settings.h"

#include <algorithm>

#include "app/cls_comm_port.h"
#include "link/platform.h"

namespace {

constexpr std::int64_t Int16Max = 32767;

// Days since 1 March of year 0 of the proleptic Gregorian calendar, shifted to 1970-01-01.
std::int64_t DaysFromCivil(std::int64_t y, int m, int d) {
    // January and February count as months of the year before, which puts the leap day at the end
    // of the counted year.
    y -= m <= 2 ? 1 : 0;
    // Division truncates toward zero, so negative years are shifted first: year -1 gives (-1 -
    // 399) / 400 = era -1, not 0.
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const std::int64_t yoe = y - era * 400;
    const std::int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // For 1 January 1970, y is 1969, era 4, yoe 369, doy 306 and doe 135080; 4 * 146097 + 135080 -
    // 719468 = 0.
    return era * 146097 + doe - 719468;
}

} // namespace

std::string SettingsFilePath(const std::string& folder) {
    if (folder.empty())
        return "DVK3E.INI";
    const char last = folder.back();
    if (last == '/' || last == '\\')
        return folder + "DVK3E.INI";
    // Only a folder with backslashes and no slash gets a backslash; a bare name such as "data"
    // gets "/".
    const bool windowsStyle = folder.find('\\') != std::string::npos && folder.find('/') == std::string::npos;
    return folder + (windowsStyle ? "\\" : "/") + "DVK3E.INI";
}

std::int32_t DayCount(const LocalTime& date) {
    const int month = std::clamp(date.month, 1, 12);
    const int day = std::clamp(date.day, 1, 31);
    const std::int64_t days = DaysFromCivil(date.year, month, day) - DaysFromCivil(1899, 12, 30);
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(days, INT32_MIN, INT32_MAX));
}

void ProgramSettings::LoadSettings(const std::string& folder, const LocalTime& now, clsCommPort& comm) {
    m_file.SetPath(SettingsFilePath(folder));
    const std::int32_t today = DayCount(now);
    // Today is the default, so a file without the date keeps its stored index instead of
    // restarting the count.
    const std::int64_t storedDay = m_file.ReadInt("Setting", "SerialNoDate", today);
    m_serialNoDate = std::to_string(storedDay);
    m_serialNoIndex = static_cast<std::int16_t>(m_file.ReadInt("Setting", "SerialNoIndex", 1, 0, Int16Max));
    comm.CommPort = static_cast<std::int16_t>(m_file.ReadInt("Setting", "CommPort", 1, 0, Int16Max));
    comm.Baudrate = static_cast<std::int32_t>(m_file.ReadInt("Setting", "BaudRate", 9600));
    comm.EchoCancel = m_file.ReadInt("Setting", "EchoCancel", 0, 0, 1) == 1;
    comm.FastPoll = m_file.ReadInt("Setting", "FastPoll", 0, 0, 1) == 1;
    // Any difference restarts the count, also a stored day later than today after the clock was
    // set back.
    if (storedDay != today) {
        m_serialNoIndex = 1;
        m_serialNoDate = std::to_string(today);
    }
    SaveSettings(comm);
}

void ProgramSettings::AdvanceSerialNo(const LocalTime& now) {
    const std::string today = std::to_string(DayCount(now));
    if (today != m_serialNoDate) {
        m_serialNoDate = today;
        m_serialNoIndex = 1;
    } else if (m_serialNoIndex < Int16Max) {
        // At 32767 the index stays there for the rest of the day, since one more would not fit its
        // 16 bits.
        ++m_serialNoIndex;
    }
    // A failed write is ignored, as at SaveSettings: the count goes on in memory.
    m_file.WriteStrings(
        "Setting", {{"SerialNoDate", m_serialNoDate}, {"SerialNoIndex", std::to_string(m_serialNoIndex)}});
}

std::string ProgramSettings::NotSavedNote() const {
    switch (m_file.Fault()) {
    case SettingsFault::None:
        return {};
    case SettingsFault::ReadOnly:
        return "设置文件只读，设置不会保存";
    case SettingsFault::Unreadable:
        return "设置文件无法读取，设置不会保存";
    case SettingsFault::TooLarge:
        return "设置文件过大，设置不会保存";
    }
    return {};
}

void ProgramSettings::SaveSettings(const clsCommPort& comm) {
    // A failed write is ignored: the program goes on with the values it holds.
    SettingsFile::KeyValues values{{"SerialNoDate", m_serialNoDate},
                                   {"SerialNoIndex", std::to_string(m_serialNoIndex)},
                                   {"CommPort", std::to_string(comm.CommPort)},
                                   {"BaudRate", std::to_string(comm.Baudrate)}};
    // Written only once it matters, so that a file nobody set it in stays as it was.
    if (comm.EchoCancel || m_file.ReadString("Setting", "EchoCancel"))
        values.emplace_back("EchoCancel", comm.EchoCancel ? "1" : "0");
    if (comm.FastPoll || m_file.ReadString("Setting", "FastPoll"))
        values.emplace_back("FastPoll", comm.FastPoll ? "1" : "0");
    m_file.WriteStrings("Setting", values);
}
