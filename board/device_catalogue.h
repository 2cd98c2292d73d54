#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

// One item of a range list: the placeholder, a fixed range with the zero and
// span the board is told (thousandths of the output unit), or manual entry.
struct RangeItem {
    enum class Kind : std::uint8_t { Placeholder, Fixed, Manual };

    std::string name;
    Kind kind = Kind::Placeholder;
    std::int16_t zero = 0;
    std::int16_t span = 0;

    friend bool operator==(const RangeItem&, const RangeItem&) = default;
};

struct DeviceModel {
    std::int16_t code = 0;
    std::string name;
};

// Device types, output types, ranges and models. A device code is the type
// code plus the output code; the board reports its code in register 137 and is
// told one as 0x3000 + code in register 190.
//
// In every list the item index is the index into the matching code table, and
// item 0 is a placeholder with code 0. The code tables and the model table are
// filled when the program fills them (window Load, FillOutputTypes, start), not
// at construction: until then every code reads 0 and no model is known.
class DeviceCatalogue {
public:
    static constexpr int DeviceTypeCount = 2;
    static constexpr int OutputTypeCount = 11;
    static constexpr int ModelCount = 11; // entry 0 holds no model
    static constexpr std::int16_t Kt50TypeCode = 256;

    // "选择类型", "KT50".
    static std::vector<std::string> DeviceTypeItems();
    // The 11 output-type items for device-type index 1; nothing for any other index.
    static std::vector<std::string> OutputTypeItems(int deviceTypeIndex);
    // The range list of an output-type index 1..10 (placeholder first, manual
    // entry last); nothing for any other index.
    static std::vector<RangeItem> RangeItems(int outputTypeIndex);
    // The range list's item, or the placeholder when either index lies outside.
    static RangeItem Range(int outputTypeIndex, int rangeIndex);

    // Type codes 0, 256 (window Load).
    void FillTypeCodes();
    // Output codes 0, 1..9, 39 (FillOutputTypes with device type 1).
    void FillOutputCodes();
    // Models 1..10: 257..265 and 295 with their names (program start).
    void FillModels();

    // 0 for an index outside the table.
    std::int16_t TypeCode(int deviceTypeIndex) const;
    std::int16_t OutputCode(int outputTypeIndex) const;
    // First output-type index 1..10 whose output code equals the given one; -1 when none.
    int FindOutputIndex(int outputCode) const;
    // The type code of the device type plus, when the output-type index is
    // greater than 0, the code of the output type.
    std::int16_t DeviceCode(int deviceTypeIndex, int outputTypeIndex) const;
    // The model name of a device code, or "Unknown". With duplicate codes the
    // last entry wins.
    std::string DeviceCodeName(int code) const;

private:
    std::array<std::int16_t, DeviceTypeCount> m_typeCodes{};
    std::array<std::int16_t, OutputTypeCount> m_outputCodes{};
    std::array<DeviceModel, ModelCount> m_models{};
    bool m_modelsFilled = false;
};
