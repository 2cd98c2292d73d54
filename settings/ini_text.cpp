/*
 * Brings a file's bytes to lines and back, with the encoding and line end kept in IniText between
 * the two. DecodeIniText picks the encoding from the mark alone, removes it, converts UTF-16 to
 * UTF-8 and only then splits, so the splitting can look for single-byte line ends. EncodeIniText
 * joins first and converts last, which puts the line ends through the same conversion as the text.
 */
#include "settings/ini_text.h"

#include <cstdint>

namespace {

constexpr std::string_view Utf8Mark = "\xEF\xBB\xBF";
constexpr std::string_view Utf16LEMark = "\xFF\xFE";
constexpr std::string_view Utf16BEMark = "\xFE\xFF";
constexpr char32_t Replacement = 0xFFFD;

// The lead byte tells the length and each later byte carries six bits: U+20AC takes the three-byte
// branch and gives E2 82 AC.
void AppendUtf8(std::string& out, char32_t c) {
    const auto byte = [&out](std::uint32_t b) { out.push_back(static_cast<char>(b)); };
    const auto u = static_cast<std::uint32_t>(c);
    if (u < 0x80) {
        byte(u);
    } else if (u < 0x800) {
        byte(0xC0 | (u >> 6));
        byte(0x80 | (u & 0x3F));
    } else if (u < 0x10000) {
        byte(0xE0 | (u >> 12));
        byte(0x80 | ((u >> 6) & 0x3F));
        byte(0x80 | (u & 0x3F));
    } else {
        byte(0xF0 | (u >> 18));
        byte(0x80 | ((u >> 12) & 0x3F));
        byte(0x80 | ((u >> 6) & 0x3F));
        byte(0x80 | (u & 0x3F));
    }
}

std::string Utf8FromUtf16(std::string_view bytes, bool bigEndian) {
    const auto unit = [&](std::size_t i) -> std::uint32_t {
        const std::uint32_t first = static_cast<unsigned char>(bytes[i]);
        const std::uint32_t second = static_cast<unsigned char>(bytes[i + 1]);
        return bigEndian ? (first << 8U) | second : (second << 8U) | first;
    };
    std::string out;
    out.reserve(bytes.size());
    std::size_t i = 0;
    while (i + 1 < bytes.size()) {
        const std::uint32_t u = unit(i);
        i += 2;
        // A high surrogate joins the next unit only if that is a low one: D83D DE00 gives 0x10000
        // + 0xF400 + 0x200 = U+1F600. Otherwise the second unit is not consumed and is decoded on
        // its own in the next round.
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < bytes.size()) {
            const std::uint32_t low = unit(i);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                i += 2;
                AppendUtf8(out, static_cast<char32_t>(0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00)));
                continue;
            }
        }
        AppendUtf8(out, u >= 0xD800 && u <= 0xDFFF ? Replacement : static_cast<char32_t>(u));
    }
    if (i < bytes.size())
        AppendUtf8(out, Replacement);
    return out;
}

