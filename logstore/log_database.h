// The local log database: every machine the monitor has identified, one
// MachineInfo per slot, so that known machines keep their name, identity and
// log position between runs.
//
//   0    100         title text, exactly 100 characters, ends in spaces
//   100  20          version text "2.01.10.02" and 10 spaces
//   120  20 x 1168   slots 0..19; byte 0 of a slot is its used flag
//
// The file is always written whole (23480 bytes), through a temporary file
// renamed over the old one, so a crash or a full disk never leaves half a
// database. The object keeps a working copy of the slots and a saved copy
// (as last read or written); they differ while there are unsaved changes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "model/machine_info.h"

namespace kt42r {

inline constexpr int LOG_DATABASE_SLOTS = 20;
inline constexpr std::size_t LOG_DATABASE_HEADER_SIZE = 120;
inline constexpr std::size_t LOG_DATABASE_SLOTS_SIZE = LOG_DATABASE_SLOTS * MACHINE_INFO_SIZE;
inline constexpr std::size_t LOG_DATABASE_FILE_SIZE = LOG_DATABASE_HEADER_SIZE + LOG_DATABASE_SLOTS_SIZE;
inline constexpr std::string_view LOG_DATABASE_VERSION_TEXT = "2.01.10.02          ";
inline constexpr const char* LOG_DATABASE_DIR = "DATABASE";
inline constexpr const char* LOG_DATABASE_FILE_NAME = "TARNWICK_KT42R.DB7";

// Result codes of the log store (database and log data files).
enum : int {
    DATABASE_PASS = 0,
    DATABASE_NOT_EXIST = 1,
    DATABASE_NO_MEMORY = 2,
    DATABASE_CORRUPT = 3,
    DATABASE_WRONG_TITLE = 4,
    DATABASE_WRONG_VERSION = 5,
    DATABASE_CREATE_FAIL = 6,
    DATABASE_WRITE_FAIL = 7,
};

// The text of a result code; "unknown error code (%d)" for others.
std::string database_error_text(int code);

class LogDatabase {
public:
    LogDatabase();

    // Reads the file at path (remembered for later writes). 0, or 1 missing,
    // 2 no memory, 3 short or unreadable (also a file shorter than 23480
    // bytes: its missing slots have no source), 4 wrong title, 5 wrong
    // version. On failure both copies stay as they were.
    int open_database(const std::string& path);

    // Writes a new, empty database at path (remembered). 0, 2, or 6 when the
    // file cannot be written.
    int create_database(const std::string& path);

    // Writes the working copy to the remembered path. 0, 2, or 7; on failure
    // the saved copy is unchanged, so a later close tries again.
    int write_database();

    // Writes the file only when the working copy differs from the saved one.
    // Returns the write's code, or 0 when nothing needed writing.
    int close_database();

    // The first used slot whose Machine ID equals info's. On success
    // position is that slot's index.
    bool find_machine_slot(const MachineInfo& info, int& position) const;

    // Copies info into slot index (ignored outside 0..19) and marks it used.
    // Does not write the file.
    void store_machine_slot(int index, const MachineInfo& info);

    // Zeroes info's LOG_lastStoredNo and the reserved field before it, stores
    // it in the first free slot and writes the file (a failed write is left
    // for close to retry). False, touching nothing, when all slots are used.
    bool add_machine_slot(MachineInfo& info, int& index);

    int slot_count() const { return LOG_DATABASE_SLOTS; }
    bool slot_used(int index) const;
    // The record of slot index (0..19).
    MachineInfo slot_record(int index) const;

    bool changed() const { return working_ != saved_; }
    const std::string& path() const { return path_; }

private:
    using Slots = std::array<std::uint8_t, LOG_DATABASE_SLOTS_SIZE>;

    int write_slots(const Slots& slots, int fail_code);

    Slots working_{};
    Slots saved_{};
    std::string path_;
};

}  // namespace kt42r
