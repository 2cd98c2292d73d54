#pragma once

#include <map>
#include <string>
#include <vector>

#include "controller/controller_stream.h"

// A pressure controller in memory behind the ControllerStream interface: it
// takes the default SCPI commands ([Controller]'s defaults), answers each
// question at once (CR LF after every answer) and keeps one error for the
// error query. Its pressure follows the set point at once while its output
// is on; a vent brings it to 0.
class FakeController : public ControllerStream {
public:
    bool Open() override;
    void Close() override { open = false; }
    bool IsOpen() const override { return open; }
    std::string Read() override;
    bool Write(const std::string& bytes) override;
    std::string Failure() const override { return failure; }

    // The line is lost: closed, with a reason.
    void Lose(const std::string& why = "lost");
    // The event loop's news that bytes have come, as a real stream gives it
    // (never from inside Write: the test calls it between the client's calls).
    void Arrive() const { Arrived(); }
    // How many times a line was received that starts with `prefix`.
    int Count(const std::string& prefix) const;

    bool open = false;
    std::string failure;
    // Open fails with this reason when set.
    std::string refuseOpen;
    // While set, nothing is answered.
    bool silent = false;
    // An answer given in place of the usual one to this exact line, once.
    std::map<std::string, std::string> answerFor;
    // A command starting with this is refused: the next error query answers -222.
    std::string refuse;
    double setPoint = 0;
    double pressure = 0;
    bool outputOn = false;
    int vents = 0;
    std::vector<std::string> lines; // every line received, without its end
    std::string output;             // answers not read yet

private:
    void Take(const std::string& line);
    std::string m_error;
    std::string m_partial;
};
