#include "settings/settings_location.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "settings/program_settings.h"

namespace fs = std::filesystem;

namespace {

fs::path Utf8Path(const std::string& text) {
    return fs::path(std::u8string(text.begin(), text.end()));
}

#ifndef _WIN32
// Only the Linux side moves the file to the user's configuration folder.
std::string Utf8Text(const fs::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}
#endif

std::string Environment(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

} // namespace

std::string ChooseSettingsFolder(const SettingsPlaceInputs& inputs) {
#ifdef _WIN32
    return inputs.executableFolder;
#else
    if (inputs.fileBesideExecutable || inputs.executableFolderWritable)
        return inputs.executableFolder;
    // An XDG_CONFIG_HOME that is not absolute is to be ignored.
    if (!inputs.xdgConfigHome.empty() && inputs.xdgConfigHome.front() == '/')
        return Utf8Text(Utf8Path(inputs.xdgConfigHome) / "dvk3e");
    if (!inputs.home.empty())
        return Utf8Text(Utf8Path(inputs.home) / ".config" / "dvk3e");
    return inputs.executableFolder;
#endif
}

bool FolderIsWritable(const std::string& folder) {
    std::error_code error;
    if (!fs::is_directory(Utf8Path(folder), error))
        return false;
    const fs::path probe = Utf8Path(folder) / ".dvk3e-write-probe";
    {
        std::ofstream out(probe, std::ios::binary | std::ios::app);
        if (!out)
            return false;
    }
    fs::remove(probe, error);
    return true;
}

std::string SettingsFolderHere(const std::string& executableFolder) {
    SettingsPlaceInputs inputs;
    inputs.executableFolder = executableFolder;
    std::error_code error;
    inputs.fileBesideExecutable = fs::exists(Utf8Path(SettingsFilePath(executableFolder)), error);
    inputs.executableFolderWritable = inputs.fileBesideExecutable || FolderIsWritable(executableFolder);
    inputs.xdgConfigHome = Environment("XDG_CONFIG_HOME");
    inputs.home = Environment("HOME");
    const std::string folder = ChooseSettingsFolder(inputs);
    if (folder != executableFolder)
        fs::create_directories(Utf8Path(folder), error);
    return folder;
}
