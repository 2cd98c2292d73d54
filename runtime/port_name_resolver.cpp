#include "runtime/port_name_resolver.h"

#include "app/port_names.h"
#include "settings/settings_values.h"

#ifndef _WIN32
namespace {

// The value of key "COMn" in section [Ports], with one pair of quotes around
// it dropped, as the private-profile functions read a string. Empty when
// there is no such key.
std::string PortsEntry(const SettingsFile& settings, int number) {
    std::string value = ReadText(settings, Key::PortDevice(number));
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
        value = value.substr(1, value.size() - 2);
    return value;
}

} // namespace
#endif

void PortNameResolver::SetOverride(int number, const std::string& device) {
    if (device.empty())
        m_overrides.erase(number);
    else
        m_overrides[number] = device;
}

std::string PortNameResolver::Resolve(int number) const {
    if (number < 1)
        return {};
#ifdef _WIN32
    // The device namespace form whatever QSerialPort would make of a bare
    // name: "COM10" and up open only as "\\.\COM10".
    if (const auto it = m_overrides.find(number); it != m_overrides.end())
        return WindowsDeviceName(it->second);
    return WindowsDeviceName(ComName(number));
#else
    if (const auto it = m_overrides.find(number); it != m_overrides.end())
        return it->second;
    if (m_settings != nullptr) {
        std::string entry = PortsEntry(*m_settings, number);
        if (!entry.empty())
            return entry;
    }
    return "/dev/ttyS" + std::to_string(number - 1);
#endif
}
