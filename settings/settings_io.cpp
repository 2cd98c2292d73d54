#include "settings/settings_io.h"

#include <algorithm>
#include <array>
#include <filesystem>
#include <system_error>
#include <thread>

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace SettingsIo {

namespace {

using Clock = std::chrono::steady_clock;

// Another instance holds the lock only while it rewrites a small file.
constexpr auto LockPoll = std::chrono::milliseconds(2);
// A writer whose file was replaced under it while it waited starts again on
// the new file; each such round means another writer got through.
constexpr int MaxOpenRounds = 64;
constexpr int MaxLinks = 40;

// Calls tryOnce until it succeeds or the deadline has passed.
template <typename Try> bool Poll(Try tryOnce, Clock::time_point deadline) {
    for (;;) {
        if (tryOnce())
            return true;
        if (Clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(LockPoll);
    }
}

} // namespace

namespace {

// Paths are UTF-8 text throughout the program; std::filesystem takes a narrow
// string in the local code page on Windows, which cannot hold every name.
std::filesystem::path PathOf(const std::string& utf8) {
    return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

std::string Utf8Of(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

} // namespace

std::string LinkTarget(const std::string& path) {
    namespace fs = std::filesystem;
    fs::path current = PathOf(path);
    std::error_code error;
    for (int i = 0; i < MaxLinks && fs::is_symlink(fs::symlink_status(current, error)); ++i) {
        const fs::path target = fs::read_symlink(current, error);
        if (error)
            break;
        current = target.is_absolute() ? target : current.parent_path() / target;
    }
    return Utf8Of(current);
}

#ifndef _WIN32

namespace {

int Descriptor(std::intptr_t handle) {
    return static_cast<int>(handle);
}

bool TryLock(int fd, int operation) {
    while (flock(fd, operation | LOCK_NB) != 0) {
        if (errno != EINTR)
            return false;
    }
    return true;
}

bool Lock(int fd, int operation, Clock::time_point deadline) {
    return Poll([&] { return TryLock(fd, operation); }, deadline);
}

bool ReadUpTo(int fd, std::size_t limit, FileBytes& file) {
    // Read a piece at a time and appended: a settings file is a few hundred
    // bytes, and sizing the buffer for more would clear all of it first.
    constexpr std::size_t Piece = 16 * 1024;
    std::array<char, Piece> piece;
    file.bytes.clear();
    std::size_t done = 0;
    while (done < limit + 1) {
        const std::size_t want = std::min(Piece, limit + 1 - done);
        const ssize_t n = pread(fd, piece.data(), want, static_cast<off_t>(done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0)
            break;
        file.bytes.append(piece.data(), static_cast<std::size_t>(n));
        done += static_cast<std::size_t>(n);
        // Only regular files are read, and one reads short only at its end:
        // no second call to learn that.
        if (static_cast<std::size_t>(n) < want)
            break;
    }
    file.beyondLimit = done > limit;
    file.bytes.resize(std::min(done, limit));
    return true;
}

bool WriteAll(int fd, const std::string& bytes, off_t offset) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n =
            pwrite(fd, bytes.data() + done, bytes.size() - done, offset + static_cast<off_t>(done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

bool WriteProtected(const struct stat& info, const std::string& path) {
    // No write bit at all is a read-only file even for the superuser, as the
    // read-only attribute is on Windows.
    return (info.st_mode & 0222) == 0 || faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0;
}

bool SameFile(int fd, const std::string& path) {
    struct stat open {};
    struct stat named {};
    return fstat(fd, &open) == 0 && stat(path.c_str(), &named) == 0 && open.st_dev == named.st_dev &&
           open.st_ino == named.st_ino;
}

void SyncFolder(const std::string& path) {
    const std::string folder = Utf8Of(PathOf(path).parent_path());
    const int fd = open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        fsync(fd);
        close(fd);
    }
}

} // namespace

FileBytes ReadFile(const std::string& path, std::size_t limit, std::chrono::milliseconds lockWait) {
    FileBytes file;
    // Non-blocking, so that a FIFO does not wait for a writer; fstat then
    // turns away everything but a regular file before a byte is read.
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        file.outcome = errno == ENOENT ? ReadOutcome::Missing : ReadOutcome::Unreadable;
        return file;
    }
    struct stat info {};
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        close(fd);
        file.outcome = ReadOutcome::Unreadable;
        return file;
    }
    // A writer rewriting in place is waited for; a lock that never comes does not stop the start.
    Lock(fd, LOCK_SH, Clock::now() + lockWait);
    file.outcome = ReadUpTo(fd, limit, file) ? ReadOutcome::Read : ReadOutcome::Unreadable;
    close(fd);
    if (file.outcome != ReadOutcome::Read)
        file.bytes.clear();
    file.readOnly = WriteProtected(info, path);
    return file;
}

std::unique_ptr<LockedFile> LockedFile::Open(const std::string& path, std::chrono::milliseconds wait) {
    const auto deadline = Clock::now() + wait;
    for (int round = 0; round < MaxOpenRounds; ++round) {
        struct stat info {};
        if (stat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode))
            return nullptr;
        bool created = false;
        int fd = open(path.c_str(), O_RDWR | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (fd < 0 && errno == ENOENT) {
            fd = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC, 0666);
            created = fd >= 0;
            if (fd < 0 && errno == EEXIST)
                continue;
        }
        if (fd < 0)
            return nullptr;
        if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || WriteProtected(info, path) ||
            !Lock(fd, LOCK_EX, deadline)) {
            close(fd);
            return nullptr;
        }
        // Replaced by another writer while we waited: take the new file.
        if (SameFile(fd, path))
            return std::unique_ptr<LockedFile>(new LockedFile(path, fd, created));
        close(fd);
    }
    return nullptr;
}

LockedFile::LockedFile(std::string path, std::intptr_t handle, bool created)
    : m_path(std::move(path)), m_handle(handle), m_created(created) {
}

LockedFile::~LockedFile() {
    if (m_created)
        unlink(m_path.c_str());
    close(Descriptor(m_handle));
}

FileBytes LockedFile::Read(std::size_t limit) {
    FileBytes file;
    file.outcome = ReadUpTo(Descriptor(m_handle), limit, file) ? ReadOutcome::Read : ReadOutcome::Unreadable;
    return file;
}

bool LockedFile::Replace(const std::string& bytes) {
    const int fd = Descriptor(m_handle);
    struct stat info {};
    if (fstat(fd, &info) != 0)
        return false;
    std::string temp = m_path + ".XXXXXX";
    const int out = mkostemp(temp.data(), O_CLOEXEC);
    if (out < 0) {
        // A folder that takes no new file: the file itself is still ours to write.
        return (errno == EACCES || errno == EPERM || errno == EROFS) && ReplaceInPlace(bytes);
    }
    // The new file takes the old one's permissions and, where we may give
    // it, its owner; where we may not, the old file is written in place.
    struct stat made {};
    const bool keepsOwner =
        fchown(out, info.st_uid, info.st_gid) == 0 ||
        (fstat(out, &made) == 0 && made.st_uid == info.st_uid && made.st_gid == info.st_gid);
    const bool written =
        keepsOwner && fchmod(out, info.st_mode & 07777) == 0 && WriteAll(out, bytes, 0) && fsync(out) == 0;
    if (close(out) != 0 || !written || rename(temp.c_str(), m_path.c_str()) != 0) {
        unlink(temp.c_str());
        return !keepsOwner && ReplaceInPlace(bytes);
    }
    SyncFolder(m_path);
    m_created = false;
    return true;
}

bool LockedFile::ReplaceInPlace(const std::string& bytes) {
    const int fd = Descriptor(m_handle);
    struct stat info {};
    if (fstat(fd, &info) != 0)
        return false;
    // The room is taken first, so that a full disk fails before the old text is touched.
    const auto size = static_cast<off_t>(bytes.size());
    if (size > info.st_size) {
        const int reserved = posix_fallocate(fd, 0, size);
        if (reserved != 0 && reserved != EOPNOTSUPP && reserved != EINVAL)
            return false;
    }
    if (!WriteAll(fd, bytes, 0) || ftruncate(fd, size) != 0 || fsync(fd) != 0)
        return false;
    m_created = false;
    return true;
}

#else // _WIN32

namespace {

// The lock covers one byte far beyond any settings file: Windows locks keep
// others from reading what they cover, and readers must not be stopped.
constexpr DWORD LockOffsetLow = 0xFFFFFFFEU;
constexpr DWORD LockOffsetHigh = 0x7FFFFFFFU;

HANDLE Handle(std::intptr_t handle) {
    return reinterpret_cast<HANDLE>(handle);
}

std::wstring Wide(const std::string& utf8) {
    if (utf8.empty())
        return {};
    const int length =
        MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), length);
    return wide;
}

HANDLE OpenShared(const std::string& path, DWORD access, DWORD disposition) {
    return CreateFileW(Wide(path).c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                       nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
}

bool Lock(HANDLE file, DWORD flags, Clock::time_point deadline) {
    return Poll(
        [&] {
            OVERLAPPED where{};
            where.Offset = LockOffsetLow;
            where.OffsetHigh = LockOffsetHigh;
            return LockFileEx(file, flags | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &where) != 0;
        },
        deadline);
}

bool IsRegular(HANDLE file) {
    BY_HANDLE_FILE_INFORMATION info{};
    return GetFileType(file) == FILE_TYPE_DISK && GetFileInformationByHandle(file, &info) != 0 &&
           (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

bool WriteProtected(HANDLE file, const std::string& path) {
    BY_HANDLE_FILE_INFORMATION info{};
    if (GetFileInformationByHandle(file, &info) == 0 ||
        (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0)
        return true;
    const HANDLE probe = OpenShared(path, GENERIC_WRITE, OPEN_EXISTING);
    if (probe == INVALID_HANDLE_VALUE)
        return true;
    CloseHandle(probe);
    return false;
}

bool ReadUpTo(HANDLE file, std::size_t limit, FileBytes& out) {
    out.bytes.assign(limit + 1, '\0');
    std::size_t done = 0;
    LARGE_INTEGER start{};
    if (SetFilePointerEx(file, start, nullptr, FILE_BEGIN) == 0)
        return false;
    while (done < out.bytes.size()) {
        DWORD n = 0;
        if (::ReadFile(file, out.bytes.data() + done, static_cast<DWORD>(out.bytes.size() - done), &n,
                       nullptr) == 0)
            return false;
        if (n == 0)
            break;
        done += n;
    }
    out.beyondLimit = done > limit;
    out.bytes.resize(std::min(done, limit));
    return true;
}

bool WriteAll(HANDLE file, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        DWORD n = 0;
        if (::WriteFile(file, bytes.data() + done, static_cast<DWORD>(bytes.size() - done), &n, nullptr) ==
                0 ||
            n == 0)
            return false;
        done += n;
    }
    return true;
}

bool SameFile(HANDLE file, const std::string& path) {
    const HANDLE named = OpenShared(path, 0, OPEN_EXISTING);
    if (named == INVALID_HANDLE_VALUE)
        return false;
    BY_HANDLE_FILE_INFORMATION a{};
    BY_HANDLE_FILE_INFORMATION b{};
    const bool same = GetFileInformationByHandle(file, &a) != 0 &&
                      GetFileInformationByHandle(named, &b) != 0 &&
                      a.dwVolumeSerialNumber == b.dwVolumeSerialNumber &&
                      a.nFileIndexHigh == b.nFileIndexHigh && a.nFileIndexLow == b.nFileIndexLow;
    CloseHandle(named);
    return same;
}

} // namespace

FileBytes ReadFile(const std::string& path, std::size_t limit, std::chrono::milliseconds lockWait) {
    FileBytes file;
    const HANDLE handle = OpenShared(path, GENERIC_READ, OPEN_EXISTING);
    if (handle == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        file.outcome = error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND
                           ? ReadOutcome::Missing
                           : ReadOutcome::Unreadable;
        return file;
    }
    if (!IsRegular(handle)) {
        CloseHandle(handle);
        file.outcome = ReadOutcome::Unreadable;
        return file;
    }
    Lock(handle, 0, Clock::now() + lockWait);
    file.outcome = ReadUpTo(handle, limit, file) ? ReadOutcome::Read : ReadOutcome::Unreadable;
    if (file.outcome != ReadOutcome::Read)
        file.bytes.clear();
    file.readOnly = WriteProtected(handle, path);
    CloseHandle(handle);
    return file;
}

std::unique_ptr<LockedFile> LockedFile::Open(const std::string& path, std::chrono::milliseconds wait) {
    const auto deadline = Clock::now() + wait;
    for (int round = 0; round < MaxOpenRounds; ++round) {
        const HANDLE handle = OpenShared(path, GENERIC_READ | GENERIC_WRITE, OPEN_ALWAYS);
        if (handle == INVALID_HANDLE_VALUE)
            return nullptr;
        const bool created = GetLastError() != ERROR_ALREADY_EXISTS;
        if (!IsRegular(handle) || WriteProtected(handle, path) ||
            !Lock(handle, LOCKFILE_EXCLUSIVE_LOCK, deadline)) {
            CloseHandle(handle);
            return nullptr;
        }
        if (SameFile(handle, path))
            return std::unique_ptr<LockedFile>(
                new LockedFile(path, reinterpret_cast<std::intptr_t>(handle), created));
        CloseHandle(handle);
    }
    return nullptr;
}

LockedFile::LockedFile(std::string path, std::intptr_t handle, bool created)
    : m_path(std::move(path)), m_handle(handle), m_created(created) {
}

LockedFile::~LockedFile() {
    if (m_created)
        DeleteFileW(Wide(m_path).c_str());
    CloseHandle(Handle(m_handle));
}

FileBytes LockedFile::Read(std::size_t limit) {
    FileBytes file;
    file.outcome = ReadUpTo(Handle(m_handle), limit, file) ? ReadOutcome::Read : ReadOutcome::Unreadable;
    return file;
}

bool LockedFile::Replace(const std::string& bytes) {
    static unsigned counter = 0;
    const std::string temp = m_path + "." + std::to_string(GetCurrentProcessId()) + "-" +
                             std::to_string(GetTickCount64()) + "-" + std::to_string(++counter) + ".tmp";
    const HANDLE out = CreateFileW(Wide(temp).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                   FILE_ATTRIBUTE_NORMAL, nullptr);
    if (out == INVALID_HANDLE_VALUE)
        return ReplaceInPlace(bytes);
    const bool written = WriteAll(out, bytes) && FlushFileBuffers(out) != 0;
    CloseHandle(out);
    // Moved over the old file in one step: a plain rename fails on Windows
    // while the target exists. MoveFileEx either replaces it whole or leaves
    // it as it was (ReplaceFile can leave temporary files of its own behind
    // when another program holds the file). The new file takes the old one's
    // attributes (hidden, archive); the folder's permissions apply to both.
    const DWORD attributes = GetFileAttributesW(Wide(m_path).c_str());
    if (written && attributes != INVALID_FILE_ATTRIBUTES) {
        SetFileAttributesW(Wide(temp).c_str(), attributes & ~DWORD{FILE_ATTRIBUTE_READONLY});
        if (MoveFileExW(Wide(temp).c_str(), Wide(m_path).c_str(),
                        MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0) {
            m_created = false;
            return true;
        }
    }
    DeleteFileW(Wide(temp).c_str());
    return written && ReplaceInPlace(bytes);
}

bool LockedFile::ReplaceInPlace(const std::string& bytes) {
    const HANDLE file = Handle(m_handle);
    LARGE_INTEGER size{};
    LARGE_INTEGER start{};
    size.QuadPart = static_cast<LONGLONG>(bytes.size());
    LARGE_INTEGER current{};
    if (GetFileSizeEx(file, &current) == 0)
        return false;
    // The room is taken first, so that a full disk fails before the old text is touched.
    if (size.QuadPart > current.QuadPart &&
        (SetFilePointerEx(file, size, nullptr, FILE_BEGIN) == 0 || SetEndOfFile(file) == 0))
        return false;
    if (SetFilePointerEx(file, start, nullptr, FILE_BEGIN) == 0 || !WriteAll(file, bytes) ||
        SetFilePointerEx(file, size, nullptr, FILE_BEGIN) == 0 || SetEndOfFile(file) == 0 ||
        FlushFileBuffers(file) == 0)
        return false;
    m_created = false;
    return true;
}

#endif

} // namespace SettingsIo
