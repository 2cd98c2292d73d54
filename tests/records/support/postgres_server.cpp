/*
 * Runs a throwaway PostgreSQL cluster by starting the server's own programs as child processes.
 * The constructor finds them, makes the folder and runs initdb; since it cannot return a failure,
 * it leaves the reason in m_error, which Start() passes on when there is no data folder. Every
 * cluster command goes through Run(), and a failure goes through Failed(), which gathers the logs
 * into m_error. m_running ties the rest together: Start() sets it, Stop() clears it, Processes()
 * needs it, and the destructor uses it to stop the server before the folder goes.
 */
#include "support/postgres_server.h"

#include <libpq-fe.h>

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

namespace fs = std::filesystem;

namespace {

std::string FindBinDir() {
    // popen succeeds even without pg_config, because it only starts a shell; fgets then reads
    // nothing, dir stays empty and the search below takes over.
    if (FILE* pipe = popen("pg_config --bindir 2>/dev/null", "r")) {
        std::array<char, 512> line{};
        std::string dir;
        if (std::fgets(line.data(), static_cast<int>(line.size()), pipe)) {
            dir = line.data();
            // fgets keeps the line end, and a path with it would never be found.
            while (!dir.empty() && (dir.back() == '\n' || dir.back() == '\r'))
                dir.pop_back();
        }
        pclose(pipe);
        if (!dir.empty() && fs::exists(fs::path(dir) / "initdb"))
            return dir;
    }
    // libpq-dev's pg_config names /usr/bin, which has no initdb: the server's
    // own folder, the newest version when there are several.
    std::string best;
    int bestVersion = -1;
    std::error_code error;
    // With an error code a missing folder gives an empty loop instead of an exception, so the
    // result is an empty string.
    for (const auto& entry : fs::directory_iterator("/usr/lib/postgresql", error)) {
        // Compared as numbers: "16" beats "9", which it would not as text. "9.6" counts as 9, and
        // a name without leading digits as 0.
        const int version = std::atoi(entry.path().filename().c_str());
        if (version > bestVersion && fs::exists(entry.path() / "bin" / "initdb")) {
            bestVersion = version;
            best = (entry.path() / "bin").string();
        }
    }
    return best;
}

} // namespace

PostgresServer::PostgresServer() {
    m_bin = FindBinDir();
    if (m_bin.empty()) {
        Failed("no PostgreSQL server installed (initdb not found)");
        return;
    }
    // /tmp rather than $TMPDIR: nobody must be able to reach the folder, and
    // the socket's path must stay short (about 100 bytes at most).
    const fs::path parent = fs::is_directory("/tmp") ? fs::path("/tmp") : fs::temp_directory_path();
    std::string pattern = (parent / "dvk3e-pg-XXXXXX").string();
    // mkdtemp writes the chosen name over the X's in place and makes the folder with mode 0700,
    // open to its owner only.
    if (!mkdtemp(pattern.data())) {
        Failed("cannot make a temporary folder");
        return;
    }
    m_dir = pattern;
    // With mode 0700 a folder owned by root would shut out the programs, which Run() starts as
    // nobody.
    if (geteuid() == 0) {
        const passwd* nobody = getpwnam("nobody");
        if (!nobody || chown(m_dir.c_str(), nobody->pw_uid, nobody->pw_gid) != 0) {
            Failed("cannot give the temporary folder to nobody");
            m_dir.clear();
            return;
        }
    }
    // "trust" asks for no password, so ConnectionString() carries none; "-U" names the user it
    // logs in as. Skipping the sync saves time on data that is thrown away.
    if (!Run({m_bin + "/initdb", "-D", m_dir + "/data", "-U", "dvk3e", "-A", "trust", "--no-sync", "-E",
              "UTF8", "--locale=C"})) {
        // Run() has already put its message and the logs into m_error; this only goes in front.
        m_error = "initdb failed: " + m_error;
    }
}

PostgresServer::~PostgresServer() {
    if (m_running)
        Stop();
    if (!m_dir.empty()) {
        std::error_code ignored;
        fs::remove_all(m_dir, ignored);
    }
}

bool PostgresServer::Start() {
    if (m_dir.empty() || !fs::exists(m_dir + "/data"))
        return Failed(m_error.empty() ? "no cluster" : m_error);
    // Socket only, in our own folder: no port to collide with another server.
    if (!Run({m_bin + "/pg_ctl", "-D", m_dir + "/data", "-l", m_dir + "/server.log", "-w", "-t", "60", "-o",
              "-k " + m_dir + " -c listen_addresses='' -p 5432 -c fsync=off", "start"})) {
        return Failed("the server did not start");
    }
    // Because of "-w" pg_ctl returns once the server is up, so a caller can connect straight after
    // this.
    m_running = true;
    return true;
}

