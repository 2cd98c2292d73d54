/*
 * Turns the typed keys into calls on the settings file, which works with section names, key names,
 * texts and ranged integers. Reads pass the key's default and limits along, so an entry's rules
 * sit in its key alone. Writes take two steps: the Value overloads pair a key with its text, then
 * a list of such pairs goes to the file as the change of one section. The pairs lose their section
 * on the way, so the list is first checked to belong to a single one.
 */
#include "settings/settings_values.h"

#include <cmath>
#include <utility>

namespace {

std::string Text(std::string_view view) {
    return std::string(view);
}

// The name of port number n's key in [Ports]: "COM3" for 3.
std::string PortKeyName(PortKey key) {
    return "COM" + std::to_string(key.number);
}

bool OfOneSection(std::string_view section, const KeyValues& values) {
    for (const KeyValue& value : values) {
        if (value.section != section)
            return false;
    }
    return true;
}

SettingsFile::KeyValues Untyped(const KeyValues& values) {
    SettingsFile::KeyValues untyped;
    untyped.reserve(values.size());
    for (const KeyValue& value : values)
        untyped.emplace_back(value.name, value.text);
    return untyped;
}

} // namespace

std::int64_t ReadInt(const SettingsFile& file, const IntKey& key) {
    return ReadInt(file, key, key.defaultValue);
}

std::int64_t ReadInt(const SettingsFile& file, const IntKey& key, std::int64_t fallback) {
    return file.ReadInt(Text(key.section), Text(key.name), fallback, key.min, key.max);
}

std::int64_t ReadDay(const SettingsFile& file, const DayKey& key, std::int64_t fallback) {
    return file.ReadInt(Text(key.section), Text(key.name), fallback);
}

bool ReadFlag(const SettingsFile& file, const FlagKey& key) {
    // The limits 0 and 1 turn a value such as 2 into the default, so comparing with 1 is enough.
    return file.ReadInt(Text(key.section), Text(key.name), key.defaultValue ? 1 : 0, 0, 1) == 1;
}

std::string ReadText(const SettingsFile& file, const TextKey& key) {
    return file.ReadString(Text(key.section), Text(key.name)).value_or(Text(key.defaultValue));
}

std::string ReadText(const SettingsFile& file, PortKey key) {
    return file.ReadString(Text(Section::Ports), PortKeyName(key)).value_or("");
}

bool IsStored(const SettingsFile& file, const FlagKey& key) {
    return file.ReadString(Text(key.section), Text(key.name)).has_value();
}

bool IsStored(const SettingsFile& file, const IntKey& key) {
    return file.ReadString(Text(key.section), Text(key.name)).has_value();
}

bool IsUnusable(const SettingsFile& file, const IntKey& key) {
    if (!IsStored(file, key))
        return false;
    // A fallback no usable value can be: read back only when the value is unusable.
    const std::int64_t never = key.min > INT64_MIN ? key.min - 1 : key.max + 1;
    // With limits 0 to 1000000 the marker is -1: the text "abc" reads back as -1 and is unusable,
    // while "5" reads as 5. A min of INT64_MIN has no number below it, so the one above max
    // serves.
    return ReadInt(file, key, never) == never;
}

KeyValue Value(const IntKey& key, std::int64_t value) {
    return {key.section, Text(key.name), std::to_string(value)};
}

KeyValue Value(const DayKey& key, std::int64_t day) {
    return {key.section, Text(key.name), std::to_string(day)};
}

KeyValue Value(const FlagKey& key, bool value) {
    return {key.section, Text(key.name), value ? "1" : "0"};
}

KeyValue Value(const TextKey& key, std::string text) {
    return {key.section, Text(key.name), std::move(text)};
}

KeyValue Value(PortKey key, std::string device) {
    return {Section::Ports, PortKeyName(key), std::move(device)};
}

bool WriteValues(SettingsFile& file, const KeyValues& values) {
    if (values.empty())
        return true;
    const std::string_view section = values.front().section;
    if (!OfOneSection(section, values))
        return false;
    return file.WriteStrings(Text(section), Untyped(values));
}

bool UpdateValues(SettingsFile& file, std::string_view section,
                  const std::function<KeyValues(const SettingsFile& now)>& change) {
    bool mixed = false;
    // The list is built from the contents handed in as `now`, so a change can depend on them.
    // Update's own result cannot tell that a list was refused for mixed sections; the flag carries
    // that out of the lambda and makes the result false.
    const bool written = file.Update(Text(section), [&](const SettingsFile& now) {
        const KeyValues values = change(now);
        mixed = !OfOneSection(section, values);
        return mixed ? SettingsFile::KeyValues{} : Untyped(values);
    });
    return written && !mixed;
}

// Takes digits with at most one point, blanks around them dropped: "5." and ".5" pass; "-1",
// "1e3", "1,5" and "." do not. Parsing by hand keeps the point as the decimal sign in every
// locale.
std::optional<double> ParsePlainDecimal(std::string_view text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos)
        return std::nullopt;
    text = text.substr(first, text.find_last_not_of(" \t") - first + 1);
    double whole = 0;
    double fraction = 0;
    double scale = 1;
    bool point = false;
    bool digit = false;
    for (const char c : text) {
        if (c == '.' && !point) {
            point = true;
        } else if (c >= '0' && c <= '9') {
            digit = true;
            if (point) {
                // For "12.25" whole is 12 by now; scale 0.1 adds 0.2, then scale 0.01 adds 0.05.
                scale /= 10;
                fraction += (c - '0') * scale;
            } else {
                whole = whole * 10 + (c - '0');
            }
        } else {
            return std::nullopt;
        }
    }
    // A run of digits too long for a double makes whole infinite, which is refused like text
    // without digits.
    if (!digit || !std::isfinite(whole))
        return std::nullopt;
    return whole + fraction;
}
