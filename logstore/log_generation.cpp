#include "logstore/log_generation.h"

#include "util/bytes.h"

#include <cstring>
#include <optional>

namespace kt42r {

namespace {

// How many records the scan for the latest generation reads at a time.
constexpr std::size_t SCAN_CHUNK = 256;

// Records [first, first + n) of the file; empty when they cannot be read whole.
LogDataRecords read_span(const std::string& path, std::size_t first, std::size_t n)
{
    LogDataRecords out;
    std::size_t file_count = 0;
    if (read_logdata_records(path, first, n, out, file_count) != 0 || out.count != n)
        return {};
    return out;
}

std::optional<std::uint32_t> number_at(const std::string& path, std::size_t i)
{
    const LogDataRecords r = read_span(path, i, 1);
    if (r.count != 1)
        return std::nullopt;
    return generation_record_no(r.record(0));
}

// The first record of the latest generation of a file of count records
// whose last record has number last_no, scanning back from the end.
std::size_t latest_generation_start(const std::string& path, std::size_t count, std::uint32_t last_no)
{
    std::size_t start = count - 1;
    std::uint32_t after = last_no;
    while (start > 0) {
        const std::size_t from = start > SCAN_CHUNK ? start - SCAN_CHUNK : 0;
        const LogDataRecords chunk = read_span(path, from, start - from);
        if (chunk.count == 0)
            return start;
        for (std::size_t i = chunk.count; i-- > 0;) {
            const std::uint32_t no = generation_record_no(chunk.record(i));
            if (starts_generation(no, after))
                return start;
            after = no;
            --start;
        }
    }
    return start;
}

// The position of number no among records [first, last] of one generation
// (rising numbers), reading one record per step of a binary search.
std::optional<std::size_t> find_number(const std::string& path, std::size_t first, std::size_t last,
                                       std::uint32_t no)
{
    while (first <= last) {
        const std::size_t mid = first + (last - first) / 2;
        const std::optional<std::uint32_t> at = number_at(path, mid);
        if (!at)
            return std::nullopt;
        if (*at == no)
            return mid;
        if (*at < no)
            first = mid + 1;
        else if (mid == first)
            return std::nullopt;
        else
            last = mid - 1;
    }
    return std::nullopt;
}

}  // namespace

std::uint32_t generation_record_no(const std::uint8_t* stored)
{
    return read_u32_be(stored);
}

std::uint32_t GenerationWalk::next(std::uint32_t record_no)
{
    if (generation_ == 0 || starts_generation(last_no_, record_no))
        ++generation_;
    last_no_ = record_no;
    return generation_;
}

std::vector<std::uint32_t> record_generations(const LogDataRecords& records)
{
    std::vector<std::uint32_t> out;
    if (records.record_size < 4)
        return out;
    out.reserve(records.count);
    GenerationWalk walk;
    for (std::size_t i = 0; i < records.count; ++i)
        out.push_back(walk.next(records.record(i)));
    return out;
}

std::uint32_t latest_generation(const LogDataRecords& records)
{
    const std::vector<std::uint32_t> g = record_generations(records);
    return g.empty() ? 0 : g.back();
}

StoreAction store_action(const std::string& path, const std::uint8_t* record, GenerationCursor& cursor)
{
    LogDataRecords last;
    std::size_t count = 0;
    if (read_logdata_records(path, SIZE_MAX, 0, last, count) != 0 || count == 0 ||
        (last = read_span(path, count - 1, 1)).count != 1) {
        cursor = {0, count + 1};
        return StoreAction::Append;
    }
    const std::uint32_t no = generation_record_no(record);
    const std::uint32_t last_no = generation_record_no(last.record(0));
    const bool known = cursor.file_count == count && cursor.start < count;
    if (!starts_generation(last_no, no)) {
        // The scan is left for the day a number goes back.
        cursor.file_count = known ? count + 1 : SIZE_MAX;
        return StoreAction::Append;
    }
    if (!known)
        cursor.start = latest_generation_start(path, count, last_no);
    cursor.file_count = count + 1;
    const std::optional<std::size_t> at = find_number(path, cursor.start, count - 1, no);
    if (at) {
        const LogDataRecords stored = read_span(path, *at, 1);
        if (stored.count == 1 && std::memcmp(stored.record(0), record, LOG_RECORD_SIZE) == 0) {
            cursor.file_count = count;
            return StoreAction::SameRecord;
        }
    }
    cursor.start = count;
    return StoreAction::NewGeneration;
}

}  // namespace kt42r
