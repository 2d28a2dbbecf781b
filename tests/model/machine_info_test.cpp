/*
 * Checks the layout of the MachineInfo byte block. Each 32-bit number setter must write its value
 * little-endian at a fixed offset and touch no other byte, and its getter must read the value
 * back; single-byte fields get the same check. Both checks are tables of offset, setter and
 * getter. Text fields are cut to fit, cleared of a longer earlier value, and read without running
 * past the end of the field.
 */
#include "model/machine_info.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace kt42r {
namespace {

TEST(MachineInfo, NumberFieldsSitAtTheirOffsetsLittleEndian)
{
    // std::function can hold the member-function pointers below and calls them with the object as
    // the first argument, so setters and getters with different names fit one table.
    struct Case {
        std::size_t offset;
        std::function<void(MachineInfo&, std::uint32_t)> set;
        std::function<std::uint32_t(const MachineInfo&)> get;
    };
    // The offsets are not contiguous: groups start at 208, 320, 592 and 636.
    const Case cases[] = {
        {208, &MachineInfo::set_boardQty, &MachineInfo::boardQty},
        {212, &MachineInfo::set_portQty_per_board, &MachineInfo::portQty_per_board},
        {216, &MachineInfo::set_maxDeviceQty, &MachineInfo::maxDeviceQty},
        {220, &MachineInfo::set_systemTotalBufferSize, &MachineInfo::systemTotalBufferSize},
        {320, &MachineInfo::set_LOG_reserved, &MachineInfo::LOG_reserved},
        {324, &MachineInfo::set_LOG_lastStoredNo, &MachineInfo::LOG_lastStoredNo},
        {328, &MachineInfo::set_Machine_LOG_startNo, &MachineInfo::Machine_LOG_startNo},
        {332, &MachineInfo::set_Machine_LOG_nextNewNo, &MachineInfo::Machine_LOG_nextNewNo},
        {592, &MachineInfo::set_controller_version_MAJOR, &MachineInfo::controller_version_MAJOR},
        {596, &MachineInfo::set_controller_version_SUB, &MachineInfo::controller_version_SUB},
        {600, &MachineInfo::set_controller_version_MINOR, &MachineInfo::controller_version_MINOR},
        {636, &MachineInfo::set_FPGA_Version, &MachineInfo::FPGA_Version},
        {640, &MachineInfo::set_build_code, &MachineInfo::build_code},
        {644, &MachineInfo::set_build_code_secondBoard, &MachineInfo::build_code_secondBoard},
    };
    for (const Case& c : cases) {
        // A fresh record per case. It is compared against a default-constructed one, so equal byte
        // arrays prove the setter wrote only the four bytes expected below.
        MachineInfo info;
        c.set(info, 0x11223344);
        MachineInfo expected;
        // 0x11223344 stored little-endian puts 0x44 at the offset and 0x11 three bytes later.
        expected.bytes[c.offset] = 0x44;
        expected.bytes[c.offset + 1] = 0x33;
        expected.bytes[c.offset + 2] = 0x22;
        expected.bytes[c.offset + 3] = 0x11;
        EXPECT_EQ(info.bytes, expected.bytes) << "offset " << c.offset;
        EXPECT_EQ(c.get(info), 0x11223344u) << "offset " << c.offset;
    }
}

TEST(MachineInfo, ByteFieldsSitAtTheirOffsets)
{
    struct Case {
        std::size_t offset;
        std::function<void(MachineInfo&, std::uint8_t)> set;
        std::function<std::uint8_t(const MachineInfo&)> get;
    };
    const Case cases[] = {
        {0, &MachineInfo::set_in_use, &MachineInfo::in_use},
        {1, &MachineInfo::set_deviceType, &MachineInfo::deviceType},
        {2, &MachineInfo::set_support_LogRecord, &MachineInfo::support_LogRecord},
        {3, &MachineInfo::set_portQty_per_Row, &MachineInfo::portQty_per_Row},
        {4, &MachineInfo::set_flag_support_asynchronous_erase, &MachineInfo::flag_support_asynchronous_erase},
        {8, &MachineInfo::set_flag_support_RUN_ACTION_Command, &MachineInfo::flag_support_RUN_ACTION_Command},
        {10, &MachineInfo::set_flag_support_HARDWARE_CHECK_HDD_EXIST,
         &MachineInfo::flag_support_HARDWARE_CHECK_HDD_EXIST},
        {12, &MachineInfo::set_machineType, &MachineInfo::machineType},
        {608, &MachineInfo::set_flag_support_probe_machine, &MachineInfo::flag_support_probe_machine},
        {609, &MachineInfo::set_flag_support_probe_machine_sensor,
         &MachineInfo::flag_support_probe_machine_sensor},
        {613, &MachineInfo::set_log_byte_order_mark, &MachineInfo::log_byte_order_mark},
        {615, &MachineInfo::set_controller_little_endian, &MachineInfo::controller_little_endian},
        {616, &MachineInfo::set_same_byte_order, &MachineInfo::same_byte_order},
    };
    for (const Case& c : cases) {
        MachineInfo info;
        // The same byte 0x5A for every case; comparing whole arrays shows each setter writes its
        // single offset only.
        c.set(info, 0x5A);
        MachineInfo expected;
        expected.bytes[c.offset] = 0x5A;
        EXPECT_EQ(info.bytes, expected.bytes) << "offset " << c.offset;
        EXPECT_EQ(c.get(info), 0x5A) << "offset " << c.offset;
    }
}

TEST(MachineInfo, TextFieldsAreCutToFitAndNeverReadPastTheirField)
{
    MachineInfo info;
    // The ID field starts at byte 13. Seventy characters are cut to 63, byte 76 stays 0 as the
    // terminator, and nickName begins at byte 77.
    info.set_machine_id(std::string(70, 'M'));
    EXPECT_EQ(info.machine_id(), std::string(63, 'M'));
    EXPECT_EQ(info.bytes[13 + 63], 0);
    EXPECT_EQ(info.bytes[77], 0);  // nickName untouched

    // Setting a shorter ID must zero the rest of the field, so no tail of the 63-character ID
    // remains.
    info.set_machine_id("QX01");
    EXPECT_EQ(info.machine_id(), "QX01");
    for (std::size_t i = 13 + 4; i < 77; ++i)
        ASSERT_EQ(info.bytes[i], 0) << i;  // the longer ID's tail is cleared

    // A record from a file whose text fills its field without a terminator.
    std::fill(info.bytes.begin() + 617, info.bytes.begin() + 636, 'P');
    // Bytes 617 to 635 are the 19-byte product number. Byte 636 is the first byte of FPGA_Version,
    // and the 'X' placed there must not appear in the text.
    info.bytes[636] = 'X';
    EXPECT_EQ(info.productNumber(), std::string(19, 'P'));

    info.set_nickName("Line 3");
    info.set_modelName("KT42R-16");
    info.set_version("v1.2.3");
    // Reading these as C strings relies on each setter writing a terminating zero inside its
    // field.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(info.data() + 77)), "Line 3");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(info.data() + 224)), "KT42R-16");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(info.data() + 288)), "v1.2.3");

    // Index 2 lands at byte 652 as a 16-bit value, with the low byte first.
    info.set_machine_DNS(2, 0xBEEF);
    EXPECT_EQ(info.bytes[652], 0xEF);
    EXPECT_EQ(info.bytes[653], 0xBE);
    EXPECT_EQ(info.machine_DNS(2), 0xBEEF);
}

}  // namespace
}  // namespace kt42r
