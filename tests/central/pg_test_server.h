// A PostgreSQL server of the test's own (pg_server.sh), shared by the tests
// of one program and stopped at its end; each test gets a database of its
// own. Tests skip, saying so, only when the server programs are missing.
#pragma once

#include "central/pg_connection.h"

#include <gtest/gtest.h>

#include <string>

namespace kt42r::test {

class PgTestServer {
public:
    // Starts the server once; false when the programs are not installed.
    static bool start();
    static void stop();
    // pg_ctl stop -m immediate, and the start after it (same port).
    static void kill();
    static void restart();

    static const std::string& dir();
    static int port();
    // A URL for database name over the loopback port (TCP) or the socket.
    static std::string url(const std::string& database, bool tcp = true);
    // Makes a new empty database.
    static std::string create_database(const std::string& name);
};

// GoogleTest fixture: a fresh database per test, its URL in url_.
class PgTest : public ::testing::Test {
protected:
    static void SetUpTestSuite();
    static void TearDownTestSuite();
    void SetUp() override;

    std::string url_;
};

// The same with central's schema in place and a connection to it in db_.
class CentralSchemaTest : public PgTest {
protected:
    void SetUp() override;

    central::PgConnection db_;
};

}  // namespace kt42r::test
