/*
 * Keeps a serial port's traffic in memory: bytes enter input through Feed or Arrive and leave it
 * from the front through Read, while written frames are stored as hex. With holds set, Arrive
 * parks bytes in held until Release finds at least threshold of them.
 */
#include "support/fake_serial_port.h"

#include "link/frame_codec.h"

bool FakeSerialPort::SetSettings(const std::string& text) {
    settingsWritten.push_back(text);
    settings = text;
    return true;
}

bool FakeSerialPort::Open() {
    if (failOpen)
        return false;
    open = true;
    return true;
}

std::vector<std::uint8_t> FakeSerialPort::Read(int n) {
    std::vector<std::uint8_t> out;
    while (n-- > 0 && !input.empty()) {
        out.push_back(input.front());
        input.pop_front();
    }
    return out;
}

bool FakeSerialPort::Write(const std::vector<std::uint8_t>& bytes) {
    if (failWrite)
        return false;
    std::string hex;
    for (auto b : bytes)
        hex += HexPad(b, 2);
    written.push_back(hex);
    return true;
}

void FakeSerialPort::Discard() {
    ++discards;
    // Counts only bytes that were ready to read; held ones are dropped uncounted.
    discardedBytes += static_cast<int>(input.size());
    input.clear();
    held.clear();
}

bool FakeSerialPort::Arrive(std::uint8_t byte) {
    if (!holds) {
        input.push_back(byte);
        return true;
    }
    held.push_back(byte);
    return Release();
}

bool FakeSerialPort::Release() {
    // With 5 bytes held and a threshold of 8 nothing moves; after the threshold is lowered to 5, a
    // call hands over all five.
    if (held.empty() || static_cast<int>(held.size()) < threshold)
        return false;
    input.insert(input.end(), held.begin(), held.end());
    held.clear();
    return true;
}

void FakeSerialPort::Feed(const std::string& hex) {
    std::string compact;
    for (char c : hex)
        if (c != ' ')
            compact.push_back(c);
    for (auto b : HexToBytes(compact))
        input.push_back(b);
}
