#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "sim/simulator_options.h"

class BoardModel;

// The board's end of the serial line: libmodbus frames and checks the
// requests and builds the replies, so the bytes on the line are those of a
// Modbus stack written by others. The replies come back to us as bytes rather
// than going straight out, so that the fault layer can get between the
// stack and the line.
//
// The line is either the device of the options or a pseudo-terminal of our
// own (a symlink to it at ptyLink). Not thread-safe: one thread drives it.
class RtuSlave {
public:
    explicit RtuSlave(const SimulatorOptions& options);
    ~RtuSlave();
    RtuSlave(const RtuSlave&) = delete;
    RtuSlave& operator=(const RtuSlave&) = delete;

    // Opens (or reopens) the line. False with the reason in error.
    bool OpenLine(std::string& error);
    // The device goes away: a client of our pseudo-terminal sees a hang-up.
    void CloseLine();
    bool LineOpen() const;
    int LineFd() const;
    // What a client opens: the symlink when there is one, else the device.
    std::string DevicePath() const;

    // One request from the line into request: its length (address to CRC);
    // 0 when there was nothing for us (bad CRC, another slave, a stray byte);
    // -1 when the line itself failed.
    int ReceiveRequest(std::vector<std::uint8_t>& request);
    // Serves the request on the model and gives the reply the stack built,
    // an exception when the stack refuses it. Empty for a broadcast.
    std::vector<std::uint8_t> Serve(const std::vector<std::uint8_t>& request, BoardModel& model);
    // The stack's exception reply to the request; the request is not served.
    std::vector<std::uint8_t> Exception(const std::vector<std::uint8_t>& request, std::uint8_t code);
    // Puts bytes on the line. False when the line failed.
    bool WriteLine(const std::vector<std::uint8_t>& bytes);

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};
