// kt42r-central: looks after the central database of log records.
//
//   kt42r-central init URL        creates the schema or migrates it to this
//                                 program's version (safe to run again)
//   kt42r-central status URL      schema version, stations, machines, records
//   kt42r-central conflicts URL   the records kept aside: one line each,
//                                 machine, record number, the station that
//                                 stored the kept one, the one whose
//                                 record differed, when it came
//
// URL is a libpq connection URL or "key=value" string; the password comes
// from ~/.pgpass, PGPASSFILE or a service file, never from the URL.
// Exit codes: 0 done; 1 the database failed or refused (the message says
// why); 2 bad arguments (a URL that does not parse or holds a password).
#include "central/central_store.h"
#include "central/pg_connection.h"
#include "util/program_version.h"

#include <cstdio>
#include <cstring>
#include <string>

using namespace kt42r::central;

namespace {

const char* const kUsage = "usage: kt42r-central init|status|conflicts URL\n";

int fail(const std::string& message)
{
    std::fprintf(stderr, "kt42r-central: %s\n", message.c_str());
    return 1;
}

int init(const std::string& url)
{
    PgConnection db;
    std::string message;
    if (!db.connect(url))
        return fail(connection_message(db, url));
    if (!migrate_schema(db, message))
        return fail(message);
    std::printf("%s: %s\n", describe_url(url).c_str(), message.c_str());
    return 0;
}

// Runs one query on the central database; false after saying why.
bool central_query(const std::string& url, const std::string& sql, PgRows& rows, std::string* id = nullptr)
{
    CentralStore store("");
    std::string message;
    if (!store.open(url, message) || !store.connection().query(sql, {}, rows)) {
        fail(message.empty() ? store.connection().error() : message);
        return false;
    }
    if (id)
        *id = store.database_id();
    return true;
}

int status(const std::string& url)
{
    PgRows rows;
    std::string id;
    if (!central_query(url,
                       "SELECT (SELECT max(version) FROM kt42r_schema), (SELECT count(*) FROM stations), "
                       "(SELECT count(*) FROM machines), (SELECT count(*) FROM records), "
                       "(SELECT count(*) FROM conflicts)",
                       rows, &id) ||
        rows.rows.size() != 1)
        return 1;
    const auto& r = rows.rows[0];
    std::printf("database %s\nschema version %s\nstations %s\nmachines %s\nrecords %s\nconflicts %s\n",
                id.c_str(), r[0].c_str(), r[1].c_str(), r[2].c_str(), r[3].c_str(), r[4].c_str());
    return 0;
}

int conflicts(const std::string& url)
{
    PgRows rows;
    if (!central_query(url,
                       "SELECT machine_id, record_no, stored_station, arriving_station, "
                       "to_char(arrived_at, 'YYYY-MM-DD HH24:MI:SS') FROM conflicts "
                       "ORDER BY machine_id, record_no, id",
                       rows))
        return 1;
    for (const auto& r : rows.rows)
        std::printf("%s\t%s\t%s\t%s\t%s\n", r[0].c_str(), r[1].c_str(), r[2].c_str(), r[3].c_str(),
                    r[4].c_str());
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    if (kt42r::print_version_if_asked(argc, argv, "kt42r-central"))
        return 0;
    if (argc != 3) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    const std::string url = argv[2];
    std::string why;
    if (describe_url(url, &why).empty()) {
        std::fprintf(stderr, "kt42r-central: %s\n%s", why.c_str(), kUsage);
        return 2;
    }
    if (url_has_password(url)) {
        std::fprintf(stderr, "kt42r-central: keep the password out of the URL (it would show in "
                             "the process list); put it in ~/.pgpass, PGPASSFILE or a service file\n");
        return 2;
    }
    if (std::strcmp(argv[1], "init") == 0)
        return init(url);
    if (std::strcmp(argv[1], "status") == 0)
        return status(url);
    if (std::strcmp(argv[1], "conflicts") == 0)
        return conflicts(url);
    std::fputs(kUsage, stderr);
    return 2;
}
