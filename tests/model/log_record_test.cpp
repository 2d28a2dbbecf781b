/*
 * Checks the byte-order conversion and the accessors of the two fixed-size log record layouts. A
 * patterned record is swapped and compared with a copy in which only the listed fields have their
 * bytes reversed, and a second swap must give back the input. A big-endian wire buffer built by
 * hand is converted and read through the duplicator accessors. A clear record built with setters
 * goes to wire form, is checked at raw offsets, and is converted back to its exact host bytes.
 */
#include "model/log_record.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <string>
#include <vector>

namespace kt42r {
namespace {

// One converted field: the offset of its first byte in the record and its width in bytes, which is
// 8, 4 or 2 in the lists.
struct Field {
    std::size_t offset;
    std::size_t width;
};

// The converted fields of each layout, as the record formats list them.
const std::vector<Field> DUPLICATOR_FIELDS = {
    {116, 8}, {124, 8}, {132, 8}, {160, 8}, {0, 4},   {140, 4}, {168, 4}, {172, 4}, {176, 4},
    {180, 4}, {220, 4}, {224, 4}, {228, 4}, {232, 4}, {236, 4}, {28, 2},  {44, 2},  {46, 2},
};
// Shares the 8-byte fields at 116, 124 and 132 and the fields at 0, 28, 44 and 46 with the
// duplicator list, but its fourth 8-byte field sits at 180, not 160.
const std::vector<Field> CLEAR_FIELDS = {
    {116, 8}, {124, 8}, {132, 8}, {180, 8}, {0, 4}, {32, 4},
    {40, 4},  {140, 4}, {144, 4}, {188, 4}, {192, 4}, {28, 2}, {44, 2}, {46, 2},
};

// Every byte distinct from its neighbours, so any misplaced swap shows.
template <typename R>
R patterned()
{
    // i*7+3 wraps modulo 256, and 7 is odd, so bytes fewer than 256 apart never hold the same
    // value. For example, bytes 0, 1 and 2 hold 3, 10 and 17.
    R r;
    for (std::size_t i = 0; i < LOG_RECORD_SIZE; ++i)
        r.bytes[i] = static_cast<std::uint8_t>(i * 7 + 3);
    return r;
}

// Builds the record the swap should produce by reversing the bytes of each listed field in a copy.
// A 4-byte field holding 3, 10, 17, 24 becomes 24, 17, 10, 3.
template <typename R>
R expected_swap(const R& in, const std::vector<Field>& fields)
{
    R out = in;
    // On a big-endian host the loop is skipped, so the test expects the swap functions to leave
    // every byte unchanged there.
    if constexpr (std::endian::native == std::endian::little) {
        for (const Field& f : fields)
            std::reverse(out.bytes.begin() + static_cast<std::ptrdiff_t>(f.offset),
                         out.bytes.begin() + static_cast<std::ptrdiff_t>(f.offset + f.width));
    }
    return out;
}

// Comparing whole byte arrays proves that no unlisted byte moved. Swapping the result again must
// restore the original, so the conversion is its own inverse.
TEST(LogRecord, SwapConvertsExactlyTheListedFieldsAndUndoesItself)
{
    auto dup = patterned<DuplicatorLogRecord>();
    auto dup_swapped = dup;
    swap_duplicator_record(dup_swapped);
    EXPECT_EQ(dup_swapped.bytes, expected_swap(dup, DUPLICATOR_FIELDS).bytes);
    swap_duplicator_record(dup_swapped);
    EXPECT_EQ(dup_swapped.bytes, dup.bytes);

    auto clr = patterned<ClearLogRecord>();
    auto clr_swapped = clr;
    swap_clear_record(clr_swapped);
    EXPECT_EQ(clr_swapped.bytes, expected_swap(clr, CLEAR_FIELDS).bytes);
    swap_clear_record(clr_swapped);
    EXPECT_EQ(clr_swapped.bytes, clr.bytes);
}

TEST(LogRecord, DuplicatorAccessorsReadAConvertedCopyOfWireBytes)
{
    // Zero-initialised, so every field the test does not write reads as 0. Multi-byte values are
    // stored big-endian at the offsets the accessors read.
    std::uint8_t wire[LOG_RECORD_SIZE] = {};
    write_u32_be(wire + 0, 0x01020304);
    std::memcpy(wire + 4, "QP4810XRS007", 12);
    write_u16_be(wire + 16, 0xA1B2);
    write_u16_be(wire + 22, 0xC3D4);
    write_u16_be(wire + 28, 9);
    // A single byte set to 1 at offset 43 is what with_verify reports as true.
    wire[43] = 0x01;
    write_u16_be(wire + 44, 7);
    write_u16_be(wire + 46, 4096);
    write_u64_be(wire + 116, 0x0000000123456789ull);
    write_u64_be(wire + 124, 1000);
    write_u64_be(wire + 132, 2000);
    // Year byte 21 is expected back as year 2021, and the second, third and sixth bytes as month,
    // day and second.
    const std::uint8_t start[6] = {21, 10, 18, 23, 59, 58};
    std::memcpy(wire + 144, start, 6);
    // Single-byte fields need no conversion; job serial, job code and result are read straight
    // from bytes 150, 151 and 153.
    wire[150] = 5;
    wire[151] = 3;
    wire[153] = 80;
    write_u32_be(wire + 168, 300000);
    write_u32_be(wire + 172, 250000);
    write_u32_be(wire + 220, 61000);
    write_u32_be(wire + 240, 0xDEADBEEF);
    write_u32_be(wire + 244, 0x01234567);
    write_u32_be(wire + 252, 12345);

    const DuplicatorLogRecord r = converted_duplicator_record(wire);
    EXPECT_EQ(r.record_no(), 0x01020304u);
    EXPECT_EQ(r.machine_model(), "QP4810XRS007");
    EXPECT_EQ(r.machine_id_word(0), 0xA1B2);
    EXPECT_EQ(r.machine_id_word(3), 0xC3D4);
    EXPECT_EQ(r.port_qty(), 9);
    EXPECT_TRUE(r.with_verify());
    EXPECT_EQ(r.port_no(), 7);
    EXPECT_EQ(r.sector_size(), 4096);
    EXPECT_EQ(r.total_sectors(), 0x0000000123456789ull);
    EXPECT_EQ(r.capacity_sectors(), 1000u);
    EXPECT_EQ(r.data_size_sectors(), 2000u);
    LogTime t = r.start_time();
    EXPECT_EQ(t.year, 2021);
    EXPECT_EQ(t.month, 10);
    EXPECT_EQ(t.day, 18);
    EXPECT_EQ(t.second, 58);
    EXPECT_EQ(r.job_serial(), 5);
    EXPECT_EQ(r.job_code(), 3);
    EXPECT_EQ(r.result(), 80);
    EXPECT_EQ(r.read_speed(), 300000u);
    EXPECT_EQ(r.write_speed(), 250000u);
    EXPECT_EQ(r.job_time_ms(), 61000u);
    // Raw fields are left alone by the swap and read big-endian.
    EXPECT_EQ(r.source_crc64_low(), 0xDEADBEEFu);
    EXPECT_EQ(r.source_crc64_high(), 0x01234567u);
    EXPECT_EQ(r.power_on_hours(), 12345u);
    // The 16 bytes from 240 hold the two CRC halves, a zero word at 248 and the power-on hours,
    // and they must match the wire buffer byte for byte.
    EXPECT_EQ(std::memcmp(r.data() + 240, wire + 240, 16), 0);
}

TEST(LogRecord, ClearAccessorsAndSettersRoundTripThroughTheWireForm)
{
    // Filled through setters in host order; the swap below turns it into wire form, which is then
    // read with big-endian helpers at fixed offsets.
    ClearLogRecord host;
    host.set_record_no(77);
    host.set_bad_sector_count(12);
    host.set_port_no(4);
    host.set_sector_size(512);
    host.set_total_sectors(976773168);
    host.set_first_bad_sector(0x1122334455ull);
    host.set_job_time_ms(3600000);
    host.set_start_time({2022, 1, 2, 3, 4, 5});
    host.set_drive_serial("S1");
    // The job code is a single byte, written directly; it appears unchanged at wire byte 203.
    host.bytes[ClearLogRecord::JOB_CODE] = 9;

    ClearLogRecord wire = host;
    swap_clear_record(wire);
    EXPECT_EQ(read_u32_be(wire.data() + 0), 77u);
    EXPECT_EQ(read_u32_be(wire.data() + 40), 12u);
    EXPECT_EQ(read_u16_be(wire.data() + 44), 4);
    EXPECT_EQ(read_u64_be(wire.data() + 180), 0x1122334455ull);
    EXPECT_EQ(read_u32_be(wire.data() + 192), 3600000u);
    // Byte 196 holds 22 for the year 2022 given to set_start_time, so the year is stored as two
    // digits.
    EXPECT_EQ(wire.bytes[196], 22);
    EXPECT_EQ(wire.bytes[203], 9);
    // The serial field is padded with spaces: "S1" followed by 18 spaces, 20 characters in all.
    EXPECT_EQ(std::string(wire.drive_serial()), "S1                  ");

    const ClearLogRecord back = converted_clear_record(wire.data());
    // Converting the wire form back must reproduce every host byte, including fields checked only
    // here, such as total_sectors.
    EXPECT_EQ(back.bytes, host.bytes);
    EXPECT_EQ(back.total_sectors(), 976773168u);
}

}  // namespace
}  // namespace kt42r
