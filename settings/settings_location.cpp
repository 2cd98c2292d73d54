/*
 * Decides in which folders the settings and the records live, and makes such a folder on request.
 * The decision has two steps: the disk, the environment and the effective user are first gathered
 * into one plain struct, then a function that touches none of them maps that struct to two
 * folders. Folder names travel as UTF-8 strings and become paths only for joining and for file
 * system calls. Checks on the file system use error codes, so one that fails counts as a no.
 */
#include "settings/settings_location.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "settings/program_settings.h"

#ifndef _WIN32
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#endif

namespace fs = std::filesystem;

namespace {

// Going through char8_t makes the path take the bytes as UTF-8; from plain char, Windows would
// read them in its own code page.
fs::path Utf8Path(const std::string& text) {
    return fs::path(std::u8string(text.begin(), text.end()));
}

std::string Utf8Text(const fs::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

#ifndef _WIN32
std::string Environment(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}
#endif

// The XDG rules take only an absolute path; anything else counts as unset.
bool Usable(const std::string& folder) {
    return !folder.empty() && folder.front() == '/';
}

// $XDG_..._HOME/dvk3e, else HOME/<fallback>/dvk3e; empty when neither is usable.
std::string UserFolder(const std::string& xdg, const std::string& home, const char* fallback) {
    if (Usable(xdg))
        return Utf8Text(Utf8Path(xdg) / "dvk3e");
    if (Usable(home))
        return Utf8Text(Utf8Path(home) / Utf8Path(fallback) / "dvk3e");
    return {};
}

} // namespace

FilePlaces ChooseFilePlaces(const FilePlaceFacts& facts) {
    const std::string& beside = facts.executableFolder;
    if (facts.windows || facts.portableMarker)
        return {beside, beside};
    std::string config = UserFolder(facts.xdgConfigHome, facts.home, ".config");
    std::string data = UserFolder(facts.xdgDataHome, facts.home, ".local/share");
    if (facts.settingsBeside) {
        // Root can write nearly anywhere, so for root a writable folder says nothing about whose
        // it is. With only DVK3E.INI beside the executable, HOME=/root and XDG_DATA_HOME unset,
        // root's records go to /root/.local/share/dvk3e while the settings stay; an operator who
        // can write there keeps both together.
        const bool operatorsFolder = facts.executableFolderWritable && !facts.superuser;
        const bool recordsStay = facts.recordsBeside || operatorsFolder || data.empty();
        return {beside, recordsStay ? beside : data};
    }
    return {config.empty() ? beside : config, data.empty() ? beside : data};
}

bool FolderIsWritable(const std::string& folder) {
    std::error_code error;
    if (!fs::is_directory(Utf8Path(folder), error))
        return false;
    const fs::path probe = Utf8Path(folder) / ".dvk3e-write-probe";
    {
        // Append mode creates a missing probe and truncates nothing. The inner block closes the
        // file before it is removed, since Windows may refuse to remove an open one.
        std::ofstream out(probe, std::ios::binary | std::ios::app);
        if (!out)
            return false;
    }
    fs::remove(probe, error);
    return true;
}

FilePlaceFacts FilePlaceFactsHere(const std::string& executableFolder) {
    FilePlaceFacts facts;
    facts.executableFolder = executableFolder;
    std::error_code error;
    const auto besideExecutable = [&](const char* name) {
        return fs::exists(Utf8Path(executableFolder) / name, error);
    };
    facts.portableMarker = besideExecutable(PortableMarkerName);
    facts.settingsBeside = fs::exists(Utf8Path(SettingsFilePath(executableFolder)), error);
    facts.recordsBeside = besideExecutable("DVK3E.db");
#ifndef _WIN32
    facts.superuser = geteuid() == 0;
    facts.xdgConfigHome = Environment("XDG_CONFIG_HOME");
    facts.xdgDataHome = Environment("XDG_DATA_HOME");
    facts.home = Environment("HOME");
    if (!Usable(facts.home)) {
        // Started without a home (a service, some sudo): the password file names it.
        if (const passwd* user = getpwuid(geteuid()); user != nullptr && user->pw_dir != nullptr)
            facts.home = user->pw_dir;
    }
#endif
    // Asked only where it counts, and never of the superuser, who can write anywhere.
    if (facts.settingsBeside && !facts.recordsBeside && !facts.portableMarker && !facts.windows &&
        !facts.superuser)
        facts.executableFolderWritable = FolderIsWritable(executableFolder);
    return facts;
}

FilePlaces FilePlacesHere(const std::string& executableFolder) {
    return ChooseFilePlaces(FilePlaceFactsHere(executableFolder));
}

bool MakeFolder(const std::string& folder) {
    std::error_code error;
    const fs::path path = Utf8Path(folder);
    if (fs::is_directory(path, error))
        return true;
#ifdef _WIN32
    fs::create_directories(path, error);
#else
    // Each missing folder from the top down, made 0700 (the umask may only take away).
    fs::path made;
    for (const fs::path& part : path) {
        made /= part;
        // EEXIST is passed over, so folders already there are kept, even one another process has
        // just made. A plain file of that name gives EEXIST too, which is why the is_directory
        // test at the end has the last word.
        if (mkdir(made.c_str(), S_IRWXU) != 0 && errno != EEXIST)
            return false;
    }
#endif
    return fs::is_directory(path, error);
}
