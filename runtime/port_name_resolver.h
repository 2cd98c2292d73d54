#pragma once

#include <map>
#include <string>

class SettingsFile;

// Turns the port number of the settings ("COM3" is 3) into the device the
// serial port opens. On Windows that is the name in the device namespace
// ("\\.\COM3", see WindowsDeviceName), an override's too. Elsewhere an entry
// of the settings file's [Ports] section (COM1=/dev/ttyUSB0) wins, and
// without one COMn is /dev/ttyS(n-1). An override given by the program (the
// demo mode's simulator, a test's pseudo-terminal) comes before all of these.
class PortNameResolver {
public:
    void SetOverrides(std::map<int, std::string> overrides) { m_overrides = std::move(overrides); }
    void SetOverride(int number, const std::string& device);
    void ClearOverride(int number) { m_overrides.erase(number); }
    // The settings file whose [Ports] section names the devices: the program's
    // one parsed copy, which must outlive the resolver's use; nullptr for none.
    void SetSettingsFile(const SettingsFile* settings) { m_settings = settings; }

    // The device for port number n; empty when n is below 1.
    std::string Resolve(int number) const;

private:
    std::map<int, std::string> m_overrides;
    const SettingsFile* m_settings = nullptr;
};
