/*
 * Keeps an in-memory copy of a fixed-size database file, made of a header (title, then version
 * text) followed by a fixed array of machine slots. open_database checks the file and loads its
 * slots into working_ and saved_. Slot edits change only working_. write_database and
 * close_database write the whole image through write_file_atomic and then copy working_ into
 * saved_. Every write goes to path_, so open_database or create_database must run first. Result
 * codes double as indexes into ERROR_TEXTS.
 */
#include "logstore/log_database.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include "util/file_io.h"
#include "util/text.h"

namespace kt42r {

namespace {

constexpr std::size_t TITLE_SIZE = 100;

// Fixed, exactly 100 characters; differs from the log data file title.
constexpr char LOG_DATABASE_TITLE[TITLE_SIZE + 1] =
    "KT42R monitor database of known machines                                                            ";
static_assert(sizeof(LOG_DATABASE_TITLE) == TITLE_SIZE + 1);

// Entry order must match the numeric codes, because database_error_text uses the code as the
// index.
const char* const ERROR_TEXTS[] = {
    "PASS",
    "DATABASE_NOT_EXIST",
    "MEMORY_NOT_ENOUGH_FOR_DATABASE",
    "DATABASE_CORRUPT",
    "DATABASE_WRONG_TITLE",
    "DATABASE_WRONG_VERSION",
    "DATABASE_CREATE_FAIL",
    "DATABASE_WRITE_FAIL",
};

// This is the offset within the slot array, not within the file. The file adds
// LOG_DATABASE_HEADER_SIZE in front.
std::size_t slot_offset(int index)
{
    return static_cast<std::size_t>(index) * MACHINE_INFO_SIZE;
}

// The Machine ID of a slot or record: up to its terminating zero, never past
// the 64-byte field (a record from a file need not be terminated).
std::string_view machine_id_of(const std::uint8_t* record)
{
    const char* p = reinterpret_cast<const char*>(record + MachineInfo::MACHINE_ID);
    const void* nul = std::memchr(p, 0, MachineInfo::MACHINE_ID_WIDTH);
    std::size_t n = nul ? static_cast<std::size_t>(static_cast<const char*>(nul) - p)
                        : MachineInfo::MACHINE_ID_WIDTH;
    return {p, n};
}

}  // namespace

std::string database_error_text(int code)
{
    if (code >= 0 && code < static_cast<int>(std::size(ERROR_TEXTS)))
        return ERROR_TEXTS[code];
    // A code outside the table, such as 9, gives "unknown error code (9)".
    return strprintf("unknown error code (%d)", code);
}

LogDatabase::LogDatabase() = default;

int LogDatabase::open_database(const std::string& path)
{
    // path_ is set even when the open fails, so a later write still goes to this path.
    path_ = path;
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        return DATABASE_NOT_EXIST;
    // Only the fixed image is read: bytes past it are no part of the format.
    std::vector<std::uint8_t> image;
    try {
        image.resize(LOG_DATABASE_FILE_SIZE);
    } catch (const std::bad_alloc&) {
        std::fclose(f);
        return DATABASE_NO_MEMORY;
    }
    std::size_t got = std::fread(image.data(), 1, image.size(), f);
    bool read_error = std::ferror(f) != 0;
    std::fclose(f);
    if (read_error || got < TITLE_SIZE)
        return DATABASE_CORRUPT;
    // The title is checked before the header length, so a short file with another title reports a
    // wrong title rather than corruption.
    if (std::memcmp(image.data(), LOG_DATABASE_TITLE, TITLE_SIZE) != 0)
        return DATABASE_WRONG_TITLE;
    if (got < LOG_DATABASE_HEADER_SIZE)
        return DATABASE_CORRUPT;
    if (std::memcmp(image.data() + TITLE_SIZE, LOG_DATABASE_VERSION_TEXT.data(),
                    LOG_DATABASE_VERSION_TEXT.size()) != 0)
        return DATABASE_WRONG_VERSION;
    // A short file has no source for its missing slots: refuse it rather
    // than guess, and leave it untouched for inspection.
    if (got < LOG_DATABASE_FILE_SIZE)
        return DATABASE_CORRUPT;
    // working_ changes only on full success. saved_ matching it means nothing is pending.
    std::memcpy(working_.data(), image.data() + LOG_DATABASE_HEADER_SIZE, LOG_DATABASE_SLOTS_SIZE);
    saved_ = working_;
    return DATABASE_PASS;
}

// fail_code lets create and write report different codes for the same failure.
int LogDatabase::write_slots(const Slots& slots, int fail_code)
{
    std::vector<std::uint8_t> image;
    try {
        image.resize(LOG_DATABASE_FILE_SIZE);
    } catch (const std::bad_alloc&) {
        return DATABASE_NO_MEMORY;
    }
    std::memcpy(image.data(), LOG_DATABASE_TITLE, TITLE_SIZE);
    std::memcpy(image.data() + TITLE_SIZE, LOG_DATABASE_VERSION_TEXT.data(), LOG_DATABASE_VERSION_TEXT.size());
    std::memcpy(image.data() + LOG_DATABASE_HEADER_SIZE, slots.data(), slots.size());
    // Temporary file renamed over the old one: the old database stays whole
    // until the new one is complete.
    if (!write_file_atomic(path_, image.data(), image.size()))
        return fail_code;
    return DATABASE_PASS;
}

int LogDatabase::create_database(const std::string& path)
{
    path_ = path;
    // All-zero slots have IN_USE 0, so a new database has every slot free.
    Slots empty{};
    int code = write_slots(empty, DATABASE_CREATE_FAIL);
    if (code == DATABASE_PASS) {
        // The in-memory slots are replaced only after the file has been written.
        working_ = empty;
        saved_ = empty;
    }
    return code;
}

int LogDatabase::write_database()
{
    int code = write_slots(working_, DATABASE_WRITE_FAIL);
    if (code == DATABASE_PASS)
        saved_ = working_;
    return code;
}

int LogDatabase::close_database()
{
    // Nothing is written when working_ has no unsaved edits.
    return changed() ? write_database() : DATABASE_PASS;
}

bool LogDatabase::find_machine_slot(const MachineInfo& info, int& position) const
{
    std::string_view id = machine_id_of(info.data());
    for (int i = 0; i < LOG_DATABASE_SLOTS; ++i) {
        // Machine IDs are compared up to their terminating zero. The lowest matching used slot
        // wins.
        if (slot_used(i) && machine_id_of(working_.data() + slot_offset(i)) == id) {
            position = i;
            return true;
        }
    }
    return false;
}

void LogDatabase::store_machine_slot(int index, const MachineInfo& info)
{
    // An index out of range is ignored without any report.
    if (index < 0 || index >= LOG_DATABASE_SLOTS)
        return;
    std::uint8_t* slot = working_.data() + slot_offset(index);
    std::memcpy(slot, info.data(), MACHINE_INFO_SIZE);
    // The slot is marked in use whatever IN_USE byte info carried.
    slot[MachineInfo::IN_USE] = 1;
}

bool LogDatabase::add_machine_slot(MachineInfo& info, int& index)
{
    // The lowest free index is taken. With every slot used, nothing changes and the result is
    // false.
    int free_slot = -1;
    for (int i = 0; i < LOG_DATABASE_SLOTS && free_slot < 0; ++i)
        if (!slot_used(i))
            free_slot = i;
    if (free_slot < 0)
        return false;
    // The caller's info is reset too, so a new machine starts with LOG_lastStoredNo 0.
    info.set_LOG_reserved(0);
    info.set_LOG_lastStoredNo(0);
    store_machine_slot(free_slot, info);
    write_database();  // a failed write stays pending for close_database
    index = free_slot;
    return true;
}

bool LogDatabase::slot_used(int index) const
{
    if (index < 0 || index >= LOG_DATABASE_SLOTS)
        return false;
    // Only a byte of exactly 1 counts as in use.
    return working_[slot_offset(index) + MachineInfo::IN_USE] == 1;
}

MachineInfo LogDatabase::slot_record(int index) const
{
    // An index out of range yields a default MachineInfo.
    MachineInfo info;
    if (index >= 0 && index < LOG_DATABASE_SLOTS)
        std::memcpy(info.data(), working_.data() + slot_offset(index), MACHINE_INFO_SIZE);
    return info;
}

}  // namespace kt42r
