#include "settings/program_settings.h"

#include <algorithm>
#include <compare>
#include <cstdlib>

#include "link/cls_comm_port.h"
#include "link/platform.h"
#include "settings/settings_values.h"

namespace {

// Days since 1 March of year 0 of the proleptic Gregorian calendar, shifted to 1970-01-01.
std::int64_t DaysFromCivil(std::int64_t y, int m, int d) {
    y -= m <= 2 ? 1 : 0;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const std::int64_t yoe = y - era * 400;
    const std::int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

// The counter as a pair that orders: the later day first, then the larger index.
struct Counter {
    std::int64_t day = 0;
    std::int64_t index = 1;
    friend auto operator<=>(const Counter&, const Counter&) = default;
};

Counter HeldCounter(const std::string& date, std::int16_t index) {
    return {std::strtoll(date.c_str(), nullptr, 10), index};
}

// The counter the file holds now; a key it lacks reads as the one held.
Counter StoredCounter(const SettingsFile& file, const Counter& held) {
    return {ReadDay(file, Key::SerialNoDate, held.day), ReadInt(file, Key::SerialNoIndex, held.index)};
}

} // namespace

std::int64_t ProductionSerial(std::int64_t day, std::int64_t index) {
    return day * 10000 + index;
}

std::string SettingsFilePath(const std::string& folder) {
    if (folder.empty())
        return "DVK3E.INI";
    const char last = folder.back();
    if (last == '/' || last == '\\')
        return folder + "DVK3E.INI";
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
    const std::int64_t storedDay = ReadDay(m_file, Key::SerialNoDate, today);
    m_serialNoDate = std::to_string(storedDay);
    m_serialNoIndex = static_cast<std::int16_t>(ReadInt(m_file, Key::SerialNoIndex));
    comm.CommPort = static_cast<std::int16_t>(ReadInt(m_file, Key::CommPort));
    comm.Baudrate = static_cast<std::int32_t>(ReadInt(m_file, Key::BaudRate));
    comm.EchoCancel = ReadFlag(m_file, Key::EchoCancel);
    comm.FastPoll = ReadFlag(m_file, Key::FastPoll);
    // Only a day gone by restarts the counter: a stored day after today goes
    // on, since its serials up to the stored index have been given.
    if (storedDay < today) {
        m_serialNoIndex = 1;
        m_serialNoDate = std::to_string(today);
    }
    SaveSettings(comm);
}

ProgramSettings::TakenSerial ProgramSettings::TakeSerialNo(const LocalTime& now) {
    const std::int64_t today = DayCount(now);
    const auto take = [&](Counter counter) {
        if (counter.day < today)
            counter = {today, 1};
        if (counter.index > MaxSerialNoIndex)
            counter = {counter.day + 1, 1};
        const std::int64_t serial = ProductionSerial(counter.day, counter.index);
        const Counter next = counter.index >= MaxSerialNoIndex ? Counter{counter.day + 1, 1}
                                                               : Counter{counter.day, counter.index + 1};
        m_serialNoDate = std::to_string(next.day);
        m_serialNoIndex = static_cast<std::int16_t>(next.index);
        return serial;
    };
    const Counter held = HeldCounter(m_serialNoDate, m_serialNoIndex);
    Counter seen = held;
    TakenSerial taken;
    taken.saved = UpdateValues(m_file, Section::Setting, [&](const SettingsFile& file) {
        seen = std::max(held, StoredCounter(file, held));
        taken.serial = take(seen);
        const Counter next = HeldCounter(m_serialNoDate, m_serialNoIndex);
        return KeyValues{Value(Key::SerialNoDate, next.day), Value(Key::SerialNoIndex, next.index)};
    });
    // The file could not be written: the count goes on in memory.
    if (!taken.saved)
        taken.serial = take(seen);
    return taken;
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
    const Counter held = HeldCounter(m_serialNoDate, m_serialNoIndex);
    UpdateValues(m_file, Section::Setting, [&](const SettingsFile& file) {
        // Another instance may have taken serials since this one read the counter.
        const Counter later = std::max(held, StoredCounter(file, held));
        m_serialNoDate = std::to_string(later.day);
        m_serialNoIndex = static_cast<std::int16_t>(later.index);
        KeyValues values{Value(Key::SerialNoDate, later.day), Value(Key::SerialNoIndex, m_serialNoIndex),
                         Value(Key::CommPort, comm.CommPort), Value(Key::BaudRate, comm.Baudrate)};
        // Written only once it matters, so that a file nobody set it in stays as it was.
        if (comm.EchoCancel || IsStored(file, Key::EchoCancel))
            values.push_back(Value(Key::EchoCancel, comm.EchoCancel));
        if (comm.FastPoll || IsStored(file, Key::FastPoll))
            values.push_back(Value(Key::FastPoll, comm.FastPoll));
        return values;
    });
}
