/*
 * Opens and closes pseudo-terminals and manages a symlink that gives one a stable path. Functions
 * that can fail return false with the reason in error, and opening fills the terminal only once
 * all required steps have worked. The caller then owns both descriptors until ClosePseudoTerminal.
 */
#include "sim/pseudo_terminal.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string Errno(const std::string& what) {
    return what + ": " + std::strerror(errno);
}

} // namespace

bool OpenPseudoTerminal(PseudoTerminal& terminal, std::string& error) {
    const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0) {
        error = Errno("posix_openpt");
        return false;
    }
    char name[256] = {};
    if (grantpt(master) != 0 || unlockpt(master) != 0 || ptsname_r(master, name, sizeof name) != 0) {
        // Built before close, which may overwrite errno.
        error = Errno("pseudo-terminal");
        close(master);
        return false;
    }
    // The other end can be opened only after unlockpt. O_NOCTTY keeps it from becoming the
    // process's controlling terminal.
    const int slaveFd = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (slaveFd < 0) {
        error = Errno(std::string("open ") + name);
        close(master);
        return false;
    }
    const int flags = fcntl(master, F_GETFL);
    if (flags >= 0)
        fcntl(master, F_SETFL, flags | O_NONBLOCK);
    terminal.master = master;
    terminal.ownSlave = slaveFd;
    terminal.name = name;
    return true;
}

void ClosePseudoTerminal(PseudoTerminal& terminal) {
    if (terminal.master >= 0)
        close(terminal.master);
    if (terminal.ownSlave >= 0)
        close(terminal.ownSlave);
    // Resetting to -1 makes a second close harmless.
    terminal.master = -1;
    terminal.ownSlave = -1;
}

bool PlaceLink(const std::string& link, const std::string& target, std::string& error) {
    struct stat st {};
    // lstat looks at the link itself, so a dangling symlink still counts as one and can be
    // replaced.
    if (lstat(link.c_str(), &st) == 0 && !S_ISLNK(st.st_mode)) {
        error = link + " exists and is not a symlink";
        return false;
    }
    const std::string temp = link + ".new" + std::to_string(getpid());
    // Clears a leftover of the same name, which would make symlink fail.
    unlink(temp.c_str());
    if (symlink(target.c_str(), temp.c_str()) != 0) {
        error = Errno("symlink " + link);
        return false;
    }
    if (rename(temp.c_str(), link.c_str()) != 0) {
        error = Errno("rename to " + link);
        unlink(temp.c_str());
        return false;
    }
    return true;
}

void RemoveLink(const std::string& link, const std::string& target) {
    char buffer[4096];
    const ssize_t n = readlink(link.c_str(), buffer, sizeof buffer - 1);
    if (n <= 0)
        return;
    // readlink adds no terminating zero, so the length comes from n. A link since pointed
    // elsewhere stays.
    if (std::string(buffer, static_cast<std::size_t>(n)) == target)
        unlink(link.c_str());
}
