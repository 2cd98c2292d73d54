#pragma once

#include <cstdint>
#include <string>

#include "app/settings_file.h"

struct LocalTime;
class clsCommPort;

// The settings folder followed by "DVK3E.INI" (see settings_location.h).
std::string SettingsFilePath(const std::string& folder);

// Days since 30 December 1899 (day 0): 1 January 1900 is day 2, 11 June 2018 is
// day 43262. Month and day outside their calendar ranges are taken as the
// nearest valid ones.
std::int32_t DayCount(const LocalTime& date);

// The "Setting" section of the settings file and the per-day serial-number
// counter: SerialNoDate names the day SerialNoIndex belongs to.
class ProgramSettings {
public:
    // Reads the port number, the baud rate, echo cancelling and the counter,
    // restarts the counter on a new day, and writes everything back at once.
    void LoadSettings(const std::string& settingsFolder, const LocalTime& now, clsCommPort& comm);
    // "SerialNoDate", "SerialNoIndex", "CommPort", "BaudRate", in this order;
    // then "EchoCancel" (0 or 1) when it is set or the file has the key already,
    // and "FastPoll" the same way.
    void SaveSettings(const clsCommPort& comm);

    // What the main window says, once, when the settings file is left as it
    // is (read-only, unreadable or too large); empty when it is written.
    std::string NotSavedNote() const;

    // A transmitter has passed: the counter moves on by one (on a day after
    // SerialNoDate, the new day starts at 1) and is saved at once.
    void AdvanceSerialNo(const LocalTime& now);

    const std::string& SerialNoDate() const { return m_serialNoDate; }
    std::int16_t SerialNoIndex() const { return m_serialNoIndex; }
    SettingsFile& File() { return m_file; }
    const SettingsFile& File() const { return m_file; }

private:
    SettingsFile m_file;
    std::string m_serialNoDate;
    std::int16_t m_serialNoIndex = 1;
};
