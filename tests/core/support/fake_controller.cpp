/*
 * Plays a pressure controller in memory: Write cuts the incoming text into lines, Take acts on
 * each one and appends its answer to output, and Read empties output in one go. Nothing runs in
 * the background, so an answer is ready when Write returns.
 */
#include "support/fake_controller.h"

#include <cstdio>
#include <cstdlib>

bool FakeController::Open() {
    if (!refuseOpen.empty()) {
        failure = refuseOpen;
        return false;
    }
    open = true;
    failure.clear();
    return true;
}

std::string FakeController::Read() {
    std::string bytes;
    bytes.swap(output);
    return bytes;
}

bool FakeController::Write(const std::string& bytes) {
    if (!open)
        return false;
    // Text after the last line feed waits in m_partial, so "*ID" and then "N?\n" make one command.
    for (const char c : bytes) {
        if (c != '\n') {
            m_partial += c;
            continue;
        }
        std::string line;
        line.swap(m_partial);
        lines.push_back(line);
        Take(line);
    }
    return true;
}

void FakeController::Lose(const std::string& why) {
    open = false;
    failure = why;
}

int FakeController::Count(const std::string& prefix) const {
    int count = 0;
    for (const auto& line : lines)
        count += line.rfind(prefix, 0) == 0 ? 1 : 0;
    return count;
}

void FakeController::Take(const std::string& line) {
    if (silent)
        return;
    const auto answer = [this](const std::string& text) { output += text + "\r\n"; };
    // A scripted answer goes out as it stands, without an added CR LF, and the command itself has
    // no effect.
    if (const auto special = answerFor.find(line); special != answerFor.end()) {
        output += special->second;
        answerFor.erase(special);
        return;
    }
    if (!refuse.empty() && line.rfind(refuse, 0) == 0) {
        // Only the latest error is kept, until the error query reads and clears it.
        m_error = "-222,\"Data out of range\"";
        return;
    }
    if (line == "*IDN?") {
        answer("FAKE,PC-1,0,1.0");
    } else if (line == ":SOUR:PRES:LEV:IMM:AMPL:VENT 1") {
        ++vents;
        setPoint = 0;
        pressure = 0;
    } else if (line.rfind(":SOUR:PRES:LEV:IMM:AMPL ", 0) == 0) {
        // 24 is the length of the prefix with its blank; text that is no number gives 0.
        setPoint = std::strtod(line.c_str() + 24, nullptr);
        if (outputOn)
            pressure = setPoint;
    } else if (line == ":OUTP:STAT ON") {
        outputOn = true;
        pressure = setPoint;
    } else if (line == ":OUTP:STAT OFF") {
        outputOn = false;
    } else if (line == ":SENS:PRES?") {
        char text[64];
        std::snprintf(text, sizeof text, ":SENS:PRES %.3f", pressure);
        answer(text);
    } else if (line == ":SYST:ERR?") {
        answer(m_error.empty() ? "0,\"No error\"" : m_error);
        m_error.clear();
    } else {
        m_error = "-113,\"Undefined header\"";
    }
}
