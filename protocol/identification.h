// Identification: what a newly attached link asks its machine before run
// mode. It fills the MachineInfo record from the identity summary, the
// information block (when there is one), the Machine ID, the counts, the
// board list, the nickname and the log range, writes each finding to the
// text sink, and ends with event 1 (LinkIdentified). The reply layouts are
// in link_replies.h.
#pragma once

#include "protocol/link_channel.h"

#include <array>
#include <cstdint>
#include <functional>

namespace kt42r {

// One entry of the board list (W 3), numbers converted to host order.
struct BoardEntry {
    std::array<char, 17> name{};    // 16 bytes on the wire, zero added
    std::array<char, 9> second{};   // 8 bytes on the wire, zero added
    std::uint32_t fpga_version = 0;
    std::uint16_t memory_mb = 0;
    std::uint16_t total_device_qty = 0;
    std::uint16_t second_device_qty = 0;
    std::uint32_t build = 0;
};

inline constexpr std::size_t BOARD_TABLE_SIZE = 256;

// The steps of the identification. The values are the step numbers the link
// reports (MachineLink::step()); the gaps between them are the link's own.
enum class IdentStep : int {
    MarkSecond = 0,        // remember the seconds of the local time
    AwaitFirstSend = 1,    // the first command leaves 1 to 2 s after attachment
    AskSummary = 10,       // 'A'
    TakeSummary = 11,      // fill the record, the field dump; 20 or 30
    AskInfoBlock = 20,     // 'a'
    TakeInfoBlock = 21,    // check its CRC, fill the record again
    Pause = 30,            // one idle tick
    AskMachineId = 31,     // W 1
    TakeMachineId = 32,    // then W 2, the counts
    TakeCounts = 33,       // then W 3, the board list
    ShowBoards = 34,
    AskNickname = 35,      // W 4
    ShowNickname = 36,
    AskLogSupport = 37,    // W 20, then W 22 and W 21 when supported
    TakeLogSupport = 38,
    RaiseIdentified = 39,  // event 1
    EnterRunMode = 40,
};

class Identification {
public:
    // Receives the machine's log range once it has been read (W 22), so that
    // run mode starts from it before the first status block.
    using LogRangeSink = std::function<void(std::uint32_t first_log_no, std::uint32_t log_count)>;

    // channel must outlive the identification.
    Identification(LinkChannel& channel, LogRangeSink log_range);

    // Back to step 0 with no boards and no log support (at attachment).
    void restart();
    // The logic layer's step (the turn is at the logic layer).
    void decide();
    // The I/O layer's part: a valid reply to the outstanding command is in
    // the channel.
    void take_reply();
    // The last step has been taken: the link enters run mode.
    bool finished() const { return finished_; }
    IdentStep step() const { return step_; }

    // board_count() entries are valid (boardQty, limited to the table's 256).
    const std::array<BoardEntry, BOARD_TABLE_SIZE>& boards() const { return boards_; }
    std::uint32_t board_count() const { return board_count_; }

private:
    enum class Exchange {
        Summary,
        InfoBlock,
        MachineId,
        Counts,
        BoardList,
        Nickname,
        LogSupport,
        LogRange,
        LogEnd,
    };

    void start(IdentStep next, Exchange exchange, std::uint8_t command,
               std::initializer_list<std::uint8_t> payload = {});
    void await_first_send();
    void take_summary();
    void fill_from_summary();
    void send_field_dump();
    void take_info_block();
    void fill_from_block(std::span<const std::uint8_t> block);
    void send_information_text();
    void take_machine_id();
    void store_counts();
    void show_counts();
    void show_boards();
    void store_nickname();
    void send_board_list();
    void send_board_request();
    bool store_boards();
    void take_log_support_answer();
    void take_log_range();
    void finish_log_support();

    LinkChannel& channel_;
    MachineInfo& info_;
    LogRangeSink log_range_;
    IdentStep step_ = IdentStep::MarkSecond;
    Exchange exchange_ = Exchange::Summary;
    bool finished_ = false;
    int seconds_mark_ = 0;
    std::array<BoardEntry, BOARD_TABLE_SIZE> boards_{};
    std::uint32_t board_count_ = 0;
    std::uint32_t board_index_ = 0;
    std::uint32_t board_request_count_ = 0;
    bool log_supported_ = false;
    std::uint32_t log_first_ = 0;
    std::uint32_t log_qty_ = 0;
};

}  // namespace kt42r
