/*
 * Turns the port parameters into the texts and lists of a dialog and back again. SettingCommLoad
 * fills the boxes, SettingCommCheck names the first number that cannot be used, and SettingCommOk
 * writes the values into the clsCommPort. SettingCommOk does not call the check itself, so the
 * caller has to run it first and stop on a refusal. The texts decide throughout; selectedIndex
 * only marks the matching list entry.
 */
#include "app/setting_comm_dialog.h"

#include <charconv>
#include <cstdint>
#include <limits>
#include <optional>

#include "link/cls_comm_port.h"

namespace {

ComboValue Combo(std::vector<std::string> items, int selectedIndex, std::string text) {
    ComboValue combo;
    combo.items = std::move(items);
    combo.selectedIndex = selectedIndex;
    combo.text = std::move(text);
    return combo;
}

// The entry `index` of the list, or none when it has no such entry.
ComboValue Preselected(std::vector<std::string> items, int index) {
    if (index < 0 || index >= static_cast<int>(items.size()))
        return Combo(std::move(items), -1, "");
    // Copied before the list is moved away, as the move may leave `items` empty.
    std::string text = items[static_cast<std::size_t>(index)];
    return Combo(std::move(items), index, std::move(text));
}

// A whole number in [minValue, maxValue], blanks around it allowed; nothing for
// any other text.
std::optional<std::int64_t> WholeNumber(const std::string& text, std::int64_t minValue,
                                        std::int64_t maxValue) {
    std::size_t first = text.find_first_not_of(" \t");
    std::size_t last = text.find_last_not_of(" \t");
    if (first == std::string::npos)
        return std::nullopt;
    const char* begin = text.data() + first;
    const char* end = text.data() + last + 1;
    // std::from_chars takes a minus sign but no plus, so "+9600" is read from the 9 on.
    if (*begin == '+')
        ++begin;
    std::int64_t value = 0;
    const auto result = std::from_chars(begin, end, value);
    // Stopping short of `end` means other characters follow the digits, so "9600x" and "96 00" are
    // refused; `ec` catches numbers too large for 64 bits.
    if (result.ec != std::errc() || result.ptr != end || value < minValue || value > maxValue)
        return std::nullopt;
    return value;
}

constexpr char RefusalTitle[] = "错误";

constexpr std::int64_t Int16Max = std::numeric_limits<std::int16_t>::max();
constexpr std::int64_t Int32Max = std::numeric_limits<std::int32_t>::max();

} // namespace

// The comparison is exact: "com3" or "COM3 " with a trailing blank does not match "COM3".
int ComboValue::IndexOfText() const {
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (items[i] == text)
            return static_cast<int>(i);
    }
    return -1;
}

SettingCommValues SettingCommLoad(const clsCommPort& comm) {
    SettingCommValues values;
    std::vector<std::string> ports;
    for (int i = 1; i <= 11; ++i)
        ports.push_back("COM" + std::to_string(i));
    // Port 3 selects index 2, "COM3"; port 0 or 12 has no entry and leaves the box blank.
    values.coCom = Preselected(std::move(ports), comm.CommPort - 1);
    // The text is the rate itself, so a rate that is not in the list still shows.
    values.coBaud = Combo({"256000", "128000", "115200", "57600", "38400", "28800", "19200", "14400", "12800",
                           "11520", "9600", "4800", "2400", "1200", "600"},
                          -1, std::to_string(comm.Baudrate));
    // Looked up from the text just set: 9600 gives index 10, while 31250 gives -1 and still shows
    // as typed text.
    values.coBaud.selectedIndex = values.coBaud.IndexOfText();
    values.coParity = Preselected({"None", "Even", "Odd"}, comm.Parity);
    values.coData = Combo({"4", "5", "6", "7", "8"}, -1, std::to_string(comm.DataBits));
    values.coData.selectedIndex = values.coData.IndexOfText();
    values.coStop = Combo({"1", "2"}, -1, std::to_string(comm.StopBits));
    values.coStop.selectedIndex = values.coStop.IndexOfText();
    values.echoCancel = comm.EchoCancel;
    values.fastPoll = comm.FastPoll;
    return values;
}

std::optional<SettingCommRefusal> SettingCommCheck(const SettingCommValues& values) {
    // The order of the three tests decides which box is reported when several are wrong.
    if (!WholeNumber(values.coBaud.text, MinBaudrate, MaxBaudrate))
        return SettingCommRefusal{SettingCommField::coBaud, "波特率须为 50 到 4000000 之间的整数。",
                                  RefusalTitle};
    if (!WholeNumber(values.coData.text, MinDataBits, MaxDataBits))
        return SettingCommRefusal{SettingCommField::coData, "数据位须为 5、6、7 或 8。", RefusalTitle};
    if (!WholeNumber(values.coStop.text, 1, 2))
        return SettingCommRefusal{SettingCommField::coStop, "停止位须为 1 或 2。", RefusalTitle};
    return std::nullopt;
}

void SettingCommOk(const SettingCommValues& values, clsCommPort& comm) {
    // The limits here are wider than in SettingCommCheck and only keep the cast from losing bits;
    // the line limits rest on that check having passed.
    if (const auto baud = WholeNumber(values.coBaud.text, 1, Int32Max))
        comm.Baudrate = static_cast<std::int32_t>(*baud);
    comm.CommPort = static_cast<std::int16_t>(values.coCom.IndexOfText() + 1);
    comm.Parity = static_cast<std::int16_t>(values.coParity.IndexOfText());
    if (const auto stop = WholeNumber(values.coStop.text, 0, Int16Max))
        comm.StopBits = static_cast<std::int16_t>(*stop);
    if (const auto data = WholeNumber(values.coData.text, 0, Int16Max))
        comm.DataBits = static_cast<std::int16_t>(*data);
    comm.EchoCancel = values.echoCancel;
    comm.FastPoll = values.fastPoll;
}
