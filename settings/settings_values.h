#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "settings/settings_file.h"
#include "settings/settings_keys.h"

// Typed reading and writing of the entries named in settings_keys.h: every
// reader and writer of the program goes through these, so that no other code
// spells a section or a key.

// The key's value, or its default when the key is missing or unusable.
std::int64_t ReadInt(const SettingsFile& file, const IntKey& key);
// The same with another value in the default's place (the value held, when the
// file lacks the key).
std::int64_t ReadInt(const SettingsFile& file, const IntKey& key, std::int64_t fallback);
std::int64_t ReadDay(const SettingsFile& file, const DayKey& key, std::int64_t fallback);
bool ReadFlag(const SettingsFile& file, const FlagKey& key);
std::string ReadText(const SettingsFile& file, const TextKey& key);
// The stored text; empty when there is none.
std::string ReadText(const SettingsFile& file, PortKey key);

// Whether the file has the key at all, whatever its value.
bool IsStored(const SettingsFile& file, const FlagKey& key);
bool IsStored(const SettingsFile& file, const IntKey& key);
// Whether the file has the key with a value that reads as the default
// because it cannot be used (not a number, negative, outside the range).
bool IsUnusable(const SettingsFile& file, const IntKey& key);

// One entry to write: its section, its key's name and the text.
struct KeyValue {
    std::string_view section;
    std::string name;
    std::string text;
};
KeyValue Value(const IntKey& key, std::int64_t value);
KeyValue Value(const DayKey& key, std::int64_t day);
KeyValue Value(const FlagKey& key, bool value);
KeyValue Value(const TextKey& key, std::string text);
KeyValue Value(PortKey key, std::string device);
using KeyValues = std::vector<KeyValue>;

// The entries of one section, in one rewrite of the file and in the given
// order: all of them are written, or (false) none. Entries of more than one
// section are not written (false).
bool WriteValues(SettingsFile& file, const KeyValues& values);
// SettingsFile::Update for the entries of `section` that `change` returns.
// False, with nothing written, when one of them is of another section.
bool UpdateValues(SettingsFile& file, std::string_view section,
                  const std::function<KeyValues(const SettingsFile& now)>& change);

// A plain decimal number: digits with at most one decimal point, blanks
// around allowed, no sign and no exponent; nothing for anything else (the
// check's points and tolerance, the controller's full scale and band).
std::optional<double> ParsePlainDecimal(std::string_view text);
