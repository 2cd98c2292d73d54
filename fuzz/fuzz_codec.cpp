// The reply check and the hex conversion on any text and any bytes.
//
// The input is taken both as received text (what CheckReply and HexToBytes
// see) and as raw bytes of a frame. Besides never crashing, the codec must:
// turn bytes into hex and back unchanged; accept a frame it sealed with its
// own CRC, from its own slave; and refuse that frame with any one byte
// changed or from another slave address.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "link/frame_codec.h"

namespace {

void Require(bool condition) {
    if (!condition)
        std::abort();
}

std::string Hex(const std::uint8_t* data, std::size_t size) {
    std::string text;
    for (std::size_t i = 0; i < size; ++i)
        text += HexPad(data[i], 2);
    return text;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::uint16_t slave = size > 0 ? data[0] : 1;

    // Whatever came in as text: no crash, whatever the count says.
    for (int count : {-1, 0, 1, 2, static_cast<int>(size / 2), static_cast<int>(size), 70000})
        static_cast<void>(CheckReply(text, count, slave));
    const std::vector<std::uint8_t> loose = HexToBytes(text);
    Require(loose.size() == (size + 1) / 2);
    static_cast<void>(AppendCrc(text));
    static_cast<void>(SwapWordBytes(text));
    static_cast<void>(SwapLongWords(text));

    // Bytes to hex and back.
    const std::string hex = Hex(data, size);
    Require(hex.size() == 2 * size);
    const std::vector<std::uint8_t> back = HexToBytes(hex);
    Require(back.size() == size);
    for (std::size_t i = 0; i < size; ++i)
        Require(back[i] == data[i]);

    // The input bytes as a frame sealed with its CRC: accepted from its own
    // slave, refused from any other and after any change of one byte.
    if (size >= 1 && size <= 300) {
        const std::string sealed = AppendCrc(hex);
        const int bytes = static_cast<int>(size + 2);
        Require(sealed.size() == hex.size() + 4);
        Require(CheckReply(sealed, bytes, slave));
        Require(!CheckReply(sealed, bytes, static_cast<std::uint16_t>((slave + 1) & 0xFF)));
        const std::size_t at = size > 1 ? data[1] % (size + 2) : 0;
        std::vector<std::uint8_t> changed = HexToBytes(sealed);
        changed[at] = static_cast<std::uint8_t>(changed[at] ^ (size > 2 ? (data[2] | 1) : 0x5A));
        const std::string changedHex = Hex(changed.data(), changed.size());
        // A changed first byte is another slave's frame: refused either way.
        Require(!CheckReply(changedHex, bytes, slave));
    }

    // The number conversions on values taken from the input.
    if (size >= 9) {
        std::uint32_t word = 0;
        for (int i = 0; i < 4; ++i)
            word = word << 8 | data[1 + i];
        const int digits = data[5] % 12 + 1;
        Require(HexPad(word, digits).size() == static_cast<std::size_t>(digits));
        Require(HexPad(static_cast<std::int32_t>(word), digits) == HexPad(word, digits));
        double real = 0;
        static_assert(sizeof real == 8);
        std::uint64_t bits =
            static_cast<std::uint64_t>(word) << 32 | (static_cast<std::uint64_t>(data[6]) << 24);
        __builtin_memcpy(&real, &bits, sizeof real);
        Require(HexPad(real, digits).size() == static_cast<std::size_t>(digits));
        const auto count = static_cast<std::uint16_t>(data[7] << 8 | data[8]);
        const std::string frame = BuildWriteMultipleRequest(slave, static_cast<std::uint16_t>(word), count,
                                                            text.substr(9, 4u * (count % 64)));
        Require(CheckReply(frame, static_cast<int>(frame.size() / 2), slave) == (frame.size() % 2 == 0));
    }
    return 0;
}
