/*
 * Talks to a serial device as a Modbus RTU master, addressing slave 1 through libmodbus. The
 * constructor opens the line, and each request then returns 0 or an errno value.
 */
#include "support/modbus_master.h"

#include <cerrno>

#include <modbus.h>

ModbusMaster::ModbusMaster(const std::string& path, int timeoutMs) {
    m_ctx = modbus_new_rtu(path.c_str(), 9600, 'N', 8, 1);
    if (m_ctx == nullptr)
        return;
    modbus_set_slave(m_ctx, 1);
    // libmodbus takes seconds and microseconds apart: 1500 ms becomes 1 s and 500000 us.
    modbus_set_response_timeout(m_ctx, static_cast<std::uint32_t>(timeoutMs / 1000),
                                static_cast<std::uint32_t>(timeoutMs % 1000) * 1000);
    m_connected = modbus_connect(m_ctx) == 0;
}

ModbusMaster::~ModbusMaster() {
    if (m_ctx == nullptr)
        return;
    // Freeing the context doesn't close the port, so an open line is closed first.
    if (m_connected)
        modbus_close(m_ctx);
    modbus_free(m_ctx);
}

int ModbusMaster::Read(int first, int count, std::vector<std::uint16_t>& values) {
    values.assign(static_cast<std::size_t>(count), 0);
    // Cleared so that an errno left by an earlier call can't be reported as this request's.
    errno = 0;
    const int rc = modbus_read_registers(m_ctx, first, count, values.data());
    if (rc == count)
        return 0;
    return errno != 0 ? errno : EIO;
}

int ModbusMaster::Write(int reg, std::uint16_t value) {
    errno = 0;
    if (modbus_write_register(m_ctx, reg, value) == 1)
        return 0;
    return errno != 0 ? errno : EIO;
}

int ModbusMaster::WriteMany(int first, const std::vector<std::uint16_t>& values) {
    errno = 0;
    const int count = static_cast<int>(values.size());
    if (modbus_write_registers(m_ctx, first, count, values.data()) == count)
        return 0;
    return errno != 0 ? errno : EIO;
}
