// The station's intake on central (docs/central.md): its drives, each lot's
// verification sample and the sample's checks, as three tables of rows
// keyed by the station and the intake_key of lot and serial:
//   intake_drives         station, serial, customer, lot, asset_tag, media,
//                         destination (and the keys they are searched by,
//                         record_serial among them)
//   intake_samples        station, lot, serial, seed, position (draw order)
//   intake_verifications  station, lot, serial, verifier, method, result, checked
// A station's rows are the files as they stand: a row is written only when
// it is new or differs (its changed_at moves then), a row the station no
// longer holds is deleted, and sending the same files again touches no row.
// Texts go as the files hold them (validated UTF-8).
#pragma once

#include "central/pg_connection.h"
#include "intake/station_intake.h"

#include <string>

namespace kt42r::central {

// What one sync did.
struct IntakeCounts {
    std::size_t written = 0;  // rows added or replaced
    std::size_t removed = 0;  // rows the station no longer holds
};

// A serial as intake_drives.record_serial keeps it: the text a record of
// the drive holds in records.drive_serial, ASCII letters in lower case
// (lower(drive_serial COLLATE "C") finds it).
std::string record_serial(std::string_view serial);

// Puts the station's intake on central in one transaction. False with
// message when the server refused or the connection broke (rolled back).
bool store_intake(PgConnection& db, const std::string& station, const StationIntake& intake,
                  IntakeCounts& counts, std::string& message);

// The intake of a station's working folder as its sender keeps central up
// to date with it, on the sender's thread: the files are read again only
// when their bytes changed, or when records went out (a drive that passed
// since changes its lot's sample).
class IntakeSync {
public:
    IntakeSync(std::string station, std::string work_dir) : station_(std::move(station)), work_dir_(std::move(work_dir)) {}

    // Records were stored since the last sync.
    void records_moved() { records_moved_ = true; }
    // A new connection: the next sync sends everything (nothing changes
    // on central when nothing changed here).
    void forget() { sent_.clear(); }

    enum class Outcome { Unchanged, Sent, Unreadable, Failed };
    // Unreadable: the files are damaged (message says where; nothing
    // sent, the rows on central stay as they were). Failed: the server
    // refused or the connection broke.
    Outcome sync(PgConnection& db, std::string& message);

private:
    std::string fingerprint() const;

    std::string station_;
    std::string work_dir_;
    std::string sent_;  // fingerprint of the files as last committed
    bool records_moved_ = true;
};

}  // namespace kt42r::central