// The next code point of UTF-8 text; a byte that starts no valid sequence is U+FFFD.
char32_t NextCodePoint(std::string_view text, std::size_t& i) {
    const auto lead = static_cast<unsigned char>(text[i++]);
    if (lead < 0x80)
        return lead;
    int more = 0;
    std::uint32_t c = 0;
    // The smallest value that needs this length: C0 80 decodes to 0, below 0x80, and is refused as
    // overlong.
    std::uint32_t least = 0;
    if ((lead & 0xE0) == 0xC0) {
        more = 1;
        c = lead & 0x1FU;
        least = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        more = 2;
        c = lead & 0x0FU;
        least = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        more = 3;
        c = lead & 0x07U;
        least = 0x10000;
    } else {
        return Replacement;
    }
    // i moves past the sequence only once it has proved valid. After a failure it stands just
    // behind the lead byte, so the following bytes are read afresh and text after a damaged
    // character survives.
    std::size_t j = i;
    for (int k = 0; k < more; ++k, ++j) {
        if (j >= text.size() || (static_cast<unsigned char>(text[j]) & 0xC0) != 0x80)
            return Replacement;
        c = (c << 6) | (static_cast<unsigned char>(text[j]) & 0x3FU);
    }
    if (c < least || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
        return Replacement;
    i = j;
    return static_cast<char32_t>(c);
}

std::string Utf16FromUtf8(std::string_view text, bool bigEndian) {
    std::string out;
    // Enough for any input: a UTF-8 byte accounts for at most two bytes of UTF-16, a four-byte
    // sequence becoming two units.
    out.reserve(text.size() * 2);
    const auto unit = [&](std::uint32_t u) {
        const auto high = static_cast<char>(u >> 8);
        const auto low = static_cast<char>(u & 0xFF);
        out.push_back(bigEndian ? high : low);
        out.push_back(bigEndian ? low : high);
    };
    std::size_t i = 0;
    while (i < text.size()) {
        const auto c = static_cast<std::uint32_t>(NextCodePoint(text, i));
        if (c >= 0x10000) {
            // The inverse of the pairing in Utf8FromUtf16: U+1F600 leaves 0xF600, which splits
            // into D83D and DE00.
            unit(0xD800 + ((c - 0x10000) >> 10));
            unit(0xDC00 + ((c - 0x10000) & 0x3FF));
        } else {
            unit(c);
        }
    }
    return out;
}

} // namespace

IniText DecodeIniText(std::string_view bytes) {
    IniText text;
    std::string decoded;
    if (bytes.starts_with(Utf16LEMark)) {
        text.encoding = TextEncoding::Utf16LE;
        decoded = Utf8FromUtf16(bytes.substr(Utf16LEMark.size()), false);
    } else if (bytes.starts_with(Utf16BEMark)) {
        text.encoding = TextEncoding::Utf16BE;
        decoded = Utf8FromUtf16(bytes.substr(Utf16BEMark.size()), true);
    } else if (bytes.starts_with(Utf8Mark)) {
        text.encoding = TextEncoding::Utf8Bom;
        decoded = bytes.substr(Utf8Mark.size());
    } else {
        decoded = bytes;
    }

    // The first LF decides for the whole text, so mixed line ends are written back uniform; with
    // no LF the CR LF default stays.
    const auto lf = decoded.find('\n');
    if (lf != std::string::npos && (lf == 0 || decoded[lf - 1] != '\r'))
        text.newline = "\n";
    text.endsWithNewline = decoded.empty() || decoded.back() == '\n';
    std::size_t start = 0;
    while (start < decoded.size()) {
        auto end = decoded.find('\n', start);
        if (end == std::string::npos)
            end = decoded.size();
        std::string line = decoded.substr(start, end - start);
        // Every CR before the LF goes with the line end: one kept would come
        // back as part of the line end once the file is written with LF.
        while (!line.empty() && line.back() == '\r')
            line.pop_back();
        text.lines.push_back(std::move(line));
        // A final LF starts no further line, while an empty line in between is kept: "a\n\nb\n"
        // gives a, an empty line and b.
        start = end + 1;
    }
    return text;
}

std::string EncodeIniText(const IniText& text) {
    std::string plain;
    for (const auto& line : text.lines) {
        plain += line;
        // The last line gets its newline too, whatever endsWithNewline says.
        plain += text.newline;
    }
    switch (text.encoding) {
    case TextEncoding::Plain:
        return plain;
    case TextEncoding::Utf8Bom:
        return std::string(Utf8Mark) + plain;
    case TextEncoding::Utf16LE:
        return std::string(Utf16LEMark) + Utf16FromUtf8(plain, false);
    case TextEncoding::Utf16BE:
        return std::string(Utf16BEMark) + Utf16FromUtf8(plain, true);
    }
    return plain;
}
