/*
 * Turns the list indexes of device types, output types and ranges into the numeric codes and
 * limits the board uses, and codes back into an index or a name. The static list functions work
 * from constants and need no set-up, while the code and name lookups read member tables that the
 * Fill methods load first. Position ties the tables together: one index picks a label, an output
 * code and a model name, so an entry must be added or moved in all three at once.
 */
#include "board/device_catalogue.h"

namespace {

// The last entry breaks the index-equals-code pattern, so an index cannot stand in for a code. 39
// is 0x27 and carries DeviceCodeBit::OneWriteOnly (0x20), which codes 1 to 9 do not.
constexpr std::array<std::int16_t, DeviceCatalogue::OutputTypeCount> OutputCodes = {0, 1, 2, 3, 4, 5,
                                                                                    6, 7, 8, 9, 39};

const char* const OutputTypeNames[DeviceCatalogue::OutputTypeCount] = {
    "选择输出",   "A1(4~20mA)", "A2(-0~10V)", "A3(0~10V)",  "A4(0~5V)",    "A5(0.5~4.5V)",
    "A6(0~20mA)", "A7(0~2.5V)", "B1(4~20mA)", "B6(0~20mA)", "H-A7(0~2.5V)"};

const char* const ModelNames[DeviceCatalogue::ModelCount] = {"",        "KT50-A1", "KT50-A2",  "KT50-A3",
                                                             "KT50-A4", "KT50-A5", "KT50-A6",  "KT50-A7",
                                                             "KT50-B1", "KT50-B6", "KT50-H-A7"};

RangeItem Placeholder() {
    return {"选择量程", RangeItem::Kind::Placeholder, 0, 0};
}
RangeItem Manual() {
    return {"输出设定", RangeItem::Kind::Manual, 0, 0};
}
RangeItem Fixed(const char* name, std::int16_t zero, std::int16_t span) {
    return {name, RangeItem::Kind::Fixed, zero, span};
}

} // namespace

std::vector<std::string> DeviceCatalogue::DeviceTypeItems() {
    return {"选择类型", "KT50"};
}

std::vector<std::string> DeviceCatalogue::OutputTypeItems(int deviceTypeIndex) {
    if (deviceTypeIndex != 1)
        return {};
    return {std::begin(OutputTypeNames), std::end(OutputTypeNames)};
}

std::vector<RangeItem> DeviceCatalogue::RangeItems(int outputTypeIndex) {
    switch (outputTypeIndex) {
    case 1:
    case 8:
        return {Placeholder(), Fixed("4-20mA", 4000, 20000), Manual()};
    case 2:
    case 3:
        return {Placeholder(), Fixed("0-10V", 0, 10000), Fixed("0-5V", 0, 5000), Manual()};
    case 4:
        return {Placeholder(), Fixed("0.2-5V", 200, 5000), Fixed("0.5-4.5V", 500, 4500), Manual()};
    case 5:
        return {Placeholder(), Fixed("0.5-4.5V", 500, 4500), Manual()};
    case 6:
    case 9:
        return {Placeholder(), Fixed("0-20mA", 0, 20000), Manual()};
    case 7:
    case 10:
        return {Placeholder(), Fixed("0.1-2.5V", 100, 2500), Manual()};
    default:
        return {};
    }
}

// An output type without ranges yields an empty list, so the upper bound check then rejects every
// rangeIndex.
RangeItem DeviceCatalogue::Range(int outputTypeIndex, int rangeIndex) {
    const auto items = RangeItems(outputTypeIndex);
    if (rangeIndex < 0 || rangeIndex >= static_cast<int>(items.size()))
        return Placeholder();
    return items[static_cast<std::size_t>(rangeIndex)];
}

void DeviceCatalogue::FillTypeCodes() {
    m_typeCodes = {0, Kt50TypeCode};
}

void DeviceCatalogue::FillOutputCodes() {
    m_outputCodes = OutputCodes;
}

// Works from the constant OutputCodes, not m_outputCodes, so it does not depend on FillOutputCodes
// having run. Entry 0 is skipped and keeps code 0.
void DeviceCatalogue::FillModels() {
    for (std::size_t i = 1; i < m_models.size(); ++i)
        m_models[i] = {static_cast<std::int16_t>(Kt50TypeCode + OutputCodes[i]), ModelNames[i]};
    m_modelsFilled = true;
}

std::int16_t DeviceCatalogue::TypeCode(int deviceTypeIndex) const {
    if (deviceTypeIndex < 0 || deviceTypeIndex >= DeviceTypeCount)
        return 0;
    return m_typeCodes[static_cast<std::size_t>(deviceTypeIndex)];
}

std::int16_t DeviceCatalogue::OutputCode(int outputTypeIndex) const {
    if (outputTypeIndex < 0 || outputTypeIndex >= OutputTypeCount)
        return 0;
    return m_outputCodes[static_cast<std::size_t>(outputTypeIndex)];
}

// Index 0 is skipped because it is the placeholder; once the codes are filled, 39 gives 10 and 0
// gives -1.
int DeviceCatalogue::FindOutputIndex(int outputCode) const {
    for (int i = 1; i < OutputTypeCount; ++i) {
        if (m_outputCodes[static_cast<std::size_t>(i)] == outputCode)
            return i;
    }
    return -1;
}

// Device type 1 with output type 10 gives 256 + 39 = 295; with output type 0 it stays 256.
std::int16_t DeviceCatalogue::DeviceCode(int deviceTypeIndex, int outputTypeIndex) const {
    int code = TypeCode(deviceTypeIndex);
    if (outputTypeIndex > 0)
        code += OutputCode(outputTypeIndex);
    return static_cast<std::int16_t>(code);
}

std::string DeviceCatalogue::DeviceCodeName(int code) const {
    std::string name = "Unknown";
    // Unfilled entries have code 0 and an empty name, so without this check code 0 would return an
    // empty string.
    if (!m_modelsFilled)
        return name;
    for (std::size_t i = 1; i < m_models.size(); ++i) {
        if (m_models[i].code == code)
            name = m_models[i].name;
    }
    return name;
}
