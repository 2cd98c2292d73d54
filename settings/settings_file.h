#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "settings/ini_text.h"

// Why a settings file is left as it is.
enum class SettingsFault {
    None,       // read (or missing), and written as the program goes
    ReadOnly,   // read, but it may not be written
    Unreadable, // something is there that could not be read (no permission,
                // a FIFO, a device, a folder): the program runs on defaults
    TooLarge,   // larger than MaxBytes: its first MaxBytes are used
};

// The INI settings file, read and written with the rules of the Windows
// private-profile functions: a missing file or key reads as its default,
// section and key names match without regard to case, a write replaces one
// key's value (creating file, section or key as needed) and keeps every other
// line, and a failed write is reported and changes nothing.
//
// The file is read once, when the path is set, into one parsed copy that every
// reader uses (the settings, the window positions, the port names); each write
// reads the file anew under its lock, changes the one key and refreshes the
// copy, so that what another instance wrote meanwhile is kept.
//
// Only a regular file is read, and at most MaxBytes of it. A file that is
// read-only, could not be read, or is larger than MaxBytes (its first MaxBytes
// are used, up to the last whole line) is never written: Fault() says why.
class SettingsFile {
public:
    // A settings file is a few hundred bytes; anything past this is not ours to read.
    static constexpr std::size_t MaxBytes = std::size_t{1} << 20;
    static constexpr std::chrono::milliseconds DefaultLockWait{3000};

    explicit SettingsFile(std::string path = {});

    const std::string& Path() const { return m_path; }
    // Reads the file at the new path.
    void SetPath(std::string path);
    SettingsFault Fault() const { return m_fault; }
    // How long a write waits for another instance's lock before it fails.
    void SetLockWait(std::chrono::milliseconds wait) { m_lockWait = wait; }

    // The leading decimal digits of the stored text (1234.5 reads as 1234).
    // Text that does not begin with a number, a negative number, or one beyond
    // [minValue, maxValue] reads as the default.
    std::int64_t ReadInt(const std::string& section, const std::string& key, std::int64_t defaultValue,
                         std::int64_t minValue = 0, std::int64_t maxValue = INT32_MAX) const;
    // The stored text with the blanks around it dropped; nothing when the key is missing.
    std::optional<std::string> ReadString(const std::string& section, const std::string& key) const;
    // False when the file could not be written (it is then as it was).
    bool WriteString(const std::string& section, const std::string& key, const std::string& value);
    // Several keys of one section in one rewrite of the file, in the given
    // order: all of them are written, or (false) none.
    using KeyValues = std::vector<std::pair<std::string, std::string>>;
    bool WriteStrings(const std::string& section, const KeyValues& values);
    // A read-modify-write under one hold of the lock: the file is read anew,
    // this copy refreshed from it, and `change` (reading this copy) names the
    // keys of `section` to write. Another instance cannot write between the
    // read and the write. False, with `change` not called, when the file may
    // not be written or the lock was not had; false after it when the write failed.
    bool Update(const std::string& section, const std::function<KeyValues(const SettingsFile& now)>& change);

private:
    // The lines of one section: its header is the line before begin.
    struct SectionSpan {
        std::string name;
        std::size_t begin;
        std::size_t end;
    };

    void Read();
    void SetText(IniText text);
    bool FindValue(const std::string& section, const std::string& key, std::string& value) const;

    std::string m_path;
    IniText m_text;
    std::vector<SectionSpan> m_sections;
    SettingsFault m_fault = SettingsFault::None;
    std::chrono::milliseconds m_lockWait = DefaultLockWait;
};
