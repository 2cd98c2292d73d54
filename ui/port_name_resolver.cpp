/*
 * Resolve tries its sources in order and returns the first that gives a name: an override, then
 * outside Windows the settings file, then a name computed from the number. The file is read afresh
 * on each call that reaches it, so an edit counts at the next Resolve. ReadPortsEntry walks string
 * views over one buffer and copies out just the value it returns.
 */
#include "ui/port_name_resolver.h"

#include <algorithm>
#include <fstream>
#include <string_view>

namespace {

// A settings file is a few hundred bytes; anything past this is not ours to read.
constexpr std::size_t MaxSettingsBytes = 1 << 20;

std::string_view Trim(std::string_view text) {
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!text.empty() && blank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && blank(text.back()))
        text.remove_suffix(1);
    return text;
}

bool SameName(std::string_view a, std::string_view b) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) { return lower(x) == lower(y); });
}

} // namespace

void PortNameResolver::SetOverride(int number, const std::string& device) {
    if (device.empty())
        m_overrides.erase(number);
    else
        m_overrides[number] = device;
}

std::string PortNameResolver::Resolve(int number) const {
    // Tested before the overrides, so one stored under 0 or a negative number is not returned.
    if (number < 1)
        return {};
    if (const auto it = m_overrides.find(number); it != m_overrides.end())
        return it->second;
#ifdef _WIN32
    return "COM" + std::to_string(number);
#else
    if (!m_settingsFile.empty()) {
        std::string entry = ReadPortsEntry(m_settingsFile, number);
        // An entry with an empty value counts as none: "COM3=" falls through to /dev/ttyS2.
        if (!entry.empty())
            return entry;
    }
    return "/dev/ttyS" + std::to_string(number - 1);
#endif
}

std::string PortNameResolver::ReadPortsEntry(const std::string& path, int number) {
    std::ifstream file(path, std::ios::binary);
    if (!file)
        return {};
    std::string text(MaxSettingsBytes, '\0');
    file.read(text.data(), static_cast<std::streamsize>(text.size()));
    // Cut to what was read, so a short file leaves no zero bytes to parse; of a longer one only
    // the first MaxSettingsBytes count.
    text.resize(static_cast<std::size_t>(file.gcount()));
    std::string_view rest = text;
    if (rest.starts_with("\xEF\xBB\xBF"))
        rest.remove_prefix(3);

    const std::string key = "COM" + std::to_string(number);
    bool inPorts = false;
    while (!rest.empty()) {
        const std::size_t end = rest.find('\n');
        const std::string_view line = Trim(rest.substr(0, end));
        // A last line without a newline is still parsed: find gives npos, substr takes all that is
        // left, and the empty rest ends the loop.
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        if (line.empty() || line.front() == ';')
            continue;
        if (line.front() == '[') {
            const std::size_t close = line.find(']');
            // Every header sets the flag anew, so the next section ends [Ports]; a header without
            // a closing bracket ends it too.
            inPorts = close != std::string_view::npos && SameName(Trim(line.substr(1, close - 1)), "Ports");
            continue;
        }
        const std::size_t equals = line.find('=');
        if (!inPorts || equals == std::string_view::npos || !SameName(Trim(line.substr(0, equals)), key))
            continue;
        std::string_view value = Trim(line.substr(equals + 1));
        // The size test keeps a lone quote from being taken as both the opening and the closing
        // one.
        if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
            value.back() == value.front())
            value = value.substr(1, value.size() - 2);
        return std::string(value);
    }
    return {};
}
