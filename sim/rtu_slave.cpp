/*
 * Serves one Modbus RTU slave over a serial device or a pseudo-terminal it opens itself, with
 * libmodbus as the protocol stack. One context reads requests from the line; a second writes its
 * replies into a socket pair, from which they are drained as bytes. The path is OpenLine,
 * ReceiveRequest, Serve or Exception, then WriteLine with the bytes the caller wants sent. A
 * register mapping carries values between the board model and libmodbus for the length of one
 * request. lineFd is -1 while the line is closed.
 */
#include "sim/rtu_slave.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <modbus.h>
#include <poll.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include "sim/board_model.h"
#include "sim/pseudo_terminal.h"

namespace {

// Longest single wait for room in the output; it starts afresh whenever some bytes get through, so
// a slow reader can hold WriteLine longer than this.
constexpr int WriteStallMs = 500;

// B0 marks a rate without a constant here, such as 250000. On a line B0 means hang up, so the
// caller does not set it and leaves the speed as it was.
speed_t SpeedConstant(int baud) {
    switch (baud) {
    case 1200:
        return B1200;
    case 2400:
        return B2400;
    case 4800:
        return B4800;
    case 9600:
        return B9600;
    case 19200:
        return B19200;
    case 38400:
        return B38400;
    case 57600:
        return B57600;
    case 115200:
        return B115200;
    case 230400:
        return B230400;
    default:
        return B0;
    }
}

// A pseudo-terminal's line settings matter to nobody but stty, but a client
// that reads them back should see the line it was promised.
void MakeRawLine(int fd, const SimulatorOptions& options) {
    termios tio{};
    if (tcgetattr(fd, &tio) != 0)
        return;
    cfmakeraw(&tio);
    const speed_t speed = SpeedConstant(options.baud);
    if (speed != B0) {
        cfsetispeed(&tio, speed);
        cfsetospeed(&tio, speed);
    }
    // The size bits are cleared first because CS5 to CS8 are values of one field and would mix
    // when OR-ed. 7E2, for instance, ends up as CS7, PARENB and CSTOPB.
    tio.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | PARODD | CSTOPB);
    switch (options.dataBits) {
    case 5:
        tio.c_cflag |= CS5;
        break;
    case 6:
        tio.c_cflag |= CS6;
        break;
    case 7:
        tio.c_cflag |= CS7;
        break;
    default:
        tio.c_cflag |= CS8;
        break;
    }
    if (options.parity == 'E')
        tio.c_cflag |= PARENB;
    else if (options.parity == 'O')
        tio.c_cflag |= PARENB | PARODD;
    if (options.stopBits == 2)
        tio.c_cflag |= CSTOPB;
    tio.c_cflag |= CLOCAL | CREAD;
    tcsetattr(fd, TCSANOW, &tio);
}

bool SetNonBlocking(int fd) {
    const int flags = fcntl(fd, F_GETFL);
    return flags >= 0 && fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
}

std::string Errno(const std::string& what) {
    return what + ": " + std::strerror(errno);
}

} // namespace

struct RtuSlave::Impl {
    SimulatorOptions options;
    modbus_t* line = nullptr;
    modbus_t* builder = nullptr;
    modbus_mapping_t* mapping = nullptr;
    int lineFd = -1;
    // Our own hold on the slave end for as long as the line is open. On Linux a read from the
    // master fails with EIO once no slave end is open, and ReceiveRequest would take a client's
    // leaving for a failed line.
    int ownSlaveFd = -1;
    std::string ptyName;
    // The builder writes replies into [0], DrainBuilder reads them from [1]. Both ends stay open
    // across CloseLine and OpenLine.
    int pair[2] = {-1, -1};

    bool OwnPty() const { return options.device.empty(); }
    std::vector<std::uint8_t> DrainBuilder();
    bool OpenPty(std::string& error);
};

