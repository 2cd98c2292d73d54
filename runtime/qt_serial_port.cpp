#include "runtime/qt_serial_port.h"

#include <QFileInfo>
#include <QSocketNotifier>

#include <algorithm>
#include <charconv>
#include <climits>
#include <string_view>
#include <vector>

#ifdef Q_OS_LINUX
#include <sys/ioctl.h>
#include <termios.h>
#endif

namespace {

std::vector<std::string_view> SplitFields(std::string_view text) {
    std::vector<std::string_view> fields;
    for (;;) {
        const std::size_t comma = text.find(',');
        fields.push_back(text.substr(0, comma));
        if (comma == std::string_view::npos)
            return fields;
        text.remove_prefix(comma + 1);
    }
}

std::optional<long> Digits(std::string_view text, long minValue, long maxValue) {
    if (text.empty() || text.size() > 9 ||
        !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    long value = 0;
    std::from_chars(text.data(), text.data() + text.size(), value);
    if (value < minValue || value > maxValue)
        return std::nullopt;
    return value;
}

} // namespace

QtSerialPort::QtSerialPort(QObject* parent) : QObject(parent) {
    m_resume.setSingleShot(true);
    m_resume.setTimerType(Qt::PreciseTimer);
    connect(&m_resume, &QTimer::timeout, this, &QtSerialPort::ResumeReading);
    connect(&m_port, &QSerialPort::readyRead, this, &QtSerialPort::onReadyRead);
    connect(&m_port, &QSerialPort::errorOccurred, this, &QtSerialPort::onErrorOccurred);
}

QtSerialPort::~QtSerialPort() {
    // Closed before the members go, so that no signal reaches a half-destroyed object.
    disconnect(&m_port, nullptr, this, nullptr);
    if (m_port.isOpen())
        m_port.close();
}

std::optional<QtSerialPort::LineSettings> QtSerialPort::ParseSettings(const std::string& settings) {
    const std::vector<std::string_view> fields = SplitFields(settings);
    if (fields.size() != 4)
        return std::nullopt;
    LineSettings line;
    const auto baud = Digits(fields[0], 50, 4000000);
    if (!baud)
        return std::nullopt;
    line.baud = static_cast<qint32>(*baud);

    if (fields[1].size() != 1)
        return std::nullopt;
    switch (fields[1][0]) {
    case 'N':
    case 'n':
        line.parity = QSerialPort::NoParity;
        break;
    case 'E':
    case 'e':
        line.parity = QSerialPort::EvenParity;
        break;
    case 'O':
    case 'o':
        line.parity = QSerialPort::OddParity;
        break;
    default:
        return std::nullopt;
    }

    const auto dataBits = Digits(fields[2], 5, 8);
    if (!dataBits)
        return std::nullopt;
    line.dataBits = static_cast<QSerialPort::DataBits>(*dataBits);

    if (fields[3] == "1")
        line.stopBits = QSerialPort::OneStop;
    else if (fields[3] == "2")
        line.stopBits = QSerialPort::TwoStop;
#ifdef Q_OS_WIN
    else if (fields[3] == "1.5")
        line.stopBits = QSerialPort::OneAndHalfStop;
#endif
    else
        return std::nullopt;
    return line;
}

bool QtSerialPort::SetSettings(const std::string& settings) {
    const auto parsed = ParseSettings(settings);
    if (!parsed)
        return false;
    m_settings = *parsed;
    return true;
}

PortOpenCause OpenCauseOf(QSerialPort::SerialPortError error, bool deviceExists, bool deviceAccessible) {
    switch (error) {
    case QSerialPort::DeviceNotFoundError:
        return PortOpenCause::NotFound;
    case QSerialPort::PermissionError:
        if (!deviceExists)
            return PortOpenCause::NotFound;
        return deviceAccessible ? PortOpenCause::Busy : PortOpenCause::NoPermission;
    case QSerialPort::OpenError:
        return PortOpenCause::Busy;
    default:
        return PortOpenCause::Unknown;
    }
}

bool QtSerialPort::Open() {
    if (m_lost)
        Close();
    if (m_port.isOpen())
        return true;
    const std::string device = DeviceName();
    if (device.empty()) {
        m_lastError = QStringLiteral("no device for port %1").arg(m_portNumber);
        m_openFailure = {"COM" + std::to_string(m_portNumber), PortOpenCause::NotFound};
        return false;
    }
    m_port.setPortName(QString::fromStdString(device));
    m_port.setBaudRate(m_settings.baud);
    m_port.setParity(m_settings.parity);
    m_port.setDataBits(m_settings.dataBits);
    m_port.setStopBits(m_settings.stopBits);
    m_port.setFlowControl(QSerialPort::NoFlowControl);
    if (!m_port.open(QIODevice::ReadWrite)) {
        m_lastError = m_port.errorString();
#ifdef Q_OS_WIN
        // A COM port another program holds is refused as access denied.
        const bool exists = true;
        const bool accessible = true;
#else
        // QSerialPort takes "ttyUSB0" for "/dev/ttyUSB0".
        const QString name = QString::fromStdString(device);
        const QFileInfo file(name.startsWith(QLatin1Char('/')) ? name : QStringLiteral("/dev/") + name);
        const bool exists = file.exists();
        const bool accessible = file.isReadable() && file.isWritable();
#endif
        m_openFailure = {device, OpenCauseOf(m_port.error(), exists, accessible)};
        m_port.clearError();
        return false;
    }
    m_settingUp = true;
    m_port.setRequestToSend(true);
    m_settingUp = false;
    m_port.clearError();
    // QSerialPort opens with VMIN 0 and reading: every byte is reported.
    m_threshold = 1;
    m_resume.stop();
    m_paused = false;
    m_reader = nullptr;
    return true;
}

void QtSerialPort::Close() {
    m_lost = false;
    m_resume.stop();
    m_paused = false;
    m_reader = nullptr;
    if (m_port.isOpen())
        m_port.close();
    m_port.clearError();
}

bool QtSerialPort::IsOpen() const {
    return m_port.isOpen() && !m_lost;
}

int QtSerialPort::BytesWaiting() {
    if (!IsOpen())
        return 0;
    return static_cast<int>(std::min<qint64>(m_port.bytesAvailable(), INT_MAX));
}

std::vector<std::uint8_t> QtSerialPort::Read(int n) {
    if (!IsOpen() || n <= 0)
        return {};
    const QByteArray data = m_port.read(n);
    return std::vector<std::uint8_t>(data.begin(), data.end());
}

bool QtSerialPort::Write(const std::vector<std::uint8_t>& bytes) {
    if (!IsOpen())
        return false;
    const qint64 size = static_cast<qint64>(bytes.size());
    if (m_port.write(reinterpret_cast<const char*>(bytes.data()), size) != size)
        return false;
    // Out now rather than on the next pass of the event loop: the reply time
    // of the board counts from here.
    m_port.flush();
    return IsOpen();
}

void QtSerialPort::Discard() {
    if (!IsOpen())
        return;
    m_port.readAll();
    m_port.clear(QSerialPort::Input);
}

void QtSerialPort::SetReceiveThreshold(int bytes) {
#ifdef Q_OS_LINUX
    // Linux hands a raw read over in pieces of 64 bytes and goes on to the
    // next piece only once VMIN is reached: with a larger VMIN a read would
    // stop at 64 and leave the rest neither read nor announced.
    const int threshold = std::clamp(bytes, 1, MaxThreshold);
    if (!IsOpen())
        return;
    const bool changed = threshold != m_threshold;
    if (changed) {
        const int fd = static_cast<int>(m_port.handle());
        termios tio{};
        if (::tcgetattr(fd, &tio) != 0)
            return;
        // Only the read rule changes: no reprogramming of the line, nothing flushed.
        tio.c_cc[VMIN] = static_cast<cc_t>(threshold);
        tio.c_cc[VTIME] = 0;
        if (::tcsetattr(fd, TCSANOW, &tio) != 0)
            return;
        m_threshold = threshold;
    }
    // A pause under way already lasts as long as the line needs for the bytes
    // still missing; asking again on every tick would only set it again.
    if (bytes > 1 && m_paused && !changed)
        return;
    if (bytes > 1 || m_paused)
        PauseReading(bytes);
#else
    (void)bytes;
#endif
}

QSocketNotifier* QtSerialPort::ReadNotifier() {
    // Looked for once per open: a reply asks twice.
    if (m_reader)
        return m_reader;
    for (QSocketNotifier* notifier : m_port.findChildren<QSocketNotifier*>(Qt::FindDirectChildrenOnly)) {
        if (notifier->type() == QSocketNotifier::Read) {
            m_reader = notifier;
            return notifier;
        }
    }
    return nullptr;
}

void QtSerialPort::PauseReading(int bytes) {
    // QSerialPort has no call to pause its reading; its read notifier is a
    // child of the port. Without one nothing pauses, and VMIN alone holds.
    QSocketNotifier* reader = ReadNotifier();
    if (!reader)
        return;
    // The bytes still to come cannot all be in before the line has carried
    // them; until then the descriptor is not even watched, as the kernel
    // wakes a watcher for every byte whatever VMIN says. Pauses shorter than
    // two milliseconds are not worth a timer. The pause may reach past VMIN:
    // a read that starts with VMIN bytes in takes everything there is.
    const int missing = bytes - BytesHeldBack();
    const int bits = 1 + static_cast<int>(m_settings.dataBits) +
                     (m_settings.parity == QSerialPort::NoParity ? 0 : 1) +
                     (m_settings.stopBits == QSerialPort::TwoStop ? 2 : 1);
    const qint64 ms = static_cast<qint64>(missing) * bits * 1000 / m_settings.baud;
    if (bytes <= 1 || ms < 2) {
        m_resume.stop();
        if (m_paused)
            reader->setEnabled(true);
        m_paused = false;
        return;
    }
    reader->setEnabled(false);
    m_paused = true;
    m_resume.start(static_cast<int>(ms));
}

void QtSerialPort::ResumeReading() {
    m_paused = false;
    if (QSocketNotifier* reader = ReadNotifier(); reader && m_port.isOpen())
        reader->setEnabled(true);
}

int QtSerialPort::BytesHeldBack() {
#ifdef Q_OS_LINUX
    if (m_threshold <= 1 || !IsOpen())
        return 0;
    int count = 0;
    if (::ioctl(static_cast<int>(m_port.handle()), FIONREAD, &count) != 0 || count < 0)
        return 0;
    return count;
#else
    return 0;
#endif
}

void QtSerialPort::onReadyRead() {
    if (IsOpen())
        emit bytesReceived();
}

void QtSerialPort::onErrorOccurred(QSerialPort::SerialPortError error) {
    if (error == QSerialPort::NoError)
        return;
    m_lastError = m_port.errorString();
    if (m_settingUp || !m_port.isOpen())
        return;
    switch (error) {
    case QSerialPort::ResourceError:
    case QSerialPort::ReadError:
    case QSerialPort::WriteError:
    case QSerialPort::PermissionError:
        if (!m_lost) {
            m_lost = true;
            // QSerialPort is still inside its own notification here; it is
            // closed once that has returned.
            QMetaObject::invokeMethod(this, &QtSerialPort::DropLostPort, Qt::QueuedConnection);
        }
        break;
    default:
        break;
    }
}

void QtSerialPort::DropLostPort() {
    if (!m_lost)
        return;
    if (m_port.isOpen())
        m_port.close();
    m_port.clearError();
    m_lost = false;
    emit deviceLost();
}
