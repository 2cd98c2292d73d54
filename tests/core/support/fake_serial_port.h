#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "link/link_indicators.h"
#include "link/serial_port.h"

// A scripted serial port: what the engine writes is recorded as hex text,
// what the test feeds waits in the receive buffer until the engine reads it.
class FakeSerialPort : public SerialPort {
public:
    bool SetSettings(const std::string& settings) override;
    void SetPortNumber(int number) override { portNumber = number; }
    int PortNumber() const override { return portNumber; }
    bool Open() override;
    PortOpenFailure LastOpenFailure() const override { return openFailure; }
    void Close() override { open = false; }
    bool IsOpen() const override { return open; }
    int BytesWaiting() override { return static_cast<int>(input.size()); }
    std::vector<std::uint8_t> Read(int n) override;
    bool Write(const std::vector<std::uint8_t>& bytes) override;
    void Discard() override;
    void SetReceiveThreshold(int bytes) override { threshold = bytes; }
    int BytesHeldBack() override { return holds ? static_cast<int>(held.size()) : 0; }

    // With `holds` set the port keeps arriving bytes back, as a terminal with
    // VMIN does, until `threshold` of them are in. Arrive takes one byte off
    // the line and Release hands the held bytes over once there are enough;
    // both say whether that raised a receive event. Without `holds` every
    // byte raises one.
    bool Arrive(std::uint8_t byte);
    bool Release();

    // Queues bytes as if the line had delivered them (hex text, blanks allowed).
    void Feed(const std::string& hex);
    // The last frame written, as upper-case hex; empty when none.
    std::string LastWritten() const { return written.empty() ? std::string() : written.back(); }

    bool open = false;
    bool failOpen = false;
    // What LastOpenFailure says after a failed open.
    PortOpenFailure openFailure;
    bool failWrite = false;
    int portNumber = 1;
    std::string settings;
    std::vector<std::string> settingsWritten;
    std::vector<std::string> written; // every frame written, hex text
    std::deque<std::uint8_t> input;
    bool holds = false;
    int threshold = 1;
    std::deque<std::uint8_t> held;
    int discards = 0;
    int discardedBytes = 0;
};

class CountingIndicators : public LinkIndicators {
public:
    void ShowTransmit() override { ++transmit; }
    void ShowReceive() override { ++receive; }
    int transmit = 0;
    int receive = 0;
};
