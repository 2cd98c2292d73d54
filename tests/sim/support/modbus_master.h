#pragma once

#include <cstdint>
#include <string>
#include <vector>

// A Modbus RTU master written by others (libmodbus) on a serial device, to
// prove that the simulator answers standard requests.
class ModbusMaster {
public:
    explicit ModbusMaster(const std::string& path, int timeoutMs = 500);
    ~ModbusMaster();
    ModbusMaster(const ModbusMaster&) = delete;
    ModbusMaster& operator=(const ModbusMaster&) = delete;

    bool Connected() const { return m_connected; }
    // 0 when done, else the errno libmodbus reported (EMBBADCRC, ETIMEDOUT, EMBXILADD, ...).
    int Read(int first, int count, std::vector<std::uint16_t>& values);
    int Write(int reg, std::uint16_t value);
    int WriteMany(int first, const std::vector<std::uint16_t>& values);

private:
    struct _modbus* m_ctx = nullptr;
    bool m_connected = false;
};
