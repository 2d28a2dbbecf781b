/*
 * Mirrors a station's intake files into intake_drives, intake_samples and intake_verifications.
 * Each table is described by an IntakeTable, and its rows become one text array per column, sent
 * from $2 on with the station as $1. Per table, a DELETE drops the station's rows whose key is not
 * among the arrays, then an upsert inserts new keys and rewrites changed ones. All three tables
 * are written in one transaction. IntakeSync::sync skips all of this while a SHA-256 fingerprint
 * of the files is unchanged and no records have moved.
 */
#include "central/intake_sync.h"

#include "central/record_row.h"

#include "util/file_io.h"
#include "util/sha256.h"

#include <set>

namespace kt42r::central {

namespace {

// One of the intake tables: the columns that name a row beside the
// station, then the others; each column goes as a text[] parameter.
struct IntakeTable {
    const char* name;
    // Rows in Columns are filled keys first, then values, in these orders; station plus the keys
    // form the ON CONFLICT target.
    std::vector<const char*> keys;
    std::vector<const char*> values;
    const char* casts = "";  // a select list when a column is not text
};

const IntakeTable DRIVES{"intake_drives",
                         {"serial_key"},
                         {"serial", "record_serial", "customer", "customer_key", "lot", "lot_key", "asset_tag", "asset_key", "media",
                          "destination"}};
// Every column arrives as text, so the casts list turns position into an integer and must name
// every key and value in column order.
const IntakeTable SAMPLES{"intake_samples",
                          {"lot_key", "serial_key"},
                          {"lot", "serial", "seed", "position"},
                          "lot_key, serial_key, lot, serial, seed, position::integer"};
const IntakeTable VERIFICATIONS{"intake_verifications",
                                {"lot_key", "serial_key"},
                                {"lot", "serial", "verifier", "method", "result", "checked"}};

using Columns = std::vector<std::vector<std::string>>;  // keys, then values

std::string joined(const std::vector<const char*>& names, const char* prefix = "")
{
    std::string out;
    for (const char* n : names)
        out += (out.empty() ? "" : ", ") + std::string(prefix) + n;
    return out;
}

// unnest($2::text[], ...) AS i(columns), the arrays from $2 on.
std::string incoming(const IntakeTable& t)
{
    std::string arrays;
    const std::size_t n = t.keys.size() + t.values.size();
    // For SAMPLES the six columns give $2::text[] through $7::text[], aliased as i(lot_key,
    // serial_key, lot, serial, seed, position).
    for (std::size_t i = 0; i < n; ++i)
        arrays += (i ? ", $" : "$") + std::to_string(i + 2) + "::text[]";
    return "unnest(" + arrays + ") AS i(" + joined(t.keys) + ", " + joined(t.values) + ")";
}

std::string delete_sql(const IntakeTable& t)
{
    std::string same;
    for (const char* k : t.keys)
        same += std::string(" AND t.") + k + " = i." + k;
    // With empty arrays unnest yields no rows, so every row of the station is removed.
    return std::string("DELETE FROM ") + t.name + " t WHERE t.station = $1 AND NOT EXISTS (SELECT 1 FROM " +
           incoming(t) + " WHERE true" + same + ")";
}

// A row already there with the same values is left alone.
std::string upsert_sql(const IntakeTable& t)
{
    const std::string keys = joined(t.keys);
    const std::string values = joined(t.values);
    std::string set;
    for (const char* v : t.values)
        set += std::string(v) + " = EXCLUDED." + v + ", ";
    const std::string select = *t.casts ? t.casts : keys + ", " + values;
    // DISTINCT ON keeps one row per key, since PostgreSQL refuses an INSERT whose DO UPDATE would
    // hit one row twice. The WHERE skips rows whose values are all the same, so changed_at and the
    // affected count move only for real changes.
    return std::string("INSERT INTO ") + t.name + " (station, " + keys + ", " + values + ") SELECT DISTINCT ON (" +
           keys + ") $1, " + select + " FROM " + incoming(t) + " ORDER BY " + keys + " ON CONFLICT (station, " +
           keys + ") DO UPDATE SET " + set + "changed_at = now() WHERE (" + joined(t.values, (std::string(t.name) + ".").c_str()) +
           ") IS DISTINCT FROM (" + joined(t.values, "EXCLUDED.") + ")";
}

bool sync_table(PgConnection& db, const std::string& station, const IntakeTable& t, const Columns& columns,
                IntakeCounts& counts)
{
    std::vector<std::string> params{station};
    for (const auto& column : columns)
        params.push_back(text_array(column));
    PgRows rows;
    if (!db.query(delete_sql(t), params, rows))
        return false;
    // Counts add up across all three tables; written counts inserts and changed rows only.
    counts.removed += rows.affected;
    if (!db.query(upsert_sql(t), params, rows))
        return false;
    counts.written += rows.affected;
    return true;
}

void add_row(Columns& columns, std::initializer_list<std::string> row)
{
    // Callers presize the columns, so resize keeps their count; the row's fields must follow the
    // table's keys, then its values.
    columns.resize(row.size());
    std::size_t i = 0;
    for (const std::string& field : row)
        columns[i++].push_back(field);
}

Columns drive_columns(const IntakeStore& store)
{
    Columns c(1 + DRIVES.values.size());
    for (const IntakeDrive& d : store.drives)
        add_row(c, {intake_key(d.serial), d.serial, record_serial(d.serial), d.customer, intake_key(d.customer), d.lot, intake_key(d.lot),
                    d.asset_tag, intake_key(d.asset_tag), media_type_name(d.media), d.destination});
    return c;
}

Columns sample_columns(const StationIntake& intake)
{
    Columns c(SAMPLES.keys.size() + SAMPLES.values.size());
    // Without a salt the arrays stay empty, and sync_table then deletes every sample row of the
    // station.
    if (intake.store.salt.empty())
        return c;
    std::set<std::string> lots;
    for (const IntakeDrive& d : intake.store.drives) {
        // Lots whose names give the same intake_key are listed once; drives without a lot are
        // skipped.
        if (d.lot.empty() || !lots.insert(intake_key(d.lot)).second)
            continue;
        const LotStatus status = lot_status(intake.store, d.lot, intake.outcomes);
        for (std::size_t i = 0; i < status.sample.size(); ++i)
            add_row(c, {intake_key(d.lot), intake_key(status.sample[i]), d.lot, status.sample[i], status.seed,
                        std::to_string(i + 1)});
    }
    return c;
}

Columns verification_columns(const IntakeStore& store)
{
    Columns c(VERIFICATIONS.keys.size() + VERIFICATIONS.values.size());
    for (const SampleVerification& v : store.verifications)
        add_row(c, {intake_key(v.lot), intake_key(v.serial), v.lot, v.serial, v.verifier, v.method, v.result, v.when});
    return c;
}

}  // namespace

std::string record_serial(std::string_view serial)
{
    std::string out = central_text(serial);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return out;
}

bool store_intake(PgConnection& db, const std::string& station, const StationIntake& intake,
                  IntakeCounts& counts, std::string& message)
{
    counts = IntakeCounts{};
    // The chain stops at the first false, leaving the transaction open for the ROLLBACK below.
    const bool ok = db.exec("BEGIN") && sync_table(db, station, DRIVES, drive_columns(intake.store), counts) &&
                    sync_table(db, station, SAMPLES, sample_columns(intake), counts) &&
                    sync_table(db, station, VERIFICATIONS, verification_columns(intake.store), counts) &&
                    db.exec("COMMIT");
    if (ok)
        return true;
    message = "sending the station's intake failed: " + db.error();
    if (db.connected())
        db.exec("ROLLBACK");
    return false;
}

std::string IntakeSync::fingerprint() const
{
    std::string all;
    for (const char* name : {INTAKE_FILE, VERIFICATIONS_FILE, SAMPLE_SALT_FILE}) {
        std::vector<std::uint8_t> bytes;
        const bool read = read_whole_file(join_path(work_dir_, name), bytes, std::size_t{16} << 20);
        // Each file adds its size and a colon before its bytes, or "-:" when unreadable, so a
        // missing file differs from an empty one and bytes cannot shift between files: "ab" then
        // "" gives "2:ab0:", while "a" then "b" gives "1:a1:b".
        all += (read ? std::to_string(bytes.size()) : std::string("-")) + ":";
        all.append(bytes.begin(), bytes.end());
    }
    return sha256_hex(reinterpret_cast<const std::uint8_t*>(all.data()), all.size());
}

IntakeSync::Outcome IntakeSync::sync(PgConnection& db, std::string& message)
{
    const std::string now = fingerprint();
    if (now == sent_ && !records_moved_)
        return Outcome::Unchanged;
    StationIntake intake;
    if (!load_station_intake(work_dir_, intake, message)) {
        message = "the station's intake is not sent: " + message;
        sent_ = now;  // said once; an edit of the files tries again
        records_moved_ = false;
        return Outcome::Unreadable;
    }
    IntakeCounts counts;
    if (!store_intake(db, station_, intake, counts, message)) {
        // Refused (a role without rights on the intake tables): tried again
        // when the files change or records go out, not at every pass.
        sent_ = db.connected() ? now : std::string();
        records_moved_ = !db.connected() && records_moved_;
        return Outcome::Failed;
    }
    sent_ = now;
    records_moved_ = false;
    return Outcome::Sent;
}

}  // namespace kt42r::central
