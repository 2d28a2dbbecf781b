// The virtual machine: the machine side of the protocol over 65-byte
// reports. It gathers command frames from output reports, checks their
// checksum, and answers each with one reply frame cut into input reports
// that become readable after a configurable delay, in the order the
// commands came (a late reply holds back the ones after it).
//
// Faults start once the probe has been answered (the probe has no retry):
// a share of replies is damaged (a bad CRC where the reply carries one, a
// frame cut short so its length field is wrong, or a garbage start byte),
// lost, or sent after the link's 6 s time-out. An unplug time makes the
// machine swallow the first command that comes after it and ask its owner
// to unplug it, so the unplug falls in the middle of an exchange.
#pragma once

#include "model/machine_kind.h"
#include "platform/hid_sim/sim_bus.h"
#include "protocol/frame.h"
#include "util/clock.h"

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace kt42r {

// What the machine says of itself in its identity summary ('A').
struct SimIdentity {
    std::string model_name = "KT42R-SIM";   // 20 bytes on the wire
    std::string version = "v2.36.8";        // 10 bytes, "v%d.%d.%d"
    std::uint16_t buffer_size_mb = 1024;
    std::uint16_t port_count = 8;
    std::uint8_t device_type = device_type_byte(MachineKind::Duplicator);  // any byte
    std::uint8_t capability1 = 0x01;        // bit 0 asynchronous erase
    std::uint8_t capability2 = 0x02;        // bit 1 run-action command
    std::uint8_t machine_type = 0;
    bool info_block = false;                // byte 45 bit 0
};

struct SimWireSettings {
    std::uint32_t reply_delay_ms = 20;      // from command to readable reply
    // Time each report takes on the wire: the command's reports come in one
    // after another, then the reply's go out one after another (1 ms each
    // on full-speed USB). 0: all at once.
    std::uint32_t report_ms = 0;
    bool damage_probe_reply = false;        // spoil the CRC of the first 'A' reply
    double damaged = 0;                     // shares of replies after the probe
    double lost = 0;
    double late = 0;
    std::uint64_t seed = 1;                 // of the fault draws
};

enum class SimFault { None, BadCrc, WrongLength, BadStart, Lost, Late };
inline constexpr int SIM_FAULT_KINDS = 6;

class VirtualMachine : public SimEndpoint {
public:
    VirtualMachine(Clock& clock, SimIdentity identity, SimWireSettings wire = {});

    void on_output_report(const HidReport& report) override;
    bool next_input_report(HidReport& out, std::uint32_t now_ms) override;
    bool input_timed() const override { return true; }
    bool next_input_due(std::uint32_t& due_ms) const override { return input_.first_due(due_ms); }

    const SimIdentity& identity() const { return identity_; }
    // Commands received with a good checksum, in order (command byte and
    // payload), for tests and exchange logs.
    struct Received {
        std::uint8_t command;
        std::vector<std::uint8_t> payload;
    };
    const std::vector<Received>& received() const { return received_; }
    std::uint32_t bad_checksums() const { return bad_checksums_; }
    std::uint32_t raw_reports() const { return raw_reports_; }
    // Replies given each fault so far.
    std::uint32_t fault_count(SimFault fault) const { return fault_counts_[static_cast<int>(fault)]; }
    std::uint32_t faults_injected() const;

    // A fault for one reply: the nth reply (from 1, counted after the probe)
    // to command ('#' for the data frames). Scripted faults come on top of
    // the drawn shares.
    void script_fault(std::uint8_t command, std::uint32_t nth, SimFault fault);

    // Unplug in the middle of an exchange: from at_ms (a tick) on, the next
    // command is swallowed and handler is called once; the owner unplugs the
    // device. unplug_due() also turns true 1 s after at_ms when no command
    // came, so an idle machine still leaves.
    void set_unplug(std::uint32_t at_ms, std::function<void()> handler = {});
    bool unplug_due() const;

protected:
    // Answers one checked command frame; returns the reply frame (empty:
    // no answer). Derived machines extend the command set here.
    virtual std::vector<std::uint8_t> answer_command(std::uint8_t command,
                                                     const std::vector<std::uint8_t>& payload);
    // A data frame ('#') that follows a preparing command.
    virtual std::vector<std::uint8_t> answer_data_frame(const std::vector<std::uint8_t>& frame);

    std::vector<std::uint8_t> identity_reply() const;
    // Cuts a frame into input reports readable after the reply delay (and,
    // with a wire time, one after another behind the command's reports).
    void queue_reply(const std::vector<std::uint8_t>& frame, std::uint32_t delay_ms);

    Clock& clock_;
    SimIdentity identity_;
    SimWireSettings wire_;

private:
    void handle_message(const std::vector<std::uint8_t>& message);
    SimFault draw_fault(ReplyCheck check);
    SimFault fault_for(std::uint8_t command, ReplyCheck check);
    void apply_fault(SimFault fault, std::vector<std::uint8_t>& reply, std::uint32_t& delay);
    bool swallow_for_unplug();

    SimReportQueue input_;
    std::vector<std::uint8_t> gathering_;
    std::uint32_t command_reports_ = 0;  // of the message being answered
    std::vector<Received> received_;
    std::uint32_t bad_checksums_ = 0;
    std::uint32_t raw_reports_ = 0;
    bool probe_answered_ = false;
    std::uint64_t rng_;
    std::array<std::uint32_t, SIM_FAULT_KINDS> fault_counts_{};
    bool unplug_set_ = false;
    bool unplug_requested_ = false;
    std::uint32_t unplug_at_ = 0;
    std::function<void()> unplug_handler_;
    struct Scripted {
        std::uint8_t command;
        std::uint32_t nth;
        SimFault fault;
    };
    std::vector<Scripted> scripted_;
    std::array<std::uint32_t, 256> replies_by_command_{};
};

// Cuts a message into 65-byte input reports (N, k, count, 60 data bytes).
std::vector<HidReport> cut_into_reports(const std::vector<std::uint8_t>& message);

}  // namespace kt42r
