#pragma once

#include <QString>
#include <vector>

// A serial port the system has now, as Qt enumerates it, with the stable
// name udev gives it under /dev/serial/by-id when there is one (that name
// stays when a USB adapter comes back under another ttyUSBn).
struct PresentPort {
    QString device;       // what opens it: "/dev/ttyUSB0", "COM3"
    QString description;  // "FT232R USB UART"
    QString manufacturer; // "FTDI"
    QString usbId;        // "0403:6001", empty when not a USB device
    QString serialNumber;
    QString byIdPath; // "/dev/serial/by-id/usb-FTDI_...-if00-port0", or empty

    // The name to keep in the settings: the by-id path when there is one.
    QString StableName() const { return byIdPath.isEmpty() ? device : byIdPath; }
};

// The ports present, ordered by device name.
std::vector<PresentPort> EnumeratePresentPorts();

// The entry of folder (a /dev/serial/by-id) that leads to device; empty when
// none does or the folder is missing.
QString ByIdPathOf(const QString& device, const QString& folder = QStringLiteral("/dev/serial/by-id"));

// One line per port under a heading, columns aligned, as --list-ports prints
// them; a line saying so when there is none.
QString PresentPortsTable(const std::vector<PresentPort>& ports);
