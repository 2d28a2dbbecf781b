// Machine kinds: the families of machine the monitor serves, told apart by
// the device type byte of the identification summary (reply offset 38,
// MachineInfo::deviceType), and what each kind means to the rest of the
// monitor. Every decision that depends on the kind of machine asks here:
// whether it is attached at all (is_supported_kind) and, through
// machine_traits, whether its log is fetched, how its records are read,
// what its page shows and what its log window offers.
//
// Adding a kind: an enumerator and a row of MACHINE_KINDS (see "Adding a
// machine kind" in docs/machine-link.md).
#pragma once

#include <cstdint>
#include <optional>

namespace kt42r {

// The value of each enumerator is its device type byte.
enum class MachineKind : std::uint8_t {
    Duplicator = '3',
    Eraser = '5',
    Type6 = '6',  // attached and shown, keeps no log the monitor reads
};

// The layout of the 256-byte records of a kind's job log
// (model/log_record.h). Its codec, model/record_codec.h, decodes what a
// record says for every output; the Parts' own writers (record list, text
// report, CSV, XML) also switch over it for their own layouts.
enum class RecordLayout : std::uint8_t {
    None,        // fetched records are dropped; nothing lists or reports them
    Duplicator,  // DuplicatorLogRecord: one report block per job run
    Clear,       // ClearLogRecord: one certificate per passing erase
};

// What a kind's machine page is made of.
enum class PageShape : std::uint8_t {
    Full,     // job bar and port grid, the log area below them when kept
    LogOnly,  // the job bar and port grid hidden: only the log area shows
};

struct MachineTraits {
    // False: the machine has no log support, whatever it answers when the
    // identification asks; its log is never fetched.
    bool keeps_log;
    // How the records handed on by the link are listed, stored and reported.
    RecordLayout records;
    PageShape page;
    // The log data window offers Save as CSV, XML and PDF.
    bool save_menus;
    // The kind's name where an output names it (central's machines, JSON);
    // nullptr for a device type byte of no kind.
    const char* name;
};

struct MachineKindEntry {
    MachineKind kind;
    MachineTraits traits;
};

// The one list of kinds: a device type byte not found here is not a
// supported machine.
inline constexpr MachineKindEntry MACHINE_KINDS[] = {
    {MachineKind::Duplicator,
     {.keeps_log = true, .records = RecordLayout::Duplicator, .page = PageShape::Full, .save_menus = true,
      .name = "duplicator"}},
    {MachineKind::Eraser,
     {.keeps_log = true, .records = RecordLayout::Clear, .page = PageShape::LogOnly, .save_menus = false,
      .name = "eraser"}},
    {MachineKind::Type6,
     {.keeps_log = false, .records = RecordLayout::None, .page = PageShape::Full, .save_menus = true,
      .name = "type6"}},
};

// How a device type byte of no kind is treated where it gets that far (a
// machine whose identification names another type than its probe answer
// did, a record read back from a file): its own log answer stands, its
// records are dropped and nothing is hidden.
inline constexpr MachineTraits UNKNOWN_KIND_TRAITS{
    .keeps_log = true, .records = RecordLayout::None, .page = PageShape::Full, .save_menus = true,
    .name = nullptr};

constexpr std::uint8_t device_type_byte(MachineKind kind)
{
    return static_cast<std::uint8_t>(kind);
}

constexpr const MachineKindEntry* find_machine_kind(std::uint8_t device_type)
{
    for (const MachineKindEntry& e : MACHINE_KINDS)
        if (device_type_byte(e.kind) == device_type)
            return &e;
    return nullptr;
}

// The kind a device type byte names, or nothing for a byte of no kind.
constexpr std::optional<MachineKind> machine_kind(std::uint8_t device_type)
{
    const MachineKindEntry* e = find_machine_kind(device_type);
    return e ? std::optional<MachineKind>(e->kind) : std::nullopt;
}

// True for the device types the monitor attaches, registers and shows.
constexpr bool is_supported_kind(std::uint8_t device_type)
{
    return find_machine_kind(device_type) != nullptr;
}

// The traits of the kind a device type byte names; UNKNOWN_KIND_TRAITS for
// a byte of no kind.
constexpr const MachineTraits& machine_traits(std::uint8_t device_type)
{
    const MachineKindEntry* e = find_machine_kind(device_type);
    return e ? e->traits : UNKNOWN_KIND_TRAITS;
}

constexpr const MachineTraits& machine_traits(MachineKind kind)
{
    return machine_traits(device_type_byte(kind));
}

}  // namespace kt42r
