/*
 * Wraps an SQLite connection and its prepared statements in move-only owners that release their
 * handles in their destructors. Database::open sets the connection up, prepare hands out Statement
 * objects on it, and each Statement is bound, stepped and read until it is finalized. Failures
 * come back as SQLite result codes, which error_text turns into text and is_damage_code sorts.
 */
#include "index/sqlite_db.h"

#include <sqlite3.h>

#include <utility>

namespace kt42r::index {

Statement::Statement(sqlite3* db, std::string_view sql)
{
    // A null connection gives SQLITE_MISUSE without calling SQLite, so prepared() reports it and
    // step() refuses the null statement; passing the size means sql need not end in a NUL.
    prepare_code_ = db ? sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &stmt_,
                                            nullptr)
                       : SQLITE_MISUSE;
}

Statement::~Statement()
{
    // sqlite3_finalize does nothing on a null statement, so a default-made, moved-from or failed
    // one needs no check.
    sqlite3_finalize(stmt_);
}

// The source keeps its code but loses its handle, so its destructor finalizes nothing.
Statement::Statement(Statement&& other) noexcept
    : stmt_(std::exchange(other.stmt_, nullptr)), prepare_code_(other.prepare_code_)
{
}

Statement& Statement::operator=(Statement&& other) noexcept
{
    if (this != &other) {
        sqlite3_finalize(stmt_);
        stmt_ = std::exchange(other.stmt_, nullptr);
        prepare_code_ = other.prepare_code_;
    }
    return *this;
}

void Statement::bind(int i, std::int64_t v)
{
    sqlite3_bind_int64(stmt_, i, v);
}

void Statement::bind(int i, std::string_view text)
{
    // SQLITE_TRANSIENT makes SQLite copy the bytes, so the caller's buffer may go away right after
    // the bind.
    sqlite3_bind_text64(stmt_, i, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
}

void Statement::bind_blob(int i, const void* data, std::size_t size)
{
    sqlite3_bind_blob64(stmt_, i, data, size, SQLITE_TRANSIENT);
}

int Statement::step()
{
    return stmt_ ? sqlite3_step(stmt_) : SQLITE_MISUSE;
}

void Statement::reset()
{
    // sqlite3_reset keeps the bindings; clearing them sets every parameter back to NULL, so a
    // reused statement bound with fewer values carries no old ones.
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
}

int Statement::run()
{
    int rc;
    // Rows are dropped; only the last code counts, SQLITE_DONE on success.
    while ((rc = step()) == SQLITE_ROW) {
    }
    return rc;
}

std::int64_t Statement::integer(int column) const
{
    return sqlite3_column_int64(stmt_, column);
}

std::string Statement::text(int column) const
{
    const auto* p = sqlite3_column_text(stmt_, column);
    const int n = sqlite3_column_bytes(stmt_, column);
    // The text is fetched before its byte count, and the length comes from the count, so NUL bytes
    // inside the value are kept.
    return p ? std::string(reinterpret_cast<const char*>(p), static_cast<std::size_t>(n)) : std::string();
}

std::string Statement::blob(int column) const
{
    const void* p = sqlite3_column_blob(stmt_, column);
    const int n = sqlite3_column_bytes(stmt_, column);
    return p ? std::string(static_cast<const char*>(p), static_cast<std::size_t>(n)) : std::string();
}

Database::~Database()
{
    close();
}

int Database::open(const std::string& path)
{
    close();
    // SQLite can hand back a handle even when the open fails, and that handle still has to be
    // closed.
    const int rc = sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                                   nullptr);
    if (rc != SQLITE_OK) {
        close();
        return rc;
    }
    // The file may come from anywhere: nothing in its schema may run code of
    // its own, and writes that could damage it on purpose are refused.
    sqlite3_db_config(db_, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
    sqlite3_db_config(db_, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
    sqlite3_db_config(db_, SQLITE_DBCONFIG_ENABLE_TRIGGER, 0, nullptr);
    sqlite3_db_config(db_, SQLITE_DBCONFIG_ENABLE_VIEW, 0, nullptr);
    // Another program's lock is waited on for up to 10 seconds before a call gives SQLITE_BUSY.
    sqlite3_busy_timeout(db_, 10000);
    return SQLITE_OK;
}

void Database::close()
{
    // sqlite3_close_v2 puts off the real close until every statement of the connection is
    // finalized.
    if (db_)
        sqlite3_close_v2(db_);
    db_ = nullptr;
}

int Database::exec(const char* sql)
{
    return db_ ? sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) : SQLITE_MISUSE;
}

std::string Database::error_text(int rc) const
{
    // An extended code keeps its primary code in the low byte, so SQLITE_IOERR_WRITE matches a
    // connection error of SQLITE_IOERR.
    if (db_ && (sqlite3_errcode(db_) & 0xFF) == (rc & 0xFF))
        return sqlite3_errmsg(db_);
    return sqlite3_errstr(rc);
}

bool is_damage_code(int code)
{
    const int primary = code & 0xFF;
    return primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB || primary == SQLITE_SCHEMA ||
           primary == SQLITE_FORMAT;
}

}  // namespace kt42r::index
