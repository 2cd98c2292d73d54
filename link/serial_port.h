#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The handful of operations the link asks of a serial port. The engine talks
// to nothing else: the Qt adapter, the test fakes and anything a later
// platform needs implement exactly this.
//
// Failures are results, never exceptions: an open that fails returns false,
// a write the device refuses returns false. A port whose device went away
// reports itself closed and ignores every later call until it is opened again.
// Why an open failed, as far as the port can tell.
enum class PortOpenCause : std::uint8_t {
    Unknown,
    NoPermission, // the user may not open the device (not in its group, e.g. dialout)
    NotFound,     // no such device, or no device for the port number
    Busy,         // another program has it open or locked
};

struct PortOpenFailure {
    std::string device; // the device tried ("/dev/ttyUSB0", "COM3"); empty when none was
    PortOpenCause cause = PortOpenCause::Unknown;
};

class SerialPort {
public:
    virtual ~SerialPort() = default;

    // "9600,N,8,1": baud, parity letter (N, E, O), data bits, stop bits.
    // Applies at the next open. False when the text is not one the port takes.
    virtual bool SetSettings(const std::string& settings) = 0;
    // Port number, 1 is "COM1". Selects the port opened next.
    virtual void SetPortNumber(int number) = 0;
    virtual int PortNumber() const = 0;

    virtual bool Open() = 0;
    // After an Open that returned false: the device it tried and why.
    virtual PortOpenFailure LastOpenFailure() const { return {}; }
    virtual void Close() = 0;
    virtual bool IsOpen() const = 0;

    // Received bytes not read yet.
    virtual int BytesWaiting() = 0;
    // At most n waiting bytes; they leave the buffer.
    virtual std::vector<std::uint8_t> Read(int n) = 0;
    // The whole frame in one call. False when the port raised an error.
    virtual bool Write(const std::vector<std::uint8_t>& bytes) = 0;
    // Throws away whatever is waiting.
    virtual void Discard() = 0;

    // Receive events on demand. The owner needs no receive event before this
    // many bytes are waiting (1: for every byte). A port that cannot hold its
    // events back ignores it, which is always correct, only dearer.
    virtual void SetReceiveThreshold(int bytes) { (void)bytes; }
    // Bytes that have arrived but are held back by the threshold: neither
    // announced nor readable yet. Looking does not take them.
    virtual int BytesHeldBack() { return 0; }
};
