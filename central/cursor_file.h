// The sender's cursor: how many records of one machine's log data file the
// central database has acknowledged (its transaction committed). One small
// text file per machine in the working folder's CENTRAL folder, replaced
// whole (write_file_atomic), so a crash leaves the old cursor or the new
// one, never a mix. A cursor that trails the server only makes the sender
// send records again, which the server stores once; so any doubt (a
// damaged file, another database, a log data file that no longer holds
// the acknowledged record) moves the cursor back to 0, never forward.
//
//   "kt42r central cursor 2\r\n"
//   "database <database_id>\r\n"   kt42r_about.database_id of the server
//   "records <n>\r\n"              records 0..n-1 of the file are stored
//   "last <crc32 hex>\r\n"         CRC of record n-1 (0 when n is 0)
//   "generation <g>\r\n"           log generation of record n-1 (0 when n is 0)
//
// A cursor of the first format (without the generation) reads as the empty
// cursor: the machine's records are sent once more, now with their
// generations, and records the server had kept aside as conflicts of one
// station with itself are stored as the later generation they are.
#pragma once

#include <cstdint>
#include <string>

namespace kt42r::central {

inline constexpr const char* CURSOR_DIR = "CENTRAL";

struct Cursor {
    std::string database_id;
    std::uint64_t records = 0;
    std::uint32_t last_crc = 0;
    std::uint32_t generation = 0;
};

// "<dir>/<Machine ID>.cursor", the ID made safe for a file name.
std::string cursor_file_path(const std::string& dir, const std::string& machine_id);

// A cursor read back; a missing or damaged file gives the empty cursor.
Cursor read_cursor(const std::string& path);
bool write_cursor(const std::string& path, const Cursor& cursor);

}  // namespace kt42r::central
