/*
 * Turns port numbers into names and names into device paths; a finished path no longer starts with
 * COM, so it passes unchanged.
 */
#include "app/port_names.h"

namespace {

// "COM" (any case) followed by decimal digits only.
bool IsComName(const std::string& name) {
    // A bare "COM" must stop here: the digit search below would accept its empty tail.
    if (name.size() < 4)
        return false;
    for (std::size_t i = 0; i < 3; ++i) {
        // Clearing bit 0x20 upper-cases a letter: 'c' 0x63 becomes 'C' 0x43.
        const char c = static_cast<char>(name[i] & ~0x20);
        if (c != "COM"[i])
            return false;
    }
    return name.find_first_not_of("0123456789", 3) == std::string::npos;
}

} // namespace

std::string ComName(int number) {
    return number < 1 ? std::string() : "COM" + std::to_string(number);
}

std::string WindowsDeviceName(const std::string& name) {
    return IsComName(name) ? "\\\\.\\" + name : name;
}