bool PostgresServer::Stop() {
    // "fast" disconnects the clients instead of waiting for them to leave. On failure m_running
    // stays true, so the destructor tries once more.
    if (!Run({m_bin + "/pg_ctl", "-D", m_dir + "/data", "-m", "fast", "-w", "-t", "60", "stop"}))
        return Failed("the server did not stop");
    m_running = false;
    return true;
}

std::string PostgresServer::ConnectionString() const {
    // libpq takes a host that begins with a slash as a socket folder. The port then only picks the
    // socket file's name, and must match "-p" in Start().
    return "host=" + m_dir + " port=5432 dbname=postgres user=dvk3e";
}

std::vector<int> PostgresServer::Processes() const {
    std::vector<int> pids;
    std::ifstream pidFile(m_dir + "/data/postmaster.pid");
    int postmaster = 0;
    // The first line of postmaster.pid is the postmaster's process id.
    if (!m_running || !(pidFile >> postmaster) || postmaster <= 0)
        return pids;
    pids.push_back(postmaster);
    std::error_code error;
    for (const auto& entry : fs::directory_iterator("/proc", error)) {
        const int pid = std::atoi(entry.path().filename().c_str());
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        // Names in /proc that are not numbers give 0, and a process may end between the listing
        // and the read.
        if (pid <= 0 || !std::getline(stat, line))
            continue;
        // "pid (name) state ppid ...": the name may hold spaces, not a ')'.
        const auto close = line.rfind(')');
        // From "812 (postgres) S 800 ..." this leaves " S 800 ...", so the state is "S" and the
        // parent 800.
        std::istringstream rest(close == std::string::npos ? std::string() : line.substr(close + 1));
        std::string state;
        int parent = 0;
        if (rest >> state >> parent && parent == postmaster)
            pids.push_back(pid);
    }
    return pids;
}

std::vector<std::vector<std::string>> PostgresServer::Rows(const std::string& sql) const {
    std::vector<std::vector<std::string>> rows;
    const std::unique_ptr<PGconn, void (*)(PGconn*)> conn(PQconnectdb(ConnectionString().c_str()), PQfinish);
    // A failed connection gives no rows, just as an empty result does. The connection object still
    // has to be freed, which the unique_ptr does on this path too.
    if (PQstatus(conn.get()) != CONNECTION_OK)
        return rows;
    const std::unique_ptr<PGresult, void (*)(PGresult*)> result(PQexec(conn.get(), sql.c_str()), PQclear);
    // A failed query has 0 tuples, so it also ends as an empty list.
    for (int r = 0; r < PQntuples(result.get()); ++r) {
        std::vector<std::string> row;
        for (int c = 0; c < PQnfields(result.get()); ++c)
            row.emplace_back(PQgetvalue(result.get(), r, c));
        rows.push_back(std::move(row));
    }
    return rows;
}

// Runs one program to its end, its output appended to commands.log. The first argument must be the
// full path, as execv does not search PATH. True only for a normal exit with code 0; death by a
// signal counts as a failure.
bool PostgresServer::Run(const std::vector<std::string>& arguments) {
    const std::string log = m_dir + "/commands.log";
    const pid_t child = fork();
    if (child < 0)
        return Failed("fork failed");
    if (child == 0) {
        const int out = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        if (out >= 0) {
            dup2(out, 1);
            dup2(out, 2);
        }
        if (geteuid() == 0) {
            const passwd* nobody = getpwnam("nobody");
            // The order matters: once setuid has given up root, the process may no longer change
            // its groups.
            if (!nobody || setgroups(0, nullptr) != 0 || setgid(nobody->pw_gid) != 0 ||
                setuid(nobody->pw_uid) != 0)
                _exit(126);
        }
        // The programs look at the working folder, which must be theirs to read.
        if (chdir(m_dir.c_str()) != 0)
            _exit(126);
        std::vector<char*> argv;
        for (const std::string& argument : arguments)
            argv.push_back(const_cast<char*>(argument.c_str()));
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        // Reached only when execv failed. _exit leaves out the exit handlers and the buffered
        // output copied from the parent by fork.
        _exit(127);
    }
    int status = 0;
    if (waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return Failed(arguments.front() + " failed");
    return true;
}

// Returns false so that callers can write "return Failed(...)". The logs are copied into the text
// now, because the folder is removed with the object.
bool PostgresServer::Failed(const std::string& what) {
    std::ostringstream text;
    text << what;
    for (const char* name : {"/commands.log", "/server.log"}) {
        std::ifstream file(m_dir + name);
        if (file)
            text << "\n--- " << name << "\n" << file.rdbuf();
    }
    m_error = text.str();
    return false;
}
