// Each lot's verification sample: a share of its erased drives that a
// second person checks again. The sample is drawn so that anyone can draw
// it again from what the lot summary prints (docs/intake.md):
//   seed    the first 16 hex digits of SHA-256(salt LF lot), salt being the
//           station's 32 hex digits (kt42r-sample.salt, made once) and lot
//           the lot's name without blanks at either end, ASCII letters in
//           lower case
//   order   the lot's PASS drives sorted by SHA-256(seed LF serial) as hex,
//           then by serial
//   sample  the first ceil(5% of them), at least one when any passed
// A drive passed when its latest record on any of the station's erasers
// (by start time, undated records first) passed.
#pragma once

#include "intake/intake_store.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace kt42r {

inline constexpr std::size_t SAMPLE_PERCENT = 5;

// 32 hex digits from the system's random source.
std::string new_sample_salt();

// Saves the store (save_intake); its sample salt is made with its first
// drives.
bool save_intake_salted(const std::string& folder, IntakeStore& store, std::string& error);

std::string lot_seed(std::string_view salt, std::string_view lot);

// ceil(SAMPLE_PERCENT % of pass_drives), at least 1 when pass_drives > 0.
std::size_t sample_size(std::size_t pass_drives);

// The sample of the PASS drives' serials for the seed, in draw order.
std::vector<std::string> draw_sample(std::string_view seed, std::vector<std::string> pass_serials);

// A drive's latest record on the station's erasers.
struct DriveOutcome {
    bool passed = false;
    std::string started;  // "2024-03-08 09:05:07"; empty: undated
    std::string machine_id;
    std::uint32_t record_number = 0;  // as printed
    std::string serial;               // as the record holds it
};
// By the serial's intake_key.
using DriveOutcomes = std::map<std::string, DriveOutcome>;

// Every eraser record of the machines in the database folder's database;
// false when the database or a log data file cannot be read.
bool station_drive_outcomes(const std::string& database_folder, DriveOutcomes& outcomes, std::string& error);

struct LotStatus {
    std::string lot;
    std::string seed;
    std::size_t drives = 0;      // bound to the lot at intake
    std::size_t pass = 0;        // whose latest record passed
    std::size_t fail = 0;        // whose latest record did not
    std::size_t not_erased = 0;  // without a record
    std::vector<std::string> sample;  // serials in draw order
};

// The lot's drives and sample; the store must hold a salt.
LotStatus lot_status(const IntakeStore& store, std::string_view lot, const DriveOutcomes& outcomes);

}  // namespace kt42r
