/*
 * Gives the controller client one byte stream over either a serial port or a TCP socket. Open
 * parses the configured text into an address and stores its kind in m_kind; reads, writes and
 * signal handlers then go by that kind, and with no kind set the handlers ignore what the devices
 * report. Errors end in Fail, which records a reason and closes the device. A recorded reason
 * keeps IsOpen false until the next Open clears it.
 */
#include "runtime/qt_controller_stream.h"

#include <charconv>

namespace {

// The number must fill the whole text: from_chars stops at the first character it can't use, so
// "80x" leaves ptr short of the end and is refused. Overflow comes back as an error, and 70000
// against a max of 65535 fails the range test.
std::optional<int> WholeNumber(std::string_view text, int min, int max) {
    int value = 0;
    const auto [ptr, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || ptr != text.data() + text.size() || value < min ||
        value > max)
        return std::nullopt;
    return value;
}

} // namespace

std::optional<ControllerAddress> ParseControllerAddress(const std::string& text,
                                                        const std::function<std::string(int)>& deviceOf) {
    ControllerAddress address;
    const std::string_view view(text);
    if (view.substr(0, 6) == "tcp://") {
        const std::string_view rest = view.substr(6);
        // The last colon splits off the port, so a host may contain colons itself: "::1:4001"
        // gives host "::1" and port 4001. A colon at position 0 means an empty host.
        const auto colon = rest.rfind(':');
        if (colon == std::string_view::npos || colon == 0)
            return std::nullopt;
        const auto port = WholeNumber(rest.substr(colon + 1), 1, 65535);
        if (!port)
            return std::nullopt;
        address.kind = ControllerAddress::Kind::Tcp;
        address.host = std::string(rest.substr(0, colon));
        address.port = static_cast<quint16>(*port);
        return address;
    }
    // A bare "COM" has no number and falls through to the refusal at the end.
    if (view.size() > 3 && (view[0] == 'C' || view[0] == 'c') && (view[1] == 'O' || view[1] == 'o') &&
        (view[2] == 'M' || view[2] == 'm')) {
        const auto number = WholeNumber(view.substr(3), 1, 255);
        if (!number)
            return std::nullopt;
        address.device = deviceOf ? deviceOf(*number) : std::string();
        if (address.device.empty())
            return std::nullopt;
        return address;
    }
    if (!view.empty() && view.front() == '/') {
        address.device = text;
        return address;
    }
    return std::nullopt;
}

QtControllerStream::QtControllerStream(QObject* parent) : QObject(parent) {
    // Only a port that is already open fails here; a refused open is reported by Open, which adds
    // the device name.
    connect(&m_serial, &QSerialPort::errorOccurred, this, [this](QSerialPort::SerialPortError error) {
        if (error == QSerialPort::NoError || error == QSerialPort::TimeoutError)
            return;
        if (m_kind == ControllerAddress::Kind::Serial && m_serial.isOpen())
            Fail(m_serial.errorString());
    });
    connect(&m_socket, &QAbstractSocket::errorOccurred, this, [this](QAbstractSocket::SocketError) {
        if (m_kind == ControllerAddress::Kind::Tcp)
            Fail(m_socket.errorString());
    });
    // Covers a connection that ends without an error; a reason already recorded is kept.
    connect(&m_socket, &QAbstractSocket::disconnected, this, [this] {
        if (m_kind == ControllerAddress::Kind::Tcp && m_failure.empty())
            Fail(QStringLiteral("the connection was closed"));
    });
    // An answer is the client's to take at once.
    connect(&m_serial, &QIODevice::readyRead, this, [this] {
        if (m_kind == ControllerAddress::Kind::Serial)
            Arrived();
    });
    connect(&m_socket, &QIODevice::readyRead, this, [this] {
        if (m_kind == ControllerAddress::Kind::Tcp)
            Arrived();
    });
}

QtControllerStream::~QtControllerStream() {
    // Closing can emit signals, and without a kind the handlers don't act on them while the object
    // is being destroyed.
    m_kind.reset();
    m_serial.close();
    m_socket.abort();
}

