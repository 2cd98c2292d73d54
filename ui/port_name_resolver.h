#pragma once

#include <map>
#include <string>

// Turns the port number of the settings ("COM3" is 3) into the device the
// serial port opens. On Windows that is the name itself. Elsewhere an entry
// of the settings file's [Ports] section (COM1=/dev/ttyUSB0) wins, and
// without one COMn is /dev/ttyS(n-1). An override given by the program (the
// demo mode's simulator, a test's pseudo-terminal) comes before all of these.
class PortNameResolver {
public:
    void SetOverrides(std::map<int, std::string> overrides) { m_overrides = std::move(overrides); }
    void SetOverride(int number, const std::string& device);
    void ClearOverride(int number) { m_overrides.erase(number); }
    // The settings file whose [Ports] section is read at every Resolve; empty for none.
    void SetSettingsFile(std::string path) { m_settingsFile = std::move(path); }
    const std::string& SettingsFile() const { return m_settingsFile; }

    // The device for port number n; empty when n is below 1.
    std::string Resolve(int number) const;

    // The value of key "COMn" in section [Ports] of an INI file, read the way
    // the private-profile functions read it: section and key names without
    // regard to case, blanks around names and values dropped, one pair of
    // quotes around the value dropped, the first match wins. Empty when the
    // file, the section or the key is missing.
    static std::string ReadPortsEntry(const std::string& path, int number);

private:
    std::map<int, std::string> m_overrides;
    std::string m_settingsFile;
};
