#include "settings/settings_file.h"

#include <string_view>
#include <vector>

#include "settings/settings_io.h"

namespace {

// Views into the lines: looking a key up copies nothing but the value found.
std::string_view Trim(std::string_view text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos)
        return {};
    const auto last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

bool EqualNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i]))
            return false;
    }
    return true;
}

// "[name]" -> name; nothing for other lines.
bool SectionName(std::string_view line, std::string_view& name) {
    const std::string_view trimmed = Trim(line);
    if (trimmed.size() < 2 || trimmed.front() != '[')
        return false;
    const auto close = trimmed.find(']');
    if (close == std::string_view::npos)
        return false;
    name = Trim(trimmed.substr(1, close - 1));
    return true;
}

// "key=value" -> key and value, blanks around both removed. Comment lines
// (starting with ';') and lines without '=' hold no key.
bool KeyLine(std::string_view line, std::string_view& key, std::string_view& value) {
    const std::string_view trimmed = Trim(line);
    if (trimmed.empty() || trimmed.front() == ';')
        return false;
    const auto eq = trimmed.find('=');
    if (eq == std::string_view::npos)
        return false;
    key = Trim(trimmed.substr(0, eq));
    value = Trim(trimmed.substr(eq + 1));
    return true;
}

// Index of the first section header with that name, or -1.
int FindSection(const std::vector<std::string>& lines, const std::string& section) {
    std::string_view name;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (SectionName(lines[i], name) && EqualNoCase(name, section))
            return static_cast<int>(i);
    }
    return -1;
}

// One past the last line of the section whose header is at `header`.
std::size_t SectionEnd(const std::vector<std::string>& lines, std::size_t header) {
    std::string_view name;
    std::size_t i = header + 1;
    while (i < lines.size() && !SectionName(lines[i], name))
        ++i;
    return i;
}

// The value of a key between two lines of the text.
bool FindKey(const std::vector<std::string>& lines, std::size_t from, std::size_t to, const std::string& key,
             std::string& value) {
    std::string_view k;
    std::string_view v;
    for (std::size_t i = from; i < to; ++i) {
        if (KeyLine(lines[i], k, v) && EqualNoCase(k, key)) {
            value = v;
            return true;
        }
    }
    return false;
}

// Replaces the key's line, or adds it at the end of its section (after the
// section's last line that is not blank), or adds the section at the end.
void SetValue(std::vector<std::string>& lines, const std::string& section, const std::string& key,
              const std::string& value) {
    const std::string entry = key + "=" + value;
    const int header = FindSection(lines, section);
    if (header < 0) {
        if (!lines.empty() && !Trim(lines.back()).empty())
            lines.emplace_back();
        lines.push_back("[" + section + "]");
        lines.push_back(entry);
        return;
    }
    const auto h = static_cast<std::size_t>(header);
    const std::size_t end = SectionEnd(lines, h);
    std::string_view k;
    std::string_view v;
    std::size_t lastContent = h;
    for (std::size_t i = h + 1; i < end; ++i) {
        if (KeyLine(lines[i], k, v) && EqualNoCase(k, key)) {
            lines[i] = entry;
            return;
        }
        if (!Trim(lines[i]).empty())
            lastContent = i;
    }
    lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(lastContent + 1), entry);
}

// The text of a file read whole or in part: a cut-off last line is not taken.
IniText TextOf(const SettingsIo::FileBytes& file) {
    IniText text = DecodeIniText(file.bytes);
    if (file.beyondLimit && !text.endsWithNewline && !text.lines.empty())
        text.lines.pop_back();
    return text;
}

} // namespace

SettingsFile::SettingsFile(std::string path) : m_path(std::move(path)) {
    Read();
}

void SettingsFile::SetPath(std::string path) {
    m_path = std::move(path);
    Read();
}

void SettingsFile::SetText(IniText text) {
    m_text = std::move(text);
    // Where each section's lines are, found once: a start looks up some
    // thirty keys.
    m_sections.clear();
    const std::vector<std::string>& lines = m_text.lines;
    std::string_view name;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (!SectionName(lines[i], name))
            continue;
        if (!m_sections.empty())
            m_sections.back().end = i;
        m_sections.push_back({std::string(name), i + 1, lines.size()});
    }
}

bool SettingsFile::FindValue(const std::string& section, const std::string& key, std::string& value) const {
    // The first section of that name is the one read, as by the system's own reader.
    for (const SectionSpan& span : m_sections) {
        if (EqualNoCase(span.name, section))
            return FindKey(m_text.lines, span.begin, span.end, key, value);
    }
    return false;
}

void SettingsFile::Read() {
    SetText(IniText());
    m_fault = SettingsFault::None;
    if (m_path.empty())
        return;
    const SettingsIo::FileBytes file = SettingsIo::ReadFile(m_path, MaxBytes, m_lockWait);
    switch (file.outcome) {
    case SettingsIo::ReadOutcome::Missing:
        return;
    case SettingsIo::ReadOutcome::Unreadable:
        m_fault = SettingsFault::Unreadable;
        return;
    case SettingsIo::ReadOutcome::Read:
        break;
    }
    SetText(TextOf(file));
    if (file.beyondLimit)
        m_fault = SettingsFault::TooLarge;
    else if (file.readOnly)
        m_fault = SettingsFault::ReadOnly;
}

std::int64_t SettingsFile::ReadInt(const std::string& section, const std::string& key,
                                   std::int64_t defaultValue, std::int64_t minValue,
                                   std::int64_t maxValue) const {
    std::string value;
    if (!FindValue(section, key, value))
        return defaultValue;
    // Leading digits only: "1234.5" is 1234; a sign or any other first
    // character is not a number we take.
    std::int64_t number = 0;
    std::size_t digits = 0;
    for (char c : value) {
        if (c < '0' || c > '9')
            break;
        number = number * 10 + (c - '0');
        ++digits;
        if (number > maxValue)
            return defaultValue;
    }
    if (digits == 0 || number < minValue)
        return defaultValue;
    return number;
}

std::optional<std::string> SettingsFile::ReadString(const std::string& section,
                                                    const std::string& key) const {
    std::string value;
    if (!FindValue(section, key, value))
        return std::nullopt;
    return value;
}

bool SettingsFile::WriteString(const std::string& section, const std::string& key, const std::string& value) {
    return WriteStrings(section, {{key, value}});
}

bool SettingsFile::WriteStrings(const std::string& section, const KeyValues& values) {
    return Update(section, [&values](const SettingsFile&) { return values; });
}

bool SettingsFile::Update(const std::string& section,
                          const std::function<KeyValues(const SettingsFile& now)>& change) {
    if (m_path.empty() || m_fault != SettingsFault::None)
        return false;
    // A link is written through: the file it names is replaced, the link stays.
    const auto file = SettingsIo::LockedFile::Open(SettingsIo::LinkTarget(m_path), m_lockWait);
    if (!file)
        return false;
    // Read again under the lock: another instance may have written since.
    const SettingsIo::FileBytes now = file->Read(MaxBytes);
    if (now.outcome != SettingsIo::ReadOutcome::Read || now.beyondLimit)
        return false;
    IniText text = DecodeIniText(now.bytes);
    IniText before = m_text;
    SetText(text);
    for (const auto& [key, value] : change(*this))
        SetValue(text.lines, section, key, value);
    // A file that already says so is left alone.
    const std::string bytes = EncodeIniText(text);
    if (bytes != now.bytes && !file->Replace(bytes)) {
        SetText(std::move(before));
        return false;
    }
    SetText(std::move(text));
    return true;
}
