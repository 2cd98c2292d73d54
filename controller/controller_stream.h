#pragma once

#include <functional>
#include <string>
#include <utility>

struct ControllerParameters;

// The byte stream a pressure controller is reached over: a serial line or a
// TCP connection. The controller client talks to nothing else; runtime/ has
// the Qt serial port and the TCP socket, the tests a fake.
//
// Nothing blocks. Open starts the connection and may finish later (a TCP
// connect): IsOpen says when it has. A stream that fails (a refused
// connection, a lost socket, an unplugged adapter) reports itself closed and
// says why in Failure until it is opened again.
class ControllerStream {
public:
    virtual ~ControllerStream() = default;

    // Where the next Open goes and the serial line's parameters, told by the
    // client before each Open; a stream that needs neither ignores them.
    virtual void SetParameters(const ControllerParameters& parameters) { (void)parameters; }

    // Starts opening; false, with Failure() saying why, when that fails at once.
    virtual bool Open() = 0;
    virtual void Close() = 0;
    // Open and ready to carry bytes.
    virtual bool IsOpen() const = 0;
    // Every byte received and not read yet; they leave the stream.
    virtual std::string Read() = 0;
    // The bytes in one call; false when the stream refused them.
    virtual bool Write(const std::string& bytes) = 0;
    // Why the stream failed since it was opened; empty while it has not.
    virtual std::string Failure() const = 0;

    // Told when bytes have arrived, from the owner's event loop and never
    // from inside a call of this stream's, so that the client takes an
    // answer as it comes rather than at its next tick. A stream that cannot
    // tell (a test's fake) never calls it: the ticks read what came.
    void SetOnArrived(std::function<void()> arrived) { m_arrived = std::move(arrived); }

protected:
    void Arrived() const {
        if (m_arrived)
            m_arrived();
    }

private:
    std::function<void()> m_arrived;
};
