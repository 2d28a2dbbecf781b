// Connections to one database shared by the server's worker threads: a
// thread takes one for a request and gives it back after; a broken one is
// dropped, and the next take connects anew. The pool holds at most as many
// connections as requests ran at once (the server's worker count).
#pragma once

#include "central/pg_connection.h"

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace kt42r::portal {

class PgPool {
public:
    explicit PgPool(std::string url) : url_(std::move(url)) {}

    // A connected connection, or nullptr with error set.
    std::unique_ptr<central::PgConnection> take(std::string& error);
    void give(std::unique_ptr<central::PgConnection> db);

private:
    std::string url_;
    std::mutex mutex_;
    std::vector<std::unique_ptr<central::PgConnection>> idle_;
};

// One connection for the length of a scope.
class PooledConnection {
public:
    explicit PooledConnection(PgPool& pool) : pool_(pool), db_(pool.take(error_)) {}
    ~PooledConnection() { pool_.give(std::move(db_)); }
    PooledConnection(const PooledConnection&) = delete;
    PooledConnection& operator=(const PooledConnection&) = delete;

    explicit operator bool() const { return db_ != nullptr; }
    central::PgConnection& operator*() { return *db_; }
    const std::string& error() const { return error_; }

private:
    PgPool& pool_;
    std::string error_;
    std::unique_ptr<central::PgConnection> db_;
};

}  // namespace kt42r::portal
