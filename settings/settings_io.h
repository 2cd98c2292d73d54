#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

// The file system under the settings file: the one place with calls of the
// operating system (POSIX here, Win32 under _WIN32).
//
// Readers and writers of the file take an advisory lock on it, so that two
// instances of the program in one folder take turns: a writer holds it
// exclusively from reading the file to replacing it, a reader shares it. A
// writer replaces the file with a uniquely named temporary file in the same
// folder, moved over it in one step with the file's permissions; where no file
// can be made in that folder the file is rewritten in place instead, still
// under the lock. Locks are waited for a bounded time, never for ever.
namespace SettingsIo {

enum class ReadOutcome {
    Missing,    // no such file
    Read,       // a regular file, read
    Unreadable, // there is something, but not a regular file we may read
};

struct FileBytes {
    ReadOutcome outcome = ReadOutcome::Missing;
    std::string bytes;        // at most the limit asked for
    bool beyondLimit = false; // the file holds more than that
    bool readOnly = false;    // it may not be written (no write permission)
};

// Reads a regular file, at most `limit` bytes, without blocking on what is no
// regular file (a FIFO, a device, a folder: Unreadable, nothing read). A
// writer holding the lock is waited for up to `lockWait`; after that the file
// is read all the same.
FileBytes ReadFile(const std::string& path, std::size_t limit, std::chrono::milliseconds lockWait);

// The file a path names, symbolic links followed (relative ones from the
// folder of the link); the path itself when it is no link. Gives up after 40
// links, as the system does.
std::string LinkTarget(const std::string& path);

// A regular file opened for writing under the exclusive lock, created empty
// when missing. The lock goes with the object; a file it created and never
// replaced goes too.
class LockedFile {
public:
    // Nothing when the path is no regular file, the file may not be written,
    // or the lock was not had within `wait`.
    static std::unique_ptr<LockedFile> Open(const std::string& path, std::chrono::milliseconds wait);
    ~LockedFile();
    LockedFile(const LockedFile&) = delete;
    LockedFile& operator=(const LockedFile&) = delete;

    // The file as it is now, at most `limit` bytes.
    FileBytes Read(std::size_t limit);
    // The file's whole content becomes `bytes`: through a temporary file moved
    // over it, or rewritten in place when the folder takes no new file. False
    // when neither could be done; the file is then as it was.
    bool Replace(const std::string& bytes);

private:
    LockedFile(std::string path, std::intptr_t handle, bool created);
    bool ReplaceInPlace(const std::string& bytes);

    std::string m_path;
    std::intptr_t m_handle;
    bool m_created;
};

} // namespace SettingsIo
