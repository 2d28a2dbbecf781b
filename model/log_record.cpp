#include "model/log_record.h"

#include <algorithm>

namespace kt42r {

namespace {

// Each converted field: its big-endian bytes are read and stored back in
// host order. On a little-endian host that reverses the bytes (so the swap
// is its own inverse); on a big-endian host it leaves them as they are.
void to_host_u16(std::uint8_t* p)
{
    std::uint16_t v = read_u16_be(p);
    std::memcpy(p, &v, sizeof v);
}

void to_host_u32(std::uint8_t* p)
{
    std::uint32_t v = read_u32_be(p);
    std::memcpy(p, &v, sizeof v);
}

void to_host_u64(std::uint8_t* p)
{
    std::uint64_t v = read_u64_be(p);
    std::memcpy(p, &v, sizeof v);
}

// The fields of each width, one call per offset (no loop: a report swaps
// every record it prints).
template <std::size_t... At>
void swap_u64s(std::uint8_t* p)
{
    (to_host_u64(p + At), ...);
}

template <std::size_t... At>
void swap_u32s(std::uint8_t* p)
{
    (to_host_u32(p + At), ...);
}

template <std::size_t... At>
void swap_u16s(std::uint8_t* p)
{
    (to_host_u16(p + At), ...);
}

}  // namespace

void LogRecord::set_chars(std::size_t off, std::size_t width, std::string_view text, char pad)
{
    std::size_t n = std::min(width, text.size());
    std::memcpy(bytes.data() + off, text.data(), n);
    std::fill(bytes.begin() + static_cast<std::ptrdiff_t>(off + n),
              bytes.begin() + static_cast<std::ptrdiff_t>(off + width), static_cast<std::uint8_t>(pad));
}

LogTime LogRecord::time_at(std::size_t off) const
{
    const std::uint8_t* p = bytes.data() + off;
    return LogTime{2000 + p[0], p[1], p[2], p[3], p[4], p[5]};
}

void LogRecord::set_time_at(std::size_t off, const LogTime& t)
{
    std::uint8_t* p = bytes.data() + off;
    p[0] = static_cast<std::uint8_t>(t.year - 2000);
    p[1] = static_cast<std::uint8_t>(t.month);
    p[2] = static_cast<std::uint8_t>(t.day);
    p[3] = static_cast<std::uint8_t>(t.hour);
    p[4] = static_cast<std::uint8_t>(t.minute);
    p[5] = static_cast<std::uint8_t>(t.second);
}

void swap_duplicator_record(DuplicatorLogRecord& record)
{
    std::uint8_t* p = record.data();
    swap_u64s<116, 124, 132, 160>(p);
    swap_u32s<0, 140, 168, 172, 176, 180, 220, 224, 228, 232, 236>(p);
    swap_u16s<28, 44, 46>(p);
}

void swap_clear_record(ClearLogRecord& record)
{
    std::uint8_t* p = record.data();
    swap_u64s<116, 124, 132, 180>(p);
    swap_u32s<0, 32, 40, 140, 144, 188, 192>(p);
    swap_u16s<28, 44, 46>(p);
}

DuplicatorLogRecord converted_duplicator_record(const std::uint8_t* p)
{
    DuplicatorLogRecord r;
    r.assign(p);
    swap_duplicator_record(r);
    return r;
}

ClearLogRecord converted_clear_record(const std::uint8_t* p)
{
    ClearLogRecord r;
    r.assign(p);
    swap_clear_record(r);
    return r;
}

}  // namespace kt42r
