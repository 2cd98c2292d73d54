/*
 * Reads and changes single keys of an INI file. Nothing is cached: each ReadInt and WriteString
 * call reads the whole file again, so edits made outside the program between calls are seen.
 * Lookups go from the section header to the next header and stop at the first matching key.
 * WriteString changes the lines in memory, writes them to a temporary file and renames that over
 * the old one. Two writers at once are not kept apart, and the later rename wins.
 */
#include "app/settings_file.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

namespace {

// The lines are held without their endings; the one `newline` is put after each of them when the
// file is written.
struct FileLines {
    std::vector<std::string> lines;
    std::string newline = "\r\n";
};

std::string Trim(const std::string& text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string::npos)
        return {};
    const auto last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

// Only A to Z are folded, so the result does not depend on the locale; other bytes, such as those
// of UTF-8 text, must be equal.
bool EqualNoCase(const std::string& a, const std::string& b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i]))
            return false;
    }
    return true;
}

// A missing or unreadable file has no lines. A file that uses LF alone keeps
// doing so; new files get CR LF as the Windows functions write them.
FileLines ReadLines(const std::string& path) {
    FileLines file;
    // Binary mode keeps CR LF from being turned into LF on Windows, which would hide the ending
    // the file uses.
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return file;
    std::ostringstream content;
    content << in.rdbuf();
    const std::string text = content.str();
    const auto lf = text.find('\n');
    // The first line break decides for the whole file, so mixed endings become uniform at the next
    // write. Testing lf == 0 first keeps the index from going below zero.
    if (lf != std::string::npos && (lf == 0 || text[lf - 1] != '\r'))
        file.newline = "\n";
    std::size_t start = 0;
    while (start < text.size()) {
        auto end = text.find('\n', start);
        // The last line may lack a line break: "a\nb" and "a\nb\n" both give the two lines a and
        // b.
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        file.lines.push_back(std::move(line));
        start = end + 1;
    }
    return file;
}

// "[name]" -> name; nothing for other lines.
bool SectionName(const std::string& line, std::string& name) {
    const std::string trimmed = Trim(line);
    if (trimmed.size() < 2 || trimmed.front() != '[')
        return false;
    const auto close = trimmed.find(']');
    if (close == std::string::npos)
        return false;
    // Text after the first "]" is ignored, so "[Trend] x" still names Trend.
    name = Trim(trimmed.substr(1, close - 1));
    return true;
}

// "key=value" -> key and value, blanks around both removed. Comment lines
// (starting with ';') and lines without '=' hold no key.
bool KeyLine(const std::string& line, std::string& key, std::string& value) {
    const std::string trimmed = Trim(line);
    if (trimmed.empty() || trimmed.front() == ';')
        return false;
    // The first "=" splits the line, so "a=b=c" has the key "a" and the value "b=c".
    const auto eq = trimmed.find('=');
    if (eq == std::string::npos)
        return false;
    key = Trim(trimmed.substr(0, eq));
    value = Trim(trimmed.substr(eq + 1));
    return true;
}

// Index of the first section header with that name, or -1.
int FindSection(const std::vector<std::string>& lines, const std::string& section) {
    std::string name;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (SectionName(lines[i], name) && EqualNoCase(name, section))
            return static_cast<int>(i);
    }
    return -1;
}

// One past the last line of the section whose header is at `header`.
std::size_t SectionEnd(const std::vector<std::string>& lines, std::size_t header) {
    std::string name;
    std::size_t i = header + 1;
    while (i < lines.size() && !SectionName(lines[i], name))
        ++i;
    return i;
}

// Only the first section of that name is searched, even when the file repeats it. `value` is left
// untouched when false is returned.
bool FindValue(const std::vector<std::string>& lines, const std::string& section, const std::string& key,
               std::string& value) {
    const int header = FindSection(lines, section);
    if (header < 0)
        return false;
    const auto h = static_cast<std::size_t>(header);
    std::string k;
    std::string v;
    for (std::size_t i = h + 1; i < SectionEnd(lines, h); ++i) {
        if (KeyLine(lines[i], k, v) && EqualNoCase(k, key)) {
            value = v;
            return true;
        }
    }
    return false;
}

} // namespace

std::int64_t SettingsFile::ReadInt(const std::string& section, const std::string& key,
                                   std::int64_t defaultValue, std::int64_t minValue,
                                   std::int64_t maxValue) const {
    std::string value;
    if (!FindValue(ReadLines(m_path).lines, section, key, value))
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
        // Tested after each digit, so a long row of digits ends here before it can overflow under
        // the default limit. With a maximum of 32767, "40000" passes 4000 and is given up at
        // 40000.
        if (number > maxValue)
            return defaultValue;
    }
    // No digits at all, as in an empty value or "-5", gives the default, which is returned without
    // a range check.
    if (digits == 0 || number < minValue)
        return defaultValue;
    return number;
}

bool SettingsFile::WriteString(const std::string& section, const std::string& key,
                               const std::string& value) const {
    if (m_path.empty())
        return false;
    FileLines file = ReadLines(m_path);
    auto& lines = file.lines;
    const std::string entry = key + "=" + value;

    const int header = FindSection(lines, section);
    if (header < 0) {
        // A blank line sets the new section off from the text above, unless one is there already.
        if (!lines.empty() && !Trim(lines.back()).empty())
            lines.emplace_back();
        lines.push_back("[" + section + "]");
        lines.push_back(entry);
    } else {
        const auto h = static_cast<std::size_t>(header);
        const std::size_t end = SectionEnd(lines, h);
        std::string k;
        std::string v;
        bool replaced = false;
        // A new key goes after the last line with content, so the blank lines before the next
        // section stay below it. With the header at 0, keys at 1 and 2 and a blank at 3, it is
        // inserted at 3.
        std::size_t lastContent = h;
        for (std::size_t i = h + 1; i < end && !replaced; ++i) {
            if (KeyLine(lines[i], k, v) && EqualNoCase(k, key)) {
                // The whole line is replaced, so the key takes the caller's spelling and any
                // indentation goes.
                lines[i] = entry;
                replaced = true;
            } else if (!Trim(lines[i]).empty()) {
                lastContent = i;
            }
        }
        if (!replaced)
            lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(lastContent + 1), entry);
    }

    // Written beside the file and moved over it, so a failed write leaves the
    // old file whole.
    const std::string temp = m_path + ".tmp";
    {
        // The enclosing block closes the stream before the rename, which Windows can refuse for a
        // file still open.
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        if (!out)
            return false;
        for (const auto& line : lines)
            out << line << file.newline;
        out.flush();
        // Flushed before this test, so that an error such as a full disk shows up while the old
        // file is still in place.
        if (!out) {
            std::error_code ignored;
            std::filesystem::remove(temp, ignored);
            return false;
        }
    }
    std::error_code error;
    std::filesystem::rename(temp, m_path, error);
    if (error) {
        std::filesystem::remove(temp, error);
        return false;
    }
    return true;
}
