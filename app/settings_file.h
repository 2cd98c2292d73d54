#pragma once

#include <cstdint>
#include <string>

// The INI settings file, read and written with the rules of the Windows
// private-profile functions: a missing file or key reads as its default,
// section and key names match without regard to case, a write replaces one
// key's value (creating file, section or key as needed) and keeps every other
// line, and a failed write is ignored.
class SettingsFile {
public:
    explicit SettingsFile(std::string path = {}) : m_path(std::move(path)) {}

    const std::string& Path() const { return m_path; }
    void SetPath(std::string path) { m_path = std::move(path); }

    // The leading decimal digits of the stored text (1234.5 reads as 1234).
    // Text that does not begin with a number, a negative number, or one beyond
    // [minValue, maxValue] reads as the default.
    std::int64_t ReadInt(const std::string& section, const std::string& key, std::int64_t defaultValue,
                         std::int64_t minValue = 0, std::int64_t maxValue = INT32_MAX) const;
    // False when the file could not be written; callers ignore it.
    bool WriteString(const std::string& section, const std::string& key, const std::string& value) const;

private:
    std::string m_path;
};