RtuSlave::RtuSlave(const SimulatorOptions& options) : m_impl(std::make_unique<Impl>()) {
    Impl& d = *m_impl;
    d.options = options;
    d.mapping = modbus_mapping_new(0, 0, BoardModel::RegisterCount, 0);
    // modbus_new_rtu refuses an empty device name, so our own terminal gets a placeholder; OpenPty
    // hands the context a descriptor, and the name is not opened.
    const std::string lineName = options.device.empty() ? std::string("pty") : options.device;
    d.line =
        modbus_new_rtu(lineName.c_str(), options.baud, options.parity, options.dataBits, options.stopBits);
    // The replies are built by a second context that writes into a socket
    // pair instead of the line; the other end of the pair is read back here.
    d.builder = modbus_new_rtu("builder", options.baud, options.parity, options.dataBits, options.stopBits);
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, d.pair) == 0)
        SetNonBlocking(d.pair[1]);
    if (d.line != nullptr) {
        modbus_set_slave(d.line, options.slave);
        // A request is one burst; a pause this long inside it ends it.
        modbus_set_byte_timeout(d.line, 0, 100000);
        // Without recovery libmodbus neither reconnects nor flushes on its own after an error; the
        // failure reaches ReceiveRequest, and closing and reopening stay with the caller.
        modbus_set_error_recovery(d.line, MODBUS_ERROR_RECOVERY_NONE);
    }
    if (d.builder != nullptr) {
        modbus_set_slave(d.builder, options.slave);
        modbus_set_socket(d.builder, d.pair[0]);
        // Exceptions that libmodbus answers after a flush would otherwise wait half a second.
        modbus_set_response_timeout(d.builder, 0, 1000);
    }
}

RtuSlave::~RtuSlave() {
    CloseLine();
    Impl& d = *m_impl;
    if (d.line != nullptr)
        modbus_free(d.line);
    if (d.builder != nullptr)
        modbus_free(d.builder);
    if (d.mapping != nullptr)
        modbus_mapping_free(d.mapping);
    for (int fd : d.pair) {
        if (fd >= 0)
            close(fd);
    }
}

bool RtuSlave::Impl::OpenPty(std::string& error) {
    PseudoTerminal terminal;
    if (!OpenPseudoTerminal(terminal, error))
        return false;
    MakeRawLine(terminal.ownSlave, options);
    // Placed after the line settings, so a client that finds the link finds the terminal ready.
    // The members below are set only on success, which leaves the line closed after a failure.
    if (!options.ptyLink.empty() && !PlaceLink(options.ptyLink, terminal.name, error)) {
        ClosePseudoTerminal(terminal);
        return false;
    }
    lineFd = terminal.master;
    ownSlaveFd = terminal.ownSlave;
    ptyName = terminal.name;
    modbus_set_socket(line, lineFd);
    return true;
}

bool RtuSlave::OpenLine(std::string& error) {
    Impl& d = *m_impl;
    if (d.line == nullptr || d.builder == nullptr || d.mapping == nullptr || d.pair[0] < 0) {
        error = "cannot set up the Modbus stack (check baud rate, parity, data and stop bits)";
        return false;
    }
    if (d.lineFd >= 0)
        return true;
    if (d.OwnPty())
        return d.OpenPty(error);
    if (modbus_connect(d.line) != 0) {
        error = Errno("cannot open " + d.options.device);
        return false;
    }
    d.lineFd = modbus_get_socket(d.line);
    SetNonBlocking(d.lineFd);
    return true;
}

void RtuSlave::CloseLine() {
    Impl& d = *m_impl;
    if (d.lineFd < 0)
        return;
    if (d.OwnPty()) {
        // Gone first, so that nobody opens a terminal number that another
        // process may get next.
        if (!d.options.ptyLink.empty())
            RemoveLink(d.options.ptyLink, d.ptyName);
        // The context must not keep a descriptor that is about to be closed. modbus_close would
        // not do here: it restores the settings saved by modbus_connect, which was not called for
        // our own terminal.
        modbus_set_socket(d.line, -1);
        close(d.lineFd);
        close(d.ownSlaveFd);
        d.ownSlaveFd = -1;
    } else {
        modbus_close(d.line);
    }
    d.lineFd = -1;
}

bool RtuSlave::LineOpen() const {
    return m_impl->lineFd >= 0;
}

int RtuSlave::LineFd() const {
    return m_impl->lineFd;
}

std::string RtuSlave::DevicePath() const {
    const Impl& d = *m_impl;
    if (!d.OwnPty())
        return d.options.device;
    return d.options.ptyLink.empty() ? d.ptyName : d.options.ptyLink;
}

