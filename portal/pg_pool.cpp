#include "portal/pg_pool.h"

#include "central/central_store.h"

namespace kt42r::portal {

std::unique_ptr<central::PgConnection> PgPool::take(std::string& error)
{
    {
        std::lock_guard lock(mutex_);
        if (!idle_.empty()) {
            auto db = std::move(idle_.back());
            idle_.pop_back();
            return db;
        }
    }
    auto db = std::make_unique<central::PgConnection>();
    if (!db->connect(url_)) {
        error = central::connection_message(*db, url_);
        return nullptr;
    }
    return db;
}

void PgPool::give(std::unique_ptr<central::PgConnection> db)
{
    // A connection that broke, or was left inside a transaction, is not
    // handed to the next request.
    if (!db || !db->connected() || db->failure() == central::PgFailure::ConnectionLost)
        return;
    std::lock_guard lock(mutex_);
    idle_.push_back(std::move(db));
}

}  // namespace kt42r::portal
