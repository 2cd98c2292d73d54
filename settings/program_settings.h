#pragma once

#include <cstdint>
#include <string>

#include "settings/settings_file.h"

struct LocalTime;
class clsCommPort;

// The settings folder followed by "DVK3E.INI" (see settings_location.h).
std::string SettingsFilePath(const std::string& folder);

// Days since 30 December 1899 (day 0): 1 January 1900 is day 2, 11 June 2018 is
// day 43262. Month and day outside their calendar ranges are taken as the
// nearest valid ones.
std::int32_t DayCount(const LocalTime& date);

// A production serial as the record keeps it: SerialNoDate × 10000 + SerialNoIndex.
std::int64_t ProductionSerial(std::int64_t day, std::int64_t index);

// The "Setting" section of the settings file and the per-day serial-number
// counter: SerialNoDate names the day SerialNoIndex belongs to, and the pair
// is the serial the next transmitter takes.
//
// A serial is never given twice, by this instance or another one in the same
// folder: it is taken by a read-increment-write under the settings file's lock
// (TakeSerialNo), and no write puts back a counter older than the file's. Of
// two counters the later one counts: the later day, on the same day the
// larger index. A stored day after today (the clock went back) is kept, not
// restarted, so that the serials of that day already given are not given again.
class ProgramSettings {
public:
    // The largest SerialNoIndex of a day: beyond it the serial would read as
    // one of the next day's, so the counter moves to the next day at 1 instead.
    static constexpr std::int64_t MaxSerialNoIndex = 9999;

    // Reads the port number, the baud rate, echo cancelling and the counter,
    // restarts the counter when its day is before today, and writes
    // everything back at once.
    void LoadSettings(const std::string& settingsFolder, const LocalTime& now, clsCommPort& comm);
    // "SerialNoDate", "SerialNoIndex", "CommPort", "BaudRate", in this order;
    // then "EchoCancel" (0 or 1) when it is set or the file has the key already,
    // and "FastPoll" the same way. The counter written is the later of the
    // one held and the file's, read under the lock of the write: an instance
    // that closes never takes back serials another one has given since.
    void SaveSettings(const clsCommPort& comm);

    // What the main window says, once, when the settings file is left as it
    // is (read-only, unreadable or too large); empty when it is written.
    std::string NotSavedNote() const;

    // Takes the next production serial for a new record: under the file's
    // lock the counter is read anew, the later of it and the one held is the
    // serial taken (a day before today starts today at 1), and the counter
    // after it is written before the lock goes. `saved` is false when the file
    // could not be written: the serial is then unique in this instance only.
    struct TakenSerial {
        std::int64_t serial = 0;
        bool saved = false;
    };
    TakenSerial TakeSerialNo(const LocalTime& now);

    const std::string& SerialNoDate() const { return m_serialNoDate; }
    std::int16_t SerialNoIndex() const { return m_serialNoIndex; }
    SettingsFile& File() { return m_file; }
    const SettingsFile& File() const { return m_file; }

private:
    SettingsFile m_file;
    std::string m_serialNoDate;
    std::int16_t m_serialNoIndex = 1;
};
