#pragma once

#include <string>

// Where DVK3E.INI (and DVK3E.db beside it) is kept. Beside the executable
// when a DVK3E.INI is there already (portable use) or that folder can be
// written; otherwise, for a program installed where the operator cannot
// write, in the user's configuration folder: $XDG_CONFIG_HOME/dvk3e, or
// ~/.config/dvk3e when XDG_CONFIG_HOME is unset, empty or not absolute.
// On Windows the file always stays beside the executable.

struct SettingsPlaceInputs {
    std::string executableFolder;
    bool fileBesideExecutable = false;    // a DVK3E.INI is there
    bool executableFolderWritable = true; // a file could be made there
    std::string xdgConfigHome;            // the variable's value, empty when unset
    std::string home;                     // $HOME
};

// The folder for the settings file, from the facts above; the executable's
// folder when no other can be named (no usable XDG_CONFIG_HOME nor HOME).
std::string ChooseSettingsFolder(const SettingsPlaceInputs& inputs);

// Whether a file can be made in folder: a probe file is created and removed,
// which also tells a read-only file system and holds for the superuser.
bool FolderIsWritable(const std::string& folder);

// ChooseSettingsFolder with the facts of this machine and process; a
// configuration folder chosen is created when missing.
std::string SettingsFolderHere(const std::string& executableFolder);
