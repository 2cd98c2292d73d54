// The pressure controller's client on any answers a controller may give.
//
// The input: a mode byte (bit 0: the controller has no vent command; bit 1:
// no error query; bit 2: the program vents at the end; bit 3: a second set
// point halfway), a set point byte (the set point is byte / 200 of the full
// scale of 600, so above 1.0 it is refused), then the text the controller
// sends, handed to the client a line at a time (each with its LF) on ticks
// 100 ms apart; a line that is "~" alone is not sent: a second passes
// instead. Besides never crashing, the client must:
//   - refuse a set point above the full scale, below 0 or not finite, sending nothing;
//   - fault on a line longer than Controller::MaxLineLength, and once faulted
//     send nothing more, having sent the vent (or set point 0 and output
//     off) as it faulted, when it was connected;
//   - hold a reading only as a finite number, and be stable only within the
//     band of the set point;
//   - after the vent (when asked for and not faulted) hold no set point.
// The answer readers on every line: LastNumberIn gives a finite number that
// is one of the line's words, or nothing; ErrorCodeOf gives a code only for a
// line that starts with it; both read back what is written for them.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "controller/controller_client.h"
#include "controller/controller_stream.h"

namespace {

void Require(bool condition) {
    if (!condition)
        std::abort();
}

// The controller's side of the line: what the client wrote, and what it is
// handed to read next.
class ScriptedStream : public ControllerStream {
public:
    bool Open() override {
        open = true;
        return true;
    }
    void Close() override { open = false; }
    bool IsOpen() const override { return open; }
    std::string Read() override {
        std::string bytes;
        bytes.swap(incoming);
        return bytes;
    }
    bool Write(const std::string& bytes) override {
        written.push_back(bytes);
        return true;
    }
    std::string Failure() const override { return {}; }

    bool open = false;
    std::string incoming;
    std::vector<std::string> written;
};

// Whether `value` is what one of the line's words reads as, split as LastNumberIn splits.
bool IsAWordOf(std::string_view line, double value) {
    std::size_t from = 0;
    while (from <= line.size()) {
        std::size_t end = line.find_first_of(" \t,:;", from);
        if (end == std::string_view::npos)
            end = line.size();
        const std::string_view word = line.substr(from, end - from);
        if (!word.empty() && LastNumberIn(word) == value)
            return true;
        from = end + 1;
    }
    return false;
}

void CheckReaders(std::string_view line) {
    if (const auto number = LastNumberIn(line)) {
        Require(std::isfinite(*number));
        Require(IsAWordOf(line, *number));
    }
    if (const auto code = ErrorCodeOf(line)) {
        // The line starts with the code, after blanks and a plus sign.
        std::size_t at = line.find_first_not_of(" \t");
        Require(at != std::string_view::npos);
        if (line[at] == '+')
            ++at;
        Require(at < line.size() && (line[at] == '-' || (line[at] >= '0' && line[at] <= '9')));
        Require(ErrorCodeOf(std::to_string(*code) + ",\"x\"") == code);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2)
        return 0;
    const std::uint8_t mode = data[0];
    const double fullScale = 600;
    const double setPoint = fullScale * data[1] / 200.0;
    const std::string_view text(reinterpret_cast<const char*>(data + 2), size - 2);

    // The readers on every line, and on what is written for them.
    std::size_t from = 0;
    while (from < text.size()) {
        const std::size_t end = std::min(text.find('\n', from), text.size());
        CheckReaders(text.substr(from, end - from));
        from = end + 1;
    }
    if (size >= 10) {
        double value = 0;
        std::memcpy(&value, data + 2, sizeof value);
        if (std::isfinite(value) && std::fabs(value) < 1e9) {
            const auto back = LastNumberIn(":SENS:PRES " + PlainNumberText(value));
            Require(back && std::fabs(*back - value) <= 5e-7 + 1e-15 * std::fabs(value));
        }
    }

    ScriptedStream stream;
    ControllerClient client;
    ControllerParameters config;
    config.port = "COM9";
    config.fullScale = fullScale;
    if ((mode & 1) != 0)
        config.commands.vent.clear();
    if ((mode & 2) != 0)
        config.commands.errorQuery.clear();
    client.SetConfig(config);
    client.SetStream(&stream);
    std::int64_t now = 0;
    Require(client.Connect(now));

    const auto askFor = [&](double pressure) {
        const std::size_t before = stream.written.size();
        const bool taken = client.SetPressure(pressure, now);
        const bool allowed = std::isfinite(pressure) && pressure >= 0 && pressure <= fullScale;
        Require(!taken || allowed);
        if (!taken)
            Require(stream.written.size() == before);
    };

    bool asked = false;
    bool askedAgain = (mode & 8) == 0;
    bool faulted = false;
    std::size_t writtenAtFault = 0;
    from = 0;
    while (from < text.size()) {
        const std::size_t end = text.find('\n', from);
        const std::size_t stop = end == std::string_view::npos ? text.size() : end + 1;
        const std::string_view piece = text.substr(from, stop - from);
        from = stop;
        if (piece == "~\n" || piece == "~") {
            now += 1000;
        } else {
            stream.incoming.append(piece);
            now += 100;
        }
        const bool wasConnected = client.Connected();
        const std::size_t body = piece.size() - (!piece.empty() && piece.back() == '\n' ? 1 : 0);
        client.Tick(now);
        if (!faulted && client.Faulted()) {
            faulted = true;
            writtenAtFault = stream.written.size();
            // Vented, or set to 0 with the output off, as it faulted.
            if (wasConnected) {
                Require(!stream.written.empty());
                const std::string& last = stream.written.back();
                Require(last == config.commands.vent + "\n" || last == config.commands.outputOff + "\n");
            }
        }
        if (body > Controller::MaxLineLength && piece != "~")
            Require(client.Faulted());
        if (!asked && client.Connected() && !client.Busy()) {
            asked = true;
            askFor(setPoint);
        }
        if (asked && !askedAgain && 2 * from >= text.size()) {
            askedAgain = true;
            askFor(setPoint / 2);
        }
        if (const auto reading = client.Reading())
            Require(std::isfinite(*reading));
        if (client.Stable(now)) {
            Require(client.Target() && client.Reading());
            Require(std::fabs(*client.Reading() - *client.Target()) <= config.band + 1e-9);
        }
        if (faulted) {
            Require(stream.written.size() == writtenAtFault);
            Require(!client.SetPressure(0, now));
        }
    }
    if ((mode & 4) != 0) {
        client.Vent(now);
        if (!client.Faulted())
            Require(!client.Target());
        if (faulted)
            Require(stream.written.size() == writtenAtFault);
    }
    // A hundred quiet seconds end whatever is open: an answer never comes.
    for (int i = 0; i < 100; ++i) {
        now += 1000;
        client.Tick(now);
    }
    Require(client.Faulted() || (!client.Busy() && !client.Target()));
    client.Close();
    return 0;
}
