/*
 * Collects the serial ports Qt reports and lays them out as a text table. EnumeratePresentPorts
 * copies each port's details and, except on Windows, asks ByIdPathOf for a link that leads to the
 * same device. PresentPortsTable works only from the vector it is handed and queries no port.
 */
#include "runtime/present_ports.h"

#include <QDir>
#include <QFileInfo>
#include <QSerialPortInfo>
#include <algorithm>

QString ByIdPathOf(const QString& device, const QString& folder) {
    // Both sides are compared as canonical paths, so links are followed to the end. A missing file
    // gives an empty path; without the return below, a missing device would match a dangling link.
    const QString target = QFileInfo(device).canonicalFilePath();
    if (target.isEmpty())
        return {};
    const QDir dir(folder);
    const QStringList entries = dir.entryList(QDir::Files | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString& entry : entries) {
        const QString path = dir.filePath(entry);
        if (QFileInfo(path).canonicalFilePath() == target)
            return path;
    }
    return {};
}

std::vector<PresentPort> EnumeratePresentPorts() {
    std::vector<PresentPort> ports;
    for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts()) {
        PresentPort port;
        port.device = info.systemLocation();
        port.description = info.description();
        port.manufacturer = info.manufacturer();
        // Each number is padded to four hex digits: 0x403 and 0x6001 give "0403:6001".
        if (info.hasVendorIdentifier() && info.hasProductIdentifier())
            port.usbId = QStringLiteral("%1:%2")
                             .arg(info.vendorIdentifier(), 4, 16, QLatin1Char('0'))
                             .arg(info.productIdentifier(), 4, 16, QLatin1Char('0'));
        port.serialNumber = info.serialNumber();
#ifndef Q_OS_WIN
        port.byIdPath = ByIdPathOf(port.device);
#endif
        ports.push_back(port);
    }
    // Plain text order: "ttyUSB10" comes before "ttyUSB2".
    std::sort(ports.begin(), ports.end(),
              [](const PresentPort& a, const PresentPort& b) { return a.device < b.device; });
    return ports;
}

QString PresentPortsTable(const std::vector<PresentPort>& ports) {
    if (ports.empty())
        return QStringLiteral("no serial ports found\n");
    const QStringList heading = {QStringLiteral("DEVICE"), QStringLiteral("DESCRIPTION"),
                                 QStringLiteral("MAKER"),  QStringLiteral("VID:PID"),
                                 QStringLiteral("SERIAL"), QStringLiteral("BY-ID")};
    std::vector<QStringList> rows{heading};
    for (const PresentPort& port : ports)
        rows.push_back(
            {port.device, port.description, port.manufacturer, port.usbId, port.serialNumber, port.byIdPath});
    QList<qsizetype> widths(heading.size(), 0);
    for (const QStringList& row : rows)
        for (qsizetype i = 0; i < row.size(); ++i)
            widths[i] = std::max(widths[i], row[i].size());
    QString table;
    for (const QStringList& row : rows) {
        QString line;
        for (qsizetype i = 0; i < row.size(); ++i) {
            const QString cell = row[i].isEmpty() ? QStringLiteral("-") : row[i];
            // Two spaces separate columns: if "/dev/ttyUSB0" (12) is the longest device, that
            // column takes 14. The last cell gets no padding.
            line += i + 1 < row.size() ? cell.leftJustified(widths[i] + 2) : cell;
        }
        table += line.trimmed() + QLatin1Char('\n');
    }
    return table;
}
