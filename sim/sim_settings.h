// Settings of one virtual machine, and the machine description that gives
// them on a command line: KIND[,key=value]...
//
//   KIND      duplicator | eraser | type6
//   id        Machine ID (1 to 63 characters)              default SIM0001
//   ports     number of ports, 1 to 512                    default 8
//   firmware  version text "v%d.%d.%d"                     default v2.36.8
//   log       job log records already stored at start      default 0
//   nickname  the machine's name (up to 56 characters)     default empty
//   runs      job runs the machine starts by itself, as
//             from its own front panel                     default 0
//   job       the job of those runs: copy, compare,
//             copycompare or getid                         default in turn
//   copytime  seconds the copy phase of a run lasts        default 3
//   faults    share of replies damaged (0 to 1)            default 0
//   losses    share of replies lost (0 to 1)               default 0
//   late      share of replies sent after the link's
//             6 s time-out (0 to 1)                        default 0
//   plug      seconds after start the machine is plugged   default 0
//   unplug    seconds after start it is unplugged          default never
//   seed      seed of the fault draws                      default 1
//   delay     milliseconds from command to reply           default 20
//   wire      milliseconds each 65-byte report takes on the
//             wire, the command's and the reply's (1: as on
//             full-speed USB), on top of delay              default 0
//   abort     10, 11, 15 or 16: copy runs abort with this
//             reason and wait for the acknowledgement      default none
//   probe     "bad": the identity reply to the probe is
//             damaged (the machine is refused)             default good
//   infoblock yes | no: the machine has the information
//             block ('a')                                  default no
//
// Faults, losses and late replies start once the probe has been answered.
// The log is a function of kind, id, ports and firmware only, so a second
// start with a larger log continues the same records.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kt42r {

enum class SimKind { Duplicator, Eraser, Type6 };

struct SimSettings {
    SimKind kind = SimKind::Duplicator;
    std::string id = "SIM0001";
    std::uint32_t ports = 8;
    std::string firmware = "v2.36.8";
    std::uint32_t log = 0;
    std::string nickname;
    std::uint32_t runs = 0;
    std::uint8_t panel_job = 0;       // 0: copy, copy+compare, get ID, compare in turn
    std::uint32_t copy_seconds = 0;   // 0: 3 s
    double faults = 0;
    double losses = 0;
    double late = 0;
    double plug = 0;
    double unplug = -1;  // < 0: never
    std::uint64_t seed = 1;
    std::uint32_t delay_ms = 20;
    std::uint32_t wire_ms = 0;
    std::uint8_t abort_reason = 0;
    bool damage_probe = false;
    bool info_block = false;

    // Identification details (not in the description language; for tests and
    // benches that need an unusual machine).
    bool big_endian = false;          // byte order of the information block
    bool bad_block_crc = false;       // the block's CRC does not match
    std::int32_t boards = -1;         // boardQty; -1: one board per 8 ports
    std::uint16_t board_ports = 8;    // portQty_per_board (W 2)
    std::uint8_t row_ports = 8;       // portQty_per_Row (W 2)
    std::uint8_t machine_type = 0;
    bool log_support = true;          // W 20 answers 0
    std::uint32_t log_first = 0;      // number of the first record kept
    bool log_host_order = false;      // record numbers little-endian (block mark)
};

// Parses a machine description into settings (defaults for every key not given). False
// with a message naming the offending part for an unknown kind or key, a
// value out of range, or a malformed item.
bool parse_machine_description(std::string_view text, SimSettings& settings, std::string& error);

const char* sim_kind_name(SimKind kind);
// The device type byte of the machine kind it plays.
std::uint8_t sim_device_type(SimKind kind);

}  // namespace kt42r
