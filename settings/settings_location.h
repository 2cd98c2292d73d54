#pragma once

#include <string>

// Where the program keeps DVK3E.INI (the settings) and DVK3E.db (the
// records).
//
// Beside the executable, both of them, on Windows and in a portable folder: one
// with a DVK3E.portable file beside the executable. Beside the executable too
// is a DVK3E.INI that is there already; the records then stay beside it when
// a DVK3E.db is there as well, or when the folder belongs to the operator (it
// can be written by someone other than the superuser).
//
// Everywhere else, the installed program above all, and for the superuser
// too, nothing is made beside the executable: the settings go to
// $XDG_CONFIG_HOME/dvk3e and the records to $XDG_DATA_HOME/dvk3e. An unset,
// empty or relative XDG_* variable is ignored: then ~/.config/dvk3e and
// ~/.local/share/dvk3e.

// The name of the file that makes the executable's folder a portable one.
inline constexpr char PortableMarkerName[] = "DVK3E.portable";

// What the choice depends on.
struct FilePlaceFacts {
    std::string executableFolder;
#ifdef _WIN32
    bool windows = true;
#else
    bool windows = false;
#endif
    bool portableMarker = false;           // a DVK3E.portable is beside the executable
    bool settingsBeside = false;           // a DVK3E.INI is beside the executable
    bool recordsBeside = false;            // a DVK3E.db is beside the executable
    bool executableFolderWritable = false; // a file could be made there
    bool superuser = false;                // the process runs as root
    std::string xdgConfigHome;             // the variables' values, empty when unset
    std::string xdgDataHome;
    std::string home; // $HOME, else the user's home folder of the password file
};

struct FilePlaces {
    std::string settingsFolder; // holds DVK3E.INI
    std::string recordsFolder;  // holds DVK3E.db
};

// The folders, from the facts above. When no folder of the user can be named
// (no usable XDG_* variable nor home), the executable's folder.
FilePlaces ChooseFilePlaces(const FilePlaceFacts& facts);

// Whether a file can be made in folder: a probe file is created and removed,
// which also tells a read-only file system and holds for the superuser.
bool FolderIsWritable(const std::string& folder);

// The facts of this machine and process for an executable in that folder:
// the files beside it, the environment, the effective user. Whether the folder
// can be written is asked only where the choice depends on it (a DVK3E.INI
// alone there, a process other than the superuser's); false otherwise.
FilePlaceFacts FilePlaceFactsHere(const std::string& executableFolder);

// ChooseFilePlaces with the facts of this machine and process. Nothing is
// made: the folders are made when they are first written (MakeFolder).
FilePlaces FilePlacesHere(const std::string& executableFolder);

// Makes folder and the folders above it that are missing, each readable only
// by its owner (0700) as the XDG rules want; true when it is a folder then.
bool MakeFolder(const std::string& folder);
