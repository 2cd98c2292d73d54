#pragma once

#include <string>
#include <vector>

// A PostgreSQL server of the test's own: a fresh cluster in a temporary
// folder, reached only through a Unix socket in that folder, removed at the
// end. Made with the initdb and pg_ctl of the installed server (pg_config
// --bindir, else the newest /usr/lib/postgresql/*/bin). The server refuses to
// run as root, so under root (as in CI) the folder is given to "nobody" and
// the programs run as that user.
class PostgresServer {
public:
    PostgresServer();
    ~PostgresServer();
    PostgresServer(const PostgresServer&) = delete;
    PostgresServer& operator=(const PostgresServer&) = delete;

    // False, with the reason in Error() and the server's log, when it failed.
    bool Start();
    bool Stop();
    const std::string& Error() const { return m_error; }

    // For libpq: the socket folder, the database "postgres", user "dvk3e".
    std::string ConnectionString() const;
    // The server's processes: the postmaster first, then its children (the
    // backends and helpers); empty when it is not running.
    std::vector<int> Processes() const;
    // The rows of one query, each value as text ("" for NULL).
    std::vector<std::vector<std::string>> Rows(const std::string& sql) const;

private:
    bool Run(const std::vector<std::string>& arguments);
    bool Failed(const std::string& what);

    std::string m_bin;
    std::string m_dir;
    bool m_running = false;
    std::string m_error;
};
