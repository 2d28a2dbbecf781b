// A thin owner of an SQLite connection and its prepared statements. Every
// value goes in through a bound parameter; nothing from outside is ever
// pasted into SQL text. Failures are result codes (SQLITE_*), never
// exceptions.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

struct sqlite3;
struct sqlite3_stmt;

namespace kt42r::index {

class Statement {
public:
    Statement() = default;
    Statement(sqlite3* db, std::string_view sql);
    ~Statement();
    Statement(Statement&& other) noexcept;
    Statement& operator=(Statement&& other) noexcept;
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    // The prepare's code: SQLITE_OK when the statement can run.
    int prepared() const { return prepare_code_; }

    // Parameters are numbered from 1. Texts and blobs are copied.
    void bind(int i, std::int64_t v);
    void bind(int i, std::string_view text);
    void bind_blob(int i, const void* data, std::size_t size);
    // SQLITE_ROW, SQLITE_DONE or an error code.
    int step();
    // Ready to run again, with the bindings cleared.
    void reset();
    // step() until done; SQLITE_DONE on success.
    int run();

    std::int64_t integer(int column) const;
    std::string text(int column) const;
    std::string blob(int column) const;

private:
    sqlite3_stmt* stmt_ = nullptr;
    int prepare_code_ = 0;
};

class Database {
public:
    Database() = default;
    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    // Opens (creating) the file; ":memory:" for a database in memory.
    int open(const std::string& path);
    void close();
    bool is_open() const { return db_ != nullptr; }

    // Runs SQL text of our own (schema, pragmas, transactions).
    int exec(const char* sql);
    Statement prepare(std::string_view sql) { return Statement(db_, sql); }
    // The text of the failure rc: the connection's own message while it is
    // still about rc, else SQLite's text for the code (a ROLLBACK after the
    // failure has put its own message in place).
    std::string error_text(int rc) const;
    sqlite3* handle() const { return db_; }

private:
    sqlite3* db_ = nullptr;
};

// Whether a code says the file is not a sound database of ours.
bool is_damage_code(int code);

}  // namespace kt42r::index