void QtControllerStream::Fail(const QString& why) {
    // The first reason stays, as later errors are often just its consequences.
    if (m_failure.empty())
        m_failure = why.toStdString();
    const auto kind = m_kind;
    // Closing raises no failure of its own.
    m_kind.reset();
    if (kind == ControllerAddress::Kind::Serial)
        m_serial.close();
    else if (kind == ControllerAddress::Kind::Tcp)
        m_socket.abort();
    m_kind = kind;
}

bool QtControllerStream::Open() {
    Close();
    m_failure.clear();
    // A function set through SetDeviceOf replaces the resolver entirely; m_names is used only
    // without one.
    std::function<std::string(int)> deviceOf = m_deviceOf;
    if (!deviceOf)
        deviceOf = [this](int number) { return m_names.Resolve(number); };
    const auto address = ParseControllerAddress(m_port, deviceOf);
    if (!address) {
        m_failure = "not COMn, a device path or tcp://HOST:PORT: \"" + m_port + "\"";
        return false;
    }
    // Set before connecting, so that an error raised inside connectToHost already reaches Fail and
    // shows in the result below.
    m_kind = address->kind;
    if (address->kind == ControllerAddress::Kind::Tcp) {
        m_socket.connectToHost(QString::fromStdString(address->host), address->port);
        // True means only that the attempt has begun. Until the socket is connected, IsOpen is
        // false, Read returns nothing and Write refuses.
        return m_failure.empty();
    }
    m_serial.setPortName(QString::fromStdString(address->device));
    if (!m_serial.open(QIODevice::ReadWrite)) {
        m_failure = address->device + ": " + m_serial.errorString().toStdString();
        m_kind.reset();
        return false;
    }
    // Any parity letter but 'E' or 'O' gives no parity, just as any stop bit count but 2 gives
    // one.
    const auto parity = m_line.parity == 'E'   ? QSerialPort::EvenParity
                        : m_line.parity == 'O' ? QSerialPort::OddParity
                                               : QSerialPort::NoParity;
    m_serial.setBaudRate(m_line.baud);
    m_serial.setParity(parity);
    m_serial.setDataBits(static_cast<QSerialPort::DataBits>(m_line.dataBits));
    m_serial.setStopBits(m_line.stopBits == 2 ? QSerialPort::TwoStop : QSerialPort::OneStop);
    m_serial.setFlowControl(QSerialPort::NoFlowControl);
    return true;
}

void QtControllerStream::Close() {
    const auto kind = m_kind;
    // Cleared before the device closes, so that a deliberate close isn't recorded as a lost
    // connection. m_failure is left alone and can still be read afterwards.
    m_kind.reset();
    if (kind == ControllerAddress::Kind::Serial) {
        m_serial.close();
    } else if (kind == ControllerAddress::Kind::Tcp) {
        // What was written goes out before the connection ends (the vent).
        if (m_socket.state() == QAbstractSocket::ConnectedState)
            m_socket.flush();
        m_socket.abort();
    }
}

bool QtControllerStream::IsOpen() const {
    if (!m_kind || !m_failure.empty())
        return false;
    if (*m_kind == ControllerAddress::Kind::Tcp)
        return m_socket.state() == QAbstractSocket::ConnectedState;
    return m_serial.isOpen();
}

std::string QtControllerStream::Read() {
    if (!IsOpen())
        return {};
    // Takes whatever has arrived so far, which may be part of an answer or several at once.
    const QByteArray bytes =
        *m_kind == ControllerAddress::Kind::Tcp ? m_socket.readAll() : m_serial.readAll();
    return bytes.toStdString();
}

bool QtControllerStream::Write(const std::string& bytes) {
    if (!IsOpen())
        return false;
    QIODevice& device = *m_kind == ControllerAddress::Kind::Tcp ? static_cast<QIODevice&>(m_socket)
                                                                : static_cast<QIODevice&>(m_serial);
    // Qt buffers the bytes, so true means they were all accepted, not that they have left.
    const qint64 written = device.write(bytes.data(), static_cast<qint64>(bytes.size()));
    return written == static_cast<qint64>(bytes.size());
}
