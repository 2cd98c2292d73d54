#pragma once

#include <map>
#include <optional>
#include <string>

#include <QObject>
#include <QPointer>
#include <QSerialPort>
#include <QSocketNotifier>
#include <QString>
#include <QTimer>

#include "link/serial_port.h"
#include "runtime/port_name_resolver.h"

// The link's serial port on QSerialPort. Every line parameter is set on each
// open (flow control none), RTS is asserted where the line has it (a
// pseudo-terminal has not, which is no error), and arriving bytes are
// announced with bytesReceived, which the owner turns into OnReceive(2).
//
// A device that fails under an open port (unplugged: a read, write or
// resource error) makes the port report itself closed at once; every later
// call does nothing until the next Open, which works again once the device
// is back. deviceLost tells the owner, from the event loop, unless the owner
// has closed or reopened the port before that.
// Why QSerialPort could not open a device, in the port's words. QSerialPort
// says "permission" both when the user may not open the device and when
// another program has it locked or open exclusively; a device this process may
// read and write is then taken to be busy.
PortOpenCause OpenCauseOf(QSerialPort::SerialPortError error, bool deviceExists, bool deviceAccessible);

class QtSerialPort : public QObject, public SerialPort {
    Q_OBJECT

public:
    struct LineSettings {
        qint32 baud = 9600;
        QSerialPort::Parity parity = QSerialPort::NoParity;
        QSerialPort::DataBits dataBits = QSerialPort::Data8;
        QSerialPort::StopBits stopBits = QSerialPort::OneStop;
    };

    explicit QtSerialPort(QObject* parent = nullptr);
    ~QtSerialPort() override;

    // "9600,N,8,1": baud 50..4000000, parity N, E or O, data bits 5..8, stop
    // bits 1 or 2 (1.5 on Windows), nothing else around them. Anything else
    // is refused and the previous settings stay.
    bool SetSettings(const std::string& settings) override;
    void SetPortNumber(int number) override { m_portNumber = number; }
    int PortNumber() const override { return m_portNumber; }

    bool Open() override;
    void Close() override;
    bool IsOpen() const override;

    int BytesWaiting() override;
    std::vector<std::uint8_t> Read(int n) override;
    bool Write(const std::vector<std::uint8_t>& bytes) override;
    void Discard() override;
    // On Linux the terminal's VMIN: the kernel then reports the port readable
    // only once that many bytes are in (poll honours VMIN when VTIME is 0),
    // so a reply arriving byte by byte wakes the program once, not for every
    // byte; and the port is not watched at all while the line is still
    // carrying the missing bytes at its speed. Reading stays QSerialPort's;
    // elsewhere nothing is held back.
    // At most MaxThreshold: a larger one is taken as that.
    void SetReceiveThreshold(int bytes) override;
    static constexpr int MaxThreshold = 64;
    int BytesHeldBack() override;

    static std::optional<LineSettings> ParseSettings(const std::string& settings);
    const LineSettings& Settings() const { return m_settings; }

    // Port number to device: overrides (demo mode, tests), the settings file's [Ports].
    PortNameResolver& PortNames() { return m_names; }
    // The device the next Open opens.
    std::string DeviceName() const { return m_names.Resolve(m_portNumber); }
    // The last thing the port complained about, for diagnostics.
    const QString& LastError() const { return m_lastError; }
    PortOpenFailure LastOpenFailure() const override { return m_openFailure; }

signals:
    void bytesReceived();
    void deviceLost();

private:
    void onReadyRead();
    void onErrorOccurred(QSerialPort::SerialPortError error);
    void DropLostPort();
    // Stops watching the descriptor for as long as the line needs to carry
    // the bytes still missing to the number asked for.
    void PauseReading(int bytes);
    void ResumeReading();
    QSocketNotifier* ReadNotifier();

    QSerialPort m_port;
    PortNameResolver m_names;
    LineSettings m_settings;
    int m_portNumber = 1;
    // Set from the first failure until the port is closed: the port is gone.
    bool m_lost = false;
    // Errors while asserting RTS are the line's, not the device's.
    bool m_settingUp = false;
    // The receive threshold in force (the terminal's VMIN); an open leaves 1.
    int m_threshold = 1;
    QTimer m_resume;
    // The read notifier is off until m_resume fires.
    bool m_paused = false;
    // The port's read notifier, once found; it goes with the port's descriptor.
    QPointer<QSocketNotifier> m_reader;
    QString m_lastError;
    PortOpenFailure m_openFailure;
};
