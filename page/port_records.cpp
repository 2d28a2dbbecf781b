/*
 * Decodes the per-port status and device records from raw bytes into PortStatus and PortDevice.
 * Every field goes through a bounds-checked reader, so a record cut short gives zeros and empty
 * texts instead of a read past its end. The device parser can fill an existing PortDevice so that
 * a port's text buffers are reused from one poll to the next.
 */
#include "page/port_records.h"

#include "util/bytes.h"

#include <algorithm>
#include <cstring>

namespace kt42r {

namespace {

// Field readers that give zero for a field not wholly inside the record.
std::uint64_t u64_at(std::span<const std::uint8_t> r, std::size_t off)
{
    // The field must end inside the record. In a 64-byte short record, offset 56 still reads bytes
    // 56 to 63, but offset 60 would give 0.
    return off + 8 <= r.size() ? read_u64_be(r.data() + off) : 0;
}

std::uint32_t u32_at(std::span<const std::uint8_t> r, std::size_t off)
{
    return off + 4 <= r.size() ? read_u32_be(r.data() + off) : 0;
}

std::uint16_t u16_at(std::span<const std::uint8_t> r, std::size_t off)
{
    return off + 2 <= r.size() ? read_u16_be(r.data() + off) : 0;
}

std::uint8_t u8_at(std::span<const std::uint8_t> r, std::size_t off)
{
    return off < r.size() ? r[off] : 0;
}

// A fixed-width text field up to its first NUL, into out (its buffer is
// kept: a port's texts are read again on every poll).
void text_at(std::span<const std::uint8_t> r, std::size_t off, std::size_t width, std::string& out)
{
    out.clear();
    if (off >= r.size())
        return;
    // The width is clipped to what is left of the record, so a text field near the end reads only
    // the bytes that exist.
    const std::size_t n = std::min(width, r.size() - off);
    const auto* begin = reinterpret_cast<const char*>(r.data() + off);
    const void* nul = std::memchr(begin, 0, n);
    // Without a NUL the whole clipped width becomes the text.
    out.assign(begin, nul ? static_cast<const char*>(nul) : begin + n);
}

}  // namespace

PortStatus parse_port_status(std::span<const std::uint8_t> r)
{
    PortStatus s;
    // Offsets follow the header's table. Bytes 46, 48, 49, 51 and 55 are not read.
    s.erase_position = u64_at(r, 0);
    s.copy_position = u64_at(r, 8);
    s.total_sectors = u64_at(r, 16);
    for (std::size_t i = 0; i < s.counters.size(); ++i)
        s.counters[i] = u32_at(r, 24 + 4 * i);
    s.result_code = u8_at(r, 44);
    s.fail_flag = u8_at(r, 45);
    s.present = u8_at(r, 47);
    s.phase_flag = u8_at(r, 50);
    s.data_pattern = u8_at(r, 52);
    s.loop_index = u8_at(r, 53);
    s.state = u8_at(r, 54);
    s.reserved = u64_at(r, 56);
    return s;
}

PortDevice parse_port_device(std::span<const std::uint8_t> r)
{
    PortDevice d;
    parse_port_device(r, d);
    return d;
}

void parse_port_device(std::span<const std::uint8_t> r, PortDevice& d)
{
    d.reserved = u64_at(r, 0);
    d.capacity = u64_at(r, 8);
    text_at(r, PortDevice::MODEL_OFFSET, PortDevice::MODEL_WIDTH, d.model);
    text_at(r, PortDevice::FIRMWARE_OFFSET, PortDevice::FIRMWARE_WIDTH, d.firmware);
    text_at(r, PortDevice::SERIAL_OFFSET, PortDevice::SERIAL_WIDTH, d.serial);
    // Needs a record of at least 114 bytes; a shorter one gives a sector size of 0, which blanks
    // capacity and speed on the page.
    d.sector_size = u16_at(r, 112);
}

}  // namespace kt42r
