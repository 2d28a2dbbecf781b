/*
 * Runs one PostgreSQL server per test program through an external shell script, keeping its
 * folder, port and a missing-programs flag in file-level globals that every fixture shares. start
 * launches it at most once and reads the port from the script's captured output. url and
 * create_database build connection strings and fresh per-test databases from that state.
 * PgTest::SetUp starts the server, or skips the test when the programs are absent, and makes a
 * database named after the test; CentralSchemaTest then connects and migrates central's schema
 * into it. A global test environment calls stop when the program ends.
 */
#include "tests/central/pg_test_server.h"

#include "central/central_store.h"

#include "tests/fixtures/files.h"

#include <cctype>
#include <cstdlib>
#include <filesystem>

namespace kt42r::test {

namespace {

// The server's folder; the script's combined output goes to a sibling file with ".out" appended.
std::string g_dir;
// Nonzero once started, so it also serves as the started flag for start and stop.
int g_port = 0;
// Set when the programs are found missing, so later start calls return false without running the
// script again.
bool g_missing = false;

// Runs the script with the command and the folder, each in single quotes, with stdout and stderr
// sent to the .out file; returns the exit status, or -1 when the shell did not exit normally.
int script(const std::string& command)
{
    const std::string line = std::string("'") + KT42R_PG_SERVER_SCRIPT + "' " + command + " '" +
                             g_dir + "' >'" + g_dir + ".out' 2>&1";
    const int status = std::system(line.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

bool PgTestServer::start()
{
    if (g_port)
        return true;
    if (g_missing)
        return false;
    g_dir = make_temp_dir("pg");
    const int code = script("start");
    // Exit code 77 is taken to mean the programs are missing: the flag is set and both paths are
    // removed, leaving nothing for stop.
    if (code == 77) {
        g_missing = true;
        std::error_code ec;
        std::filesystem::remove_all(g_dir, ec);
        std::filesystem::remove(g_dir + ".out", ec);
        return false;
    }
    const std::string out = read_text(g_dir + ".out");
    // The output starts with the port; atoi gives 0 when it does not, which fails the check below.
    g_port = std::atoi(out.c_str());
    EXPECT_EQ(code, 0) << out;
    EXPECT_GT(g_port, 0) << out;
    // libpq takes the password from here, as an operator's station would.
    setenv("PGPASSFILE", (g_dir + "/pgpass").c_str(), 1);
    return code == 0 && g_port > 0;
}

void PgTestServer::stop()
{
    if (!g_port)
        return;
    script("stop");
    std::error_code ec;
    std::filesystem::remove_all(g_dir, ec);
    std::filesystem::remove(g_dir + ".out", ec);
    g_port = 0;
}

void PgTestServer::kill()
{
    EXPECT_EQ(script("kill"), 0) << read_text(g_dir + ".out");
}

void PgTestServer::restart()
{
    EXPECT_EQ(script("restart"), 0) << read_text(g_dir + ".out");
}

const std::string& PgTestServer::dir()
{
    return g_dir;
}

int PgTestServer::port()
{
    return g_port;
}

std::string PgTestServer::url(const std::string& database, bool tcp)
{
    if (tcp)
        return "postgresql://kt42r@127.0.0.1:" + std::to_string(g_port) + "/" + database;
    std::string socket_dir = read_text(g_dir + "/socket_dir");
    while (!socket_dir.empty() && socket_dir.back() == '\n')
        socket_dir.pop_back();
    return "host=" + socket_dir + " port=" + std::to_string(g_port) + " user=kt42r dbname=" + database;
}

std::string PgTestServer::create_database(const std::string& name)
{
    // Each non-alphanumeric byte becomes '_' and letters are lowercased, then the name is cut to
    // PostgreSQL's 63-byte identifier limit.
    std::string db;
    for (char c : name)
        db += std::isalnum(static_cast<unsigned char>(c)) ? static_cast<char>(std::tolower(c)) : '_';
    if (db.size() > 63)
        db.resize(63);
    central::PgConnection admin;
    EXPECT_TRUE(admin.connect(url("kt42r"))) << admin.error();
    // Dropped first so a database left by an earlier run of the same test cannot make CREATE fail;
    // the result is not checked.
    admin.exec("DROP DATABASE IF EXISTS " + db);
    EXPECT_TRUE(admin.exec("CREATE DATABASE " + db)) << admin.error();
    return url(db);
}

void PgTest::SetUpTestSuite()
{
    PgTestServer::start();
}

void PgTest::TearDownTestSuite() {}

void PgTest::SetUp()
{
    // SetUpTestSuite cannot skip, so start is called again here, and each test is skipped on its
    // own when the programs are missing.
    if (!PgTestServer::start())
        GTEST_SKIP() << "PostgreSQL server programs are not installed (Debian: postgresql-15, "
                        "scripts/deps.sh installs them)";
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    url_ = PgTestServer::create_database(std::string("t_") + info->test_suite_name() + "_" + info->name());
}

void CentralSchemaTest::SetUp()
{
    PgTest::SetUp();
    // GTEST_SKIP only returns from PgTest::SetUp, so the skip has to be checked here before
    // connecting.
    if (IsSkipped())
        return;
    ASSERT_TRUE(db_.connect(url_)) << db_.error();
    std::string message;
    ASSERT_TRUE(central::migrate_schema(db_, message)) << message;
}

// Stops the server when the program ends, whichever tests ran.
class StopServer : public ::testing::Environment {
public:
    void TearDown() override { PgTestServer::stop(); }
};
const auto* const g_stop = ::testing::AddGlobalTestEnvironment(new StopServer);

}  // namespace kt42r::test
