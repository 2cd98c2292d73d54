#pragma once

#include <QObject>
#include <QSerialPort>
#include <QTcpSocket>
#include <functional>
#include <optional>
#include <string>

#include "controller/controller_client.h"
#include "controller/controller_stream.h"
#include "runtime/port_name_resolver.h"

// Where "[Controller] Port" leads: a serial device, or a TCP host and port.
struct ControllerAddress {
    enum class Kind { Serial, Tcp };
    Kind kind = Kind::Serial;
    std::string device; // Serial: the device to open
    std::string host;   // Tcp
    quint16 port = 0;   // Tcp: 1..65535
};

// "COMn" (n 1..255, any case) through the resolver, as the board's port is
// resolved ([Ports], overrides); a path ("/dev/ttyUSB1") as it is;
// "tcp://HOST:PORT" with a port 1..65535. Nothing for anything else.
std::optional<ControllerAddress> ParseControllerAddress(const std::string& text,
                                                        const std::function<std::string(int)>& deviceOf);

// The pressure controller's byte stream on Qt: QSerialPort with the
// controller's line parameters for a serial port, QTcpSocket for tcp://. The
// socket connects in the background: the stream is open once it has. A
// refused connection, a lost socket or a device that goes away makes it
// closed, with the reason in Failure. Arriving bytes wait in Qt's buffers
// until the client reads them, told of them as they arrive (SetOnArrived);
// nothing here waits.
class QtControllerStream : public QObject, public ControllerStream {
    Q_OBJECT
public:
    explicit QtControllerStream(QObject* parent = nullptr);
    ~QtControllerStream() override;

    // Where the next Open goes ("[Controller] Port") and the serial line's parameters.
    void SetParameters(const ControllerParameters& parameters) override {
        m_port = parameters.port;
        m_line = parameters.line;
    }
    // COMn to device: the settings file's [Ports] and the program's overrides.
    PortNameResolver& PortNames() { return m_names; }
    // Or another way to tell COMn's device (the main window's, for the dialog's test).
    void SetDeviceOf(std::function<std::string(int)> deviceOf) { m_deviceOf = std::move(deviceOf); }

    bool Open() override;
    void Close() override;
    bool IsOpen() const override;
    std::string Read() override;
    bool Write(const std::string& bytes) override;
    std::string Failure() const override { return m_failure; }

private:
    void Fail(const QString& why);

    std::string m_port;
    ControllerLine m_line;
    PortNameResolver m_names;
    std::function<std::string(int)> m_deviceOf;
    QSerialPort m_serial;
    QTcpSocket m_socket;
    std::optional<ControllerAddress::Kind> m_kind;
    std::string m_failure;
};
