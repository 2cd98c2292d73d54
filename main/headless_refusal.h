#pragma once

#include <cstdio>
#include <string>

// What the headless commands (the export, the certificate) print when they
// refuse: one line on standard error, after "dvk3e: ".

// libpq's reasons end in a line break and may hold more: one line is printed.
inline std::string Oneline(std::string text) {
    for (char& c : text)
        if (c == '\n' || c == '\r')
            c = ' ';
    while (!text.empty() && text.back() == ' ')
        text.pop_back();
    return text;
}

// Prints the refusal and hands back the exit code.
inline int Refuse(int code, const std::string& line) {
    std::fprintf(stderr, "dvk3e: %s\n", Oneline(line).c_str());
    return code;
}
