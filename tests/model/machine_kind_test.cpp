#include "model/machine_kind.h"

#include <gtest/gtest.h>

#include <optional>

namespace kt42r {
namespace {

// The monitor attaches exactly the device types it always has; every other
// byte (0x10, the little-endian controller mark, among them) is no kind and
// gets the traits of one.
TEST(MachineKind, SupportedTypesAreExactlyTheKnownFamilies)
{
    auto expected_kind = [](std::uint8_t type) -> std::optional<MachineKind> {
        switch (type) {
        case '3':
            return MachineKind::Duplicator;
        case '5':
            return MachineKind::Eraser;
        case '6':
            return MachineKind::Type6;
        default:
            return std::nullopt;
        }
    };
    for (int b = 0; b < 256; ++b) {
        const auto type = static_cast<std::uint8_t>(b);
        SCOPED_TRACE(b);
        const std::optional<MachineKind> kind = expected_kind(type);
        EXPECT_EQ(machine_kind(type), kind);
        EXPECT_EQ(is_supported_kind(type), kind.has_value());
        if (kind) {
            EXPECT_EQ(device_type_byte(*kind), type);
            EXPECT_NE(&machine_traits(type), &UNKNOWN_KIND_TRAITS);
        } else {
            EXPECT_EQ(&machine_traits(type), &UNKNOWN_KIND_TRAITS);
        }
    }
}

}  // namespace
}  // namespace kt42r