int RtuSlave::ReceiveRequest(std::vector<std::uint8_t>& request) {
    Impl& d = *m_impl;
    if (d.lineFd < 0)
        return -1;
    std::uint8_t buffer[MODBUS_RTU_MAX_ADU_LENGTH];
    errno = 0;
    const int rc = modbus_receive(d.line, buffer);
    if (rc > 0) {
        request.assign(buffer, buffer + rc);
        return rc;
    }
    if (rc == 0)
        return 0;
    switch (errno) {
    case EIO:
    case EBADF:
    case ENXIO:
    case ENODEV:
    case ECONNRESET: // libmodbus's word for a read that returned nothing: end of file
        return -1;
    // A bad CRC, a broken-off frame or a read that would block loses one request, not the line.
    default:
        return 0;
    }
}

std::vector<std::uint8_t> RtuSlave::Impl::DrainBuilder() {
    std::vector<std::uint8_t> bytes;
    std::uint8_t buffer[512];
    for (;;) {
        // modbus_reply has written its whole answer before it returns, and this end is
        // non-blocking, so a read that finds nothing means the reply is complete.
        const ssize_t n = read(pair[1], buffer, sizeof buffer);
        if (n <= 0)
            break;
        bytes.insert(bytes.end(), buffer, buffer + n);
    }
    return bytes;
}

std::vector<std::uint8_t> RtuSlave::Serve(const std::vector<std::uint8_t>& request, BoardModel& model) {
    Impl& d = *m_impl;
    if (request.size() < 4)
        return {};
    const auto& regs = model.Registers();
    std::copy(regs.begin(), regs.end(), d.mapping->tab_registers);
    modbus_reply(d.builder, request.data(), static_cast<int>(request.size()), d.mapping);
    std::vector<std::uint8_t> reply = d.DrainBuilder();
    const bool refused = reply.size() >= 2 && (reply[1] & 0x80) != 0;
    if (refused)
        return reply;
    const std::uint8_t function = request[1];
    // Plain writes go by address range, not by comparing values, so writing a register's present
    // value again still reaches the model. Bytes 2 and 3 hold the first register: 00 BE is 190.
    // Bytes 4 and 5 are a count for function 16 but the value for function 6, hence the fixed 1. A
    // broadcast has an empty reply, does not count as refused and gets here too.
    if ((function == MODBUS_FC_WRITE_SINGLE_REGISTER || function == MODBUS_FC_WRITE_MULTIPLE_REGISTERS) &&
        request.size() >= 8) {
        const int first = request[2] << 8 | request[3];
        const int count = function == MODBUS_FC_WRITE_SINGLE_REGISTER ? 1 : (request[4] << 8 | request[5]);
        if (first + count <= BoardModel::RegisterCount) {
            // The values as the stack took them from the request.
            model.WriteRegisters(first, std::span<const std::uint16_t>(d.mapping->tab_registers + first,
                                                                       static_cast<std::size_t>(count)));
        }
    } else {
        // Any other function the stack serves that writes (0x16, 0x17) reaches the board too.
        for (int reg = 0; reg < BoardModel::RegisterCount; ++reg) {
            if (d.mapping->tab_registers[reg] != regs[static_cast<std::size_t>(reg)])
                model.WriteRegister(reg, d.mapping->tab_registers[reg]);
        }
    }
    return reply;
}

std::vector<std::uint8_t> RtuSlave::Exception(const std::vector<std::uint8_t>& request, std::uint8_t code) {
    Impl& d = *m_impl;
    if (request.size() < 4)
        return {};
    modbus_reply_exception(d.builder, request.data(), code);
    return d.DrainBuilder();
}

bool RtuSlave::WriteLine(const std::vector<std::uint8_t>& bytes) {
    Impl& d = *m_impl;
    if (d.lineFd < 0)
        return false;
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = write(d.lineFd, bytes.data() + done, bytes.size() - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // Nobody reads the line: after a while the rest is lost, as on a wire.
            pollfd pfd{d.lineFd, POLLOUT, 0};
            // Giving up counts as success, because a reader that has stalled is no failure of the
            // line and must not be reported as one.
            if (poll(&pfd, 1, WriteStallMs) <= 0)
                return true;
            continue;
        }
        return false;
    }
    return true;
}
