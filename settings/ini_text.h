#pragma once

#include <string>
#include <string_view>
#include <vector>

// The settings file as lines of text, and back to bytes the way it came.
//
// A Windows editor saves an INI file as plain bytes (ASCII or the local code
// page), as UTF-8 with a byte-order mark, or as "Unicode": UTF-16 with a
// byte-order mark, little- or big-endian. Inside the program the lines are
// UTF-8 for the last three and the bytes as they are for the first, and a file
// is written back in the encoding it was read in, mark included. A file that
// ends its lines with LF alone keeps doing so; a new one gets CR LF.
enum class TextEncoding { Plain, Utf8Bom, Utf16LE, Utf16BE };

struct IniText {
    TextEncoding encoding = TextEncoding::Plain;
    std::string newline = "\r\n";
    std::vector<std::string> lines; // without their line ends
    // False when the text stops in the middle of its last line.
    bool endsWithNewline = true;
};

// UTF-16 that is not well formed (a lone surrogate, an odd last byte) reads
// as U+FFFD in its place.
IniText DecodeIniText(std::string_view bytes);
// Every line followed by the newline, in the text's encoding.
std::string EncodeIniText(const IniText& text);
