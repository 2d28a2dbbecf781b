/*
 * Reads lots from central's intake tables. One shared select joins each intake drive row with its
 * sample membership, the sending station's check and the newest portal check, and callers append
 * the WHERE condition. intake_from_row keeps whichever check is newer. read builds a LotView from
 * those rows, keeps one row per serial, and adds the drawn sample, each drive's latest erase
 * record through DriveReader and the lot figures. list pages through lots by key, and a scope
 * becomes a text-array parameter on the customer key.
 */
#include "portal/lot_store.h"

#include "portal/accounts.h"
#include "portal/html.h"
#include "util/text.h"

#include <algorithm>
#include <map>
#include <set>

namespace kt42r::portal {

namespace {

using central::PgRows;

// A drive's intake rows with its sample place, the check of the station
// that sent each and the latest check recorded in the portal.
const std::string INTAKE_SELECT =
    "SELECT d.station, d.serial, d.customer, d.lot, d.asset_tag, d.media, d.destination, "
    "s.serial_key IS NOT NULL, v.serial_key IS NOT NULL, coalesce(v.verifier, ''), "
    "coalesce(v.method, ''), coalesce(v.result, ''), coalesce(v.checked, ''), "
    "p.verifier IS NOT NULL, coalesce(p.verifier, ''), coalesce(p.method, ''), coalesce(p.result, ''), "
    "coalesce(p.checked, ''), coalesce(p.note, '') "
    "FROM intake_drives d "
    "LEFT JOIN intake_samples s ON s.station = d.station AND s.lot_key = d.lot_key AND s.serial_key = d.serial_key "
    "LEFT JOIN intake_verifications v ON v.station = d.station AND v.lot_key = d.lot_key "
    "AND v.serial_key = d.serial_key "
    "LEFT JOIN LATERAL (SELECT verifier, method, result, note, " +
    central::utc_iso_column("checked") +
    " AS checked FROM portal_verifications pv WHERE pv.lot_key = d.lot_key AND pv.serial_key = d.serial_key "
    "ORDER BY pv.checked DESC, pv.id DESC LIMIT 1) p ON true WHERE ";

// Must equal the select list's column count. Columns 0 to 6 are the intake fields and 7 is
// sampled. 8 to 12 are whether a station check exists, then its verifier, method, result and time.
// 13 to 18 are the same for the portal check, plus its note.
constexpr std::size_t INTAKE_COLUMNS = 19;

// Whether a check is newer than another; a time that cannot be read is
// older than any, and on a tie the later-recorded portal check wins.
bool newer_check(const SampleVerification& portal, const SampleVerification& station)
{
    // Station 200 s and portal 200 s picks the portal check, station 300 and portal 200 keeps the
    // station's, and an unreadable portal time loses unless the station's is unreadable too.
    std::int64_t p = 0, s = 0;
    if (!check_time_seconds(station.when, s))
        return true;
    return check_time_seconds(portal.when, p) && p >= s;
}

bool intake_from_row(const std::vector<std::string>& row, DriveIntakeRow& out)
{
    if (row.size() != INTAKE_COLUMNS)
        return false;
    // PostgreSQL's text form of true is "t"; any other text counts as false.
    out = DriveIntakeRow{row[0], row[1], row[2], row[3], row[4], row[5], row[6], row[7] == "t", std::nullopt, {}, {}};
    if (row[8] == "t") {
        // The station check is placed first so the portal check below replaces it only when newer.
        out.check = SampleVerification{row[3], row[1], row[9], row[10], row[11], row[12]};
        out.recorded = station_check_place(row[0]);
    }
    const SampleVerification portal{row[3], row[1], row[14], row[15], row[16], row[17]};
    // A portal check wins outright when there is no station check; note is filled only from a
    // portal check.
    if (row[13] == "t" && (!out.check || newer_check(portal, *out.check))) {
        out.check = portal;
        out.recorded = PORTAL_CHECK_PLACE;
        out.note = row[18];
    }
    return true;
}

// "AND d.customer_key = ANY ($n)" for a scope, its array the next parameter.
std::string scope_condition(const Scope& scope, std::vector<std::string>& params, const char* table = "d")
{
    if (!scope)
        return {};
    // The parameter number is read after the push, so earlier parameters must already be in
    // params: in read the lot key is $1 and the scope array $2. No scope adds no condition, while
    // an empty list matches no drive.
    params.push_back(central::text_array(*scope));
    return std::string(" AND ") + table + ".customer_key = ANY ($" + std::to_string(params.size()) + "::text[])";
}

}  // namespace

const LotDrive* LotView::drive(std::string_view serial) const
{
    // Linear search by same_key, so the first drive that compares equal is returned. The pointer
    // points into drives and lasts only while that vector is unchanged.
    const auto d = std::find_if(drives.begin(), drives.end(),
                                [&](const LotDrive& x) { return same_key(x.intake.serial, serial); });
    return d == drives.end() ? nullptr : &*d;
}

std::string station_check_place(const std::string& station)
{
    return "station " + station;
}

std::string lot_link(const std::string& lot, const char* path)
{
    // An empty lot drops the pair, leaving only path.
    return path + query_string({{"lot", lot}});
}

bool LotReader::intake_rows(const std::string& where, const std::vector<std::string>& params,
                            std::vector<DriveIntakeRow>& out)
{
    PgRows rows;
    // Ordering by serial key and then station puts every station's row for one serial together,
    // first station first. read relies on this to keep one row per serial. Rows with the wrong
    // column count are skipped.
    if (!db_.query(INTAKE_SELECT + where + " ORDER BY d.serial_key, d.station", params, rows))
        return false;
    out.clear();
    for (const auto& row : rows.rows) {
        DriveIntakeRow r;
        if (intake_from_row(row, r))
            out.push_back(std::move(r));
    }
    return true;
}

bool LotReader::drive_intake(const std::string& serial, std::optional<DriveIntakeRow>& out)
{
    std::vector<DriveIntakeRow> rows;
    // The serial is lowered in the C collation to meet record_serial. When several stations bound
    // it, the first station's row in the order is taken; on a failed query out is left untouched.
    if (!intake_rows("d.record_serial = lower($1 COLLATE \"C\")", {serial}, rows))
        return false;
    out.reset();
    if (!rows.empty())
        out = rows.front();
    return true;
}

// Each drive's latest eraser record on central, and the lot's figures by
// the intake's rule.
bool LotReader::latest_records(LotView& view)
{
    std::vector<std::string> serials;
    IntakeStore store;
    for (const LotDrive& d : view.drives) {
        serials.push_back(d.intake.serial);
        // Only these fields are copied into the store that lot_status reads, and media is set to
        // Unknown rather than parsed from the intake text.
        store.drives.push_back({d.intake.serial, d.intake.customer, d.intake.lot, d.intake.asset_tag,
                                MediaType::Unknown, d.intake.destination});
    }
    std::vector<DriveRecord> records;
    if (!DriveReader(db_).by_serials(serials, records))
        return false;
    DriveOutcomes outcomes;
    // Only Clear-layout records feed the outcomes, so other records never count in the figures or
    // become latest.
    for (const DriveRecord& r : records)
        if (r.layout == RecordLayout::Clear)
            note_drive_outcome(r.summary, r.machine_id, outcomes);
    for (LotDrive& d : view.drives) {
        const auto o = outcomes.find(intake_key(d.intake.serial));
        if (o == outcomes.end())
            continue;
        // The record from the outcome's machine whose summary record number plus one equals the
        // outcome's record number, with the same serial key, becomes latest. If several match, the
        // last in records wins.
        for (const DriveRecord& r : records)
            if (r.layout == RecordLayout::Clear && r.machine_id == o->second.machine_id &&
                r.summary.record_no + 1 == o->second.record_number && same_key(r.summary.serial, d.intake.serial))
                d.latest = r;
    }
    view.figures = lot_status(store, view.lot, outcomes);
    return true;
}

bool LotReader::read(const std::string& lot, const Scope& scope, LotView& out, bool& found)
{
    std::vector<std::string> params{intake_key(lot)};
    // The lot_key <> '' test keeps drives without a lot from ever forming one, even when the name
    // asked for is empty.
    const std::string where = "d.lot_key = $1 AND d.lot_key <> ''" + scope_condition(scope, params);
    std::vector<DriveIntakeRow> rows;
    // found is cleared before the query, so a failure and a lot with no drive in scope both leave
    // it false.
    found = false;
    if (!intake_rows(where, params, rows))
        return false;
    out = LotView{};
    std::set<std::string> serials;
    for (DriveIntakeRow& r : rows) {
        if (!serials.insert(intake_key(r.serial)).second)
            continue;  // a serial two stations sent: the first station's
        if (std::none_of(out.customers.begin(), out.customers.end(),
                         [&](const std::string& c) { return same_key(c, r.customer); }))
            out.customers.emplace_back(trim_blanks(r.customer));
        out.drives.push_back({std::move(r), std::nullopt});
    }
    if (out.drives.empty())
        return true;
    // The lot's shown name is the first drive's spelling, not the text asked for.
    out.lot = out.drives.front().intake.lot;
    PgRows sample;
    // The sample query has no scope condition. The serials set, built only from rows in scope,
    // filters its rows below.
    if (!db_.query("SELECT serial, seed FROM intake_samples WHERE lot_key = $1 ORDER BY station, position",
                   {intake_key(lot)}, sample) ||
        !latest_records(out))
        return false;
    // Rows come in draw order, and a serial listed twice is kept once. seed ends as the seed of
    // the last row kept.
    for (const auto& row : sample.rows)
        if (row.size() == 2 && serials.count(intake_key(row[0])) &&
            std::find(out.sample.begin(), out.sample.end(), row[0]) == out.sample.end()) {
            out.sample.push_back(row[0]);
            out.seed = row[1];
        }
    found = true;
    return true;
}

bool LotReader::list(const Scope& scope, const std::string& after_key, int limit, std::vector<LotRow>& out)
{
    std::vector<std::string> params;
    // One name per customer as compared; a drive counts once.
    std::string sql = "SELECT lot_key, min(lot), string_agg(DISTINCT (SELECT min(btrim(x.customer)) FROM intake_drives x "
                      "WHERE x.customer_key = d.customer_key), E'\\n'), count(DISTINCT serial_key) "
                      "FROM intake_drives d WHERE lot_key <> ''" +
                      scope_condition(scope, params);
    // Keyset paging: after "lot-b" the query asks lot_key > $n, so the next page starts past the
    // last key seen.
    if (!after_key.empty()) {
        params.push_back(after_key);
        sql += " AND lot_key > $" + std::to_string(params.size());
    }
    // limit is written into the SQL as a number rather than passed as a parameter.
    sql += " GROUP BY lot_key ORDER BY lot_key LIMIT " + std::to_string(limit);
    PgRows rows;
    if (!db_.query(sql, params, rows))
        return false;
    out.clear();
    for (const auto& row : rows.rows) {
        std::uint32_t drives = 0;
        // A row whose drive count does not read is skipped rather than failing the list.
        if (row.size() == 4 && parse_u32(row[3], drives))
            out.push_back({row[1], row[0], lines_of(row[2]), drives});
    }
    return true;
}

}  // namespace kt42r::portal
