// What the operator types: the zero and span of the manual range, and the
// five texts of the port settings dialog.
//
// The input is cut at its first two zero bytes into the zero text and the
// span text (the rest, cut at newlines, gives the dialog's five texts).
// - The range: either refused with a message and nothing written, or exactly
//   one write of the zero and span set values (138..139) whose values are the typed numbers in
//   thousandths, rounded, within 16 bits.
// - The dialog: OK on any texts either refuses them, or takes line parameters
//   the port can use, which the dialog shows back as they are (opening it
//   again and pressing OK changes nothing).

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/image_reply_sink.h"
#include "app/setting_comm_dialog.h"
#include "board/device_catalogue.h"
#include "board/register_image.h"
#include "link/cls_comm_port.h"
#include "link/frame_codec.h"
#include "link/platform.h"
#include "link/serial_port.h"
#include "link/transaction_engine.h"
#include "workflow/calibration_workflow.h"
#include "workflow/main_view.h"

namespace {

void Require(bool condition) {
    if (!condition)
        std::abort();
}

// Records the frames written; nothing ever comes back.
class RecordingPort : public SerialPort {
public:
    bool SetSettings(const std::string&) override { return true; }
    void SetPortNumber(int) override {}
    int PortNumber() const override { return 1; }
    bool Open() override { return true; }
    void Close() override {}
    bool IsOpen() const override { return true; }
    int BytesWaiting() override { return 0; }
    std::vector<std::uint8_t> Read(int) override { return {}; }
    bool Write(const std::vector<std::uint8_t>& bytes) override {
        frames.push_back(bytes);
        return true;
    }
    void Discard() override {}

    std::vector<std::vector<std::uint8_t>> frames;
};

std::vector<std::string> Pieces(const std::string& text, char separator, std::size_t count) {
    std::vector<std::string> pieces(1);
    for (char c : text) {
        if (c == separator && pieces.size() < count)
            pieces.emplace_back();
        else
            pieces.back() += c;
    }
    pieces.resize(count);
    return pieces;
}

std::int16_t Signed(std::uint8_t high, std::uint8_t low) {
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(high << 8 | low));
}

void TypedRange(const std::string& zeroText, const std::string& spanText) {
    static DeviceCatalogue catalogue;
    MainView view;
    RegisterImage image;
    ImageReplySink replies(image);
    RecordingPort port;
    int messages = 0;
    Platform platform;
    platform.messageBox = [&](const std::string&, const std::string&, MessageIcon) { ++messages; };
    TransactionEngine engine(port, replies, platform);
    CalibrationWorkflow workflow(view, image, engine, catalogue, platform);

    view.txtZeroValue.text = zeroText;
    view.txtSpanValue.text = spanText;
    workflow.SetRangeClick();

    const double zero = LeadingNumber(zeroText) * 1000.0;
    const double span = LeadingNumber(spanText) * 1000.0;
    if (messages > 0) {
        Require(messages == 1 && port.frames.empty());
        Require(view.txtZeroValue.text == zeroText && view.txtSpanValue.text == spanText);
        // Refused only what does not fit in 16 bits once rounded.
        Require(!(std::fabs(zero) <= 32767.0 && std::fabs(span) <= 32767.0));
        return;
    }
    // 01 10 008A 0002 04 zzzz ssss crc
    Require(port.frames.size() == 1);
    const std::vector<std::uint8_t>& frame = port.frames.front();
    Require(frame.size() == 13 && frame[0] == 1 && frame[1] == 0x10 && frame[2] == 0 &&
            frame[3] == Reg::ZeroSetValue && frame[4] == 0 && frame[5] == 2 && frame[6] == 4);
    Require(std::fabs(Signed(frame[7], frame[8]) - zero) <= 0.5);
    Require(std::fabs(Signed(frame[9], frame[10]) - span) <= 0.5);
}

void PortDialog(const std::vector<std::string>& texts) {
    clsCommPort comm;
    comm.Baudrate = 19200;
    SettingCommValues values = SettingCommLoad(comm);
    values.coCom.text = texts[0];
    values.coBaud.text = texts[1];
    values.coParity.text = texts[2];
    values.coData.text = texts[3];
    values.coStop.text = texts[4];
    values.echoCancel = texts[0].size() % 2 == 1;
    // OK as the dialog runs it: refused, and it stays open with nothing
    // taken; or taken, and every line parameter is one the port can use.
    if (SettingCommCheck(values))
        return;
    SettingCommOk(values, comm);
    Require(comm.Baudrate >= MinBaudrate && comm.Baudrate <= MaxBaudrate);
    Require(comm.DataBits >= MinDataBits && comm.DataBits <= MaxDataBits);
    Require(comm.StopBits == 1 || comm.StopBits == 2);
    Require(comm.CommPort >= 0 && comm.CommPort <= 11);
    Require(comm.Parity >= -1 && comm.Parity <= 2);
    Require(comm.EchoCancel == values.echoCancel);
    static_cast<void>(PortSettingsText(comm));

    // Opened again, the dialog shows what it took, and OK changes nothing.
    const clsCommPort taken = comm;
    const SettingCommValues shown = SettingCommLoad(comm);
    Require(!SettingCommCheck(shown));
    SettingCommOk(shown, comm);
    Require(comm.Baudrate == taken.Baudrate && comm.CommPort == taken.CommPort &&
            comm.Parity == taken.Parity && comm.DataBits == taken.DataBits &&
            comm.StopBits == taken.StopBits && comm.EchoCancel == taken.EchoCancel);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const std::vector<std::string> parts = Pieces(text, '\0', 3);
    TypedRange(parts[0], parts[1]);
    PortDialog(Pieces(parts[2], '\n', 5));
    return 0;
}
