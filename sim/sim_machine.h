// SimMachine: a complete virtual duplicator ('3'), eraser ('5') or type '6'
// machine built from SimSettings. It answers every command of the monitor:
//
//   'A'   identity summary (CRC-16)        'a'   information block + CRC_C32
//   W 1   Machine ID                       W 2   board and port counts (LE16)
//   W 3   board list (40-byte entries)     W 4   nickname (56 bytes)
//   W 5   prepare nickname -> 0x41         W 12  prepare clock -> 0x41
//   W 13  acknowledge abort                W 20  log support (answer 0)
//   W 21  end of log query                 W 22  first log number, log count
//   'B'   status block (CRC-32)            'D'   full port records (CRC-32)
//   'E'   short port records (CRC-32)      0x80  one log record (CRC-32)
//   'R'   remote actions '1' '2' '3' '6' 'A' 'B' 'C' (answer 0 taken, 1 refused)
//   data frames after W 5 / W 12: the nickname and the clock text are kept
//
// Unknown commands are answered with answer byte '?'. Runs, ports and the
// status block are SimWork's, the log SimLog's.
#pragma once

#include "sim/sim_log.h"
#include "sim/sim_settings.h"
#include "sim/sim_work.h"
#include "sim/virtual_machine.h"

#include <cstdint>
#include <string>
#include <vector>

namespace kt42r {

class SimMachine : public VirtualMachine {
public:
    // start_ms is the tick the settings' plug and unplug times count from
    // (the start of the program that runs the machine); the machine itself
    // powers on now (its own panel runs count from here).
    SimMachine(Clock& clock, const SimSettings& settings, std::uint32_t start_ms);
    SimMachine(Clock& clock, const SimSettings& settings)
        : SimMachine(clock, settings, clock.tick_ms())
    {
    }

    const SimSettings& settings() const { return settings_; }
    const SimLog& log() const { return log_; }
    const SimWork& work() const { return work_; }
    const std::string& nickname() const { return nickname_; }
    // The 14 digits of the last clock data frame (empty until one came).
    const std::string& clock_text() const { return clock_text_; }
    // PortStatus size of the full records: 96, or 64 on firmware below
    // 2.36.8, judged from the version text the monitor reads (as it does).
    std::size_t port_status_size() const;

protected:
    std::vector<std::uint8_t> answer_command(std::uint8_t command,
                                             const std::vector<std::uint8_t>& payload) override;
    std::vector<std::uint8_t> answer_data_frame(const std::vector<std::uint8_t>& frame) override;

private:
    enum class Pending { None, Nickname, Clock };

    std::vector<std::uint8_t> answer_w(const std::vector<std::uint8_t>& payload);
    std::vector<std::uint8_t> info_block_reply() const;
    std::vector<std::uint8_t> board_list(const std::vector<std::uint8_t>& payload) const;
    std::vector<std::uint8_t> port_records(const std::vector<std::uint8_t>& payload, bool full) const;
    std::vector<std::uint8_t> log_record(const std::vector<std::uint8_t>& payload) const;
    std::uint32_t board_qty() const;

    SimSettings settings_;
    SimLog log_;
    SimWork work_;
    std::string nickname_;
    std::string clock_text_;
    Pending pending_ = Pending::None;
};

}  // namespace kt42r
