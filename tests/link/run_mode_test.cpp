// Run mode against the virtual machine: requests, log batches, port polls
// and remote actions, as the link manager and the machine page use them.
#include "link_rig.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace kt42r {
namespace {

using Bytes = std::vector<std::uint8_t>;

// The (job, phase) pairs the status events reported, repeats folded.
std::vector<std::pair<int, int>> job_phases(const LinkRig& rig)
{
    std::vector<std::pair<int, int>> out;
    for (const auto& e : rig.events) {
        if (e.code != LINK_EVENT_STATUS)
            continue;
        std::pair<int, int> p{e.bytes[2], e.bytes[3]};
        if (out.empty() || out.back() != p)
            out.push_back(p);
    }
    return out;
}

std::size_t received_count(const LinkRig& rig) { return rig.vm->received().size(); }

TEST(RunMode, ClockIsSetBeforeTheNicknameIsWritten)
{
    LinkRig rig;
    rig.plug(duplicator(8));
    ASSERT_TRUE(rig.identify());  // the rig asks for the clock here
    rig.link.request_nickname_write("Line 2");
    std::size_t from = received_count(rig);
    rig.run_for(1000);

    std::vector<std::string> order;
    for (std::size_t i = from; i < received_count(rig); ++i) {
        const auto& r = rig.vm->received()[i];
        if (r.command == 'W')
            order.push_back("W" + std::to_string(r.payload[0]));
        else if (order.empty() || order.back() != "B")
            order.push_back(std::string(1, static_cast<char>(r.command)));
    }
    ASSERT_GE(order.size(), 4u);
    EXPECT_EQ(std::vector<std::string>(order.begin(), order.begin() + 4),
              (std::vector<std::string>{"W12", "B", "W5", "B"}));

    std::string clock = rig.link.clockText();
    EXPECT_EQ(clock.substr(0, 12), "202405060708");
    EXPECT_EQ(rig.vm->clock_text(), clock);
    EXPECT_EQ(rig.vm->nickname(), "Line 2");
    EXPECT_EQ(rig.count(LINK_EVENT_CLOCK_SET), 1);
    EXPECT_TRUE(rig.has_text("SET_MACHINE_CLOCK = [" + clock + "]"));
    EXPECT_TRUE(rig.has_text("SET_MACHINE_CLOCK = [" + clock + "] Finish !"));
    EXPECT_FALSE(rig.link.clock_requested());
    EXPECT_FALSE(rig.link.nickname_requested());
}

// The first batch after identification, from the stored number on.
TEST(RunMode, LogBatches)
{
    struct Case {
        std::uint32_t first, count, stored;
        std::uint32_t batch_from, batch_size;
    };
    const Case cases[] = {
        {1, 50, 0, 1, 10},                  // numbers 1 to 10
        {1, 50, 50, 0, 0},                  // everything stored: nothing asked
        {0, 25, LOG_NONE_STORED, 0, 10},    // empty store: from the first number
        {0, 5, 0, 1, 4},                    // record 0 is stored: not asked again
        {5, 20, 2, 5, 10},                  // below the machine's range
        {0, 12, 40, 0, 10},                 // beyond it (the machine's log was cleared)
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.first << "+" << c.count << " stored " << c.stored);
        LinkRig rig;
        rig.initial_stored = c.stored;
        SimSettings s = duplicator(4, c.count);
        s.log_first = c.first;
        rig.plug(s);
        ASSERT_TRUE(rig.identify());
        rig.run_for(3000);
        std::vector<std::uint32_t> asked;
        for (const Bytes& p : rig.payloads(0x80))
            asked.push_back(read_u32_be(p.data()));
        if (c.batch_size == 0) {
            EXPECT_TRUE(asked.empty());
            continue;
        }
        // The first batch goes out back to back, before the next status.
        const auto& r = rig.vm->received();
        auto start = std::find_if(r.begin(), r.end(), [](const auto& x) { return x.command == 0x80; });
        auto stop = std::find_if(start, r.end(), [](const auto& x) { return x.command != 0x80; });
        std::vector<std::uint32_t> batch;
        for (auto it = start; it != stop; ++it)
            batch.push_back(read_u32_be(it->payload.data()));
        std::vector<std::uint32_t> want(c.batch_size);
        for (std::uint32_t i = 0; i < c.batch_size; ++i)
            want[i] = c.batch_from + i;
        EXPECT_EQ(batch, want);
        // Later passes fetch the rest, each record once.
        std::uint32_t last = c.first + c.count - 1;
        EXPECT_EQ(rig.stored.size(), last - c.batch_from + 1);
        EXPECT_EQ(asked.size(), rig.stored.size());
        EXPECT_EQ(rig.info.LOG_lastStoredNo(), last);
    }
}

// Starts a remote Copy and steps until the machine reports it running.
void start_copy(LinkRig& rig)
{
    rig.link.request_remote_action(RemoteAction::Copy);
    ASSERT_TRUE(rig.run_until([&] { return rig.status.job_code() == 1; }, 2000));
}

TEST(RunMode, FullPollRecordSizesFollowTheVersionText)
{
    struct Case {
        const char* firmware;
        bool info_block;  // the version text then loses its "v"
        std::uint32_t per_request, status_size;
    };
    const Case cases[] = {
        {"v2.36.8", false, 4, 96},
        {"v2.36.7", false, 5, 64},
        {"v2.4.0", false, 4, 96},   // compared as text, not as numbers
        {"v2.36.8", true, 5, 64},   // "2.36.8" from the second character on
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.firmware << (c.info_block ? " block" : ""));
        LinkRig rig;
        SimSettings s = duplicator(30);
        s.firmware = c.firmware;
        s.info_block = c.info_block;
        rig.plug(s);
        ASSERT_TRUE(rig.identify());
        rig.events.clear();
        start_copy(rig);
        ASSERT_TRUE(rig.run_until([&] { return rig.count(LINK_EVENT_POLL_DONE) >= 1; }, 3000));

        std::vector<Bytes> want;
        for (std::uint32_t port = 1; port <= 30; port += c.per_request)
            want.push_back({0x00, 0x00, static_cast<std::uint8_t>(port),
                            static_cast<std::uint8_t>(std::min(c.per_request, 31 - port))});
        std::vector<Bytes> asked = rig.payloads('D');
        ASSERT_GE(asked.size(), want.size());
        EXPECT_EQ(std::vector<Bytes>(asked.begin(), asked.begin() + want.size()), want);

        std::vector<const LinkRig::Event*> blocks;
        for (const auto& e : rig.events) {
            if (e.code == LINK_EVENT_POLL_DONE)
                break;
            if (e.code == LINK_EVENT_PORT_RECORDS)
                blocks.push_back(&e);
        }
        ASSERT_EQ(blocks.size(), want.size());
        for (std::size_t i = 0; i < blocks.size(); ++i) {
            const PortRecordBlock& b = blocks[i]->block;
            EXPECT_EQ(b.kind, 0u);
            EXPECT_EQ(b.first_port, i * c.per_request);
            EXPECT_EQ(b.count, want[i][3]);
            EXPECT_EQ(b.status_size, c.status_size);
            EXPECT_EQ(b.device_size, PORT_DEVICE_SIZE);
            ASSERT_GE(b.length, b.count * b.step());
            // The machine sized its records the same way: each port's
            // state and drive sit where the block says.
            for (std::uint32_t k = 0; k < b.count; ++k) {
                const std::uint8_t* st = blocks[i]->bytes.data() + k * b.step();
                EXPECT_EQ(st[47], 1) << "present flag, port " << b.first_port + k + 1;
                EXPECT_EQ(read_u16_be(st + b.status_size + 112), 512) << "sector size";
            }
        }
    }
}

TEST(RunMode, PollKinds)
{
    struct Case {
        std::uint32_t kind;
        std::uint8_t command;         // 0: no port request
        std::vector<Bytes> requests;  // of one round
        std::uint32_t event;
    };
    const Case cases[] = {
        {3, 'E', {{0, 0, 1, 15}, {0, 0, 16, 15}}, LINK_EVENT_PORT_SHORT_RECORDS},
        {14, 'E', {{0, 0, 1, 15}, {0, 0, 16, 15}}, LINK_EVENT_PORT_SHORT_RECORDS},
        {1, 'D', {{0, 0, 1, 1}}, LINK_EVENT_PORT_RECORDS},
        {4, 0, {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        LinkRig rig;
        rig.poll_kind = c.kind;
        rig.plug(duplicator(30, 40));
        ASSERT_TRUE(rig.identify());
        rig.run_until([&] { return rig.stored.size() == 40; }, 5000);  // the batches, while idle
        start_copy(rig);
        std::size_t from = received_count(rig);
        rig.events.clear();
        rig.run_for(2000);
        ASSERT_EQ(rig.status.job_code(), 1);
        std::vector<Bytes> d = rig.payloads('D', from), e = rig.payloads('E', from);
        if (c.command == 0) {
            EXPECT_TRUE(d.empty() && e.empty());
            EXPECT_EQ(rig.count(LINK_EVENT_POLL_DONE), 0);
            EXPECT_GT(rig.count(LINK_EVENT_STATUS), 10);
            continue;
        }
        const std::vector<Bytes>& asked = c.command == 'D' ? d : e;
        EXPECT_TRUE((c.command == 'D' ? e : d).empty());
        ASSERT_GE(asked.size(), c.requests.size() * 2);
        for (std::size_t i = 0; i < asked.size(); ++i)
            EXPECT_EQ(asked[i], c.requests[i % c.requests.size()]);
        auto found = std::find_if(rig.events.begin(), rig.events.end(),
                                  [&](const auto& x) { return x.code == c.event; });
        ASSERT_NE(found, rig.events.end());
        const LinkRig::Event* first = &*found;
        EXPECT_EQ(first->block.kind, c.event == LINK_EVENT_PORT_SHORT_RECORDS ? 1u : 0u);
        EXPECT_EQ(first->block.status_size, c.kind == 1 ? 96u : 64u);
        EXPECT_EQ(first->block.count, c.requests[0][3]);
        EXPECT_GE(rig.count(LINK_EVENT_POLL_DONE), 2);
    }
}

// While a job runs, each pass fetches at most one log record.
TEST(RunMode, OneLogRecordPerPassWhileAJobRuns)
{
    LinkRig rig;
    rig.poll_kind = 4;
    rig.plug(duplicator(4, 30));
    rig.link.request_remote_action(RemoteAction::Copy);  // waits for run mode
    ASSERT_TRUE(rig.identify());
    ASSERT_TRUE(rig.run_until([&] { return rig.status.job_code() == 1; }, 1000));
    std::size_t from = received_count(rig);
    rig.run_for(2000);
    int in_a_row = 0, most = 0;
    for (std::size_t i = from; i < received_count(rig); ++i) {
        in_a_row = rig.vm->received()[i].command == 0x80 ? in_a_row + 1 : 0;
        most = std::max(most, in_a_row);
    }
    EXPECT_EQ(most, 1);
    EXPECT_GT(rig.stored.size(), 5u);
    EXPECT_EQ(rig.info.Machine_LOG_nextNewNo(), 30u);
}

TEST(RunMode, NoPortsGiveOneEmptyRequest)
{
    LinkRig rig;
    rig.plug(duplicator(0));
    ASSERT_TRUE(rig.identify());
    start_copy(rig);
    rig.events.clear();
    std::size_t from = received_count(rig);
    ASSERT_TRUE(rig.run_until([&] { return rig.count(LINK_EVENT_POLL_DONE) >= 2; }, 2000));
    std::vector<Bytes> asked = rig.payloads('D', from);
    ASSERT_GE(asked.size(), 2u);
    EXPECT_EQ(asked[0], (Bytes{0, 0, 1, 0}));
    auto block = std::find_if(rig.events.begin(), rig.events.end(),
                              [](const auto& e) { return e.code == LINK_EVENT_PORT_RECORDS; });
    ASSERT_NE(block, rig.events.end());
    EXPECT_EQ(block->block.count, 0u);
    EXPECT_EQ(block[1].code, static_cast<std::uint32_t>(LINK_EVENT_POLL_DONE));
}

// Copy, Compare, Copy+Compare and Get ID go out only while no job runs;
// Finish, Next RUN and STOP only while one does.
TEST(RunMode, RemoteActionsWaitForTheirStep)
{
    LinkRig rig;
    rig.plug(duplicator(8));
    ASSERT_TRUE(rig.identify());
    rig.link.request_remote_action(RemoteAction::Finish);
    rig.run_for(1500);
    EXPECT_TRUE(rig.payloads('R').empty());
    EXPECT_TRUE(rig.link.action_requested(RemoteAction::Finish));

    start_copy(rig);
    // The waiting Finish goes out at the job's first pass; the machine is
    // not at the end of its run yet and refuses it.
    ASSERT_TRUE(rig.run_until([&] { return rig.count(LINK_EVENT_ACTION_REPLY) == 2; }, 500));
    EXPECT_EQ(rig.payloads('R'), (std::vector<Bytes>{{'1'}, {'A'}}));
    std::vector<const LinkRig::Event*> replies;
    for (const auto& e : rig.events)
        if (e.code == LINK_EVENT_ACTION_REPLY)
            replies.push_back(&e);
    EXPECT_EQ(replies[0]->bytes, build_reply_frame(0, Bytes{'1'}.data(), 1, ReplyCheck::None));
    EXPECT_EQ(replies[1]->bytes[3], 1);

    // Compare waits until the job has ended.
    rig.link.request_remote_action(RemoteAction::Compare);
    ASSERT_TRUE(rig.run_until([&] { return rig.status.job_phase() == 4; }, 20000));
    EXPECT_EQ(rig.payloads('R').size(), 2u);
    EXPECT_EQ(job_phases(rig), (std::vector<std::pair<int, int>>{
                                   {0, 0}, {1, 0}, {1, 1}, {1, 2}, {1, 13}, {1, 3}, {1, 14}, {1, 4}}));

    rig.link.request_remote_action(RemoteAction::Finish);
    ASSERT_TRUE(rig.run_until([&] { return rig.status.job_code() == 2; }, 2000));
    EXPECT_EQ(rig.payloads('R'), (std::vector<Bytes>{{'1'}, {'A'}, {'A'}, {'2'}}));
    // The copy's eight records were fetched, one per pass, then the rest.
    ASSERT_TRUE(rig.run_until([&] { return rig.stored.size() == 8; }, 2000));
    rig.expect_log_complete(0, 8);
}

// A copy that aborts waits for the acknowledgement; STOP ends a run at
// once. Both leave records with result 1.
TEST(RunMode, AbortedRuns)
{
    for (bool stop : {false, true}) {
        SCOPED_TRACE(stop ? "STOP" : "abort reason 11");
        LinkRig rig;
        SimSettings s = duplicator(4);
        if (!stop)
            s.abort_reason = 11;
        rig.plug(s);
        ASSERT_TRUE(rig.identify());
        start_copy(rig);
        if (stop) {
            ASSERT_TRUE(rig.run_until([&] { return rig.status.job_phase() == 2; }, 5000));
            rig.link.request_remote_action(RemoteAction::Stop);
        } else {
            ASSERT_TRUE(rig.run_until([&] { return rig.status.job_phase() == 11; }, 5000));
            rig.run_for(1000);
            EXPECT_EQ(rig.status.job_code(), 1);  // waits for the acknowledgement
            rig.link.acknowledge_abort();
        }
        ASSERT_TRUE(rig.run_until([&] { return rig.status.job_code() == 0; }, 1000));
        std::vector<Bytes> w = rig.payloads('W');
        EXPECT_EQ(std::count(w.begin(), w.end(), Bytes{13}), stop ? 0 : 1);
        EXPECT_EQ(rig.payloads('R').back(), stop ? Bytes{'C'} : Bytes{'1'});
        ASSERT_TRUE(rig.run_until([&] { return rig.stored.size() == 4; }, 1000));
        rig.expect_log_complete(0, 4);
        for (const LogRecord& r : rig.stored)
            EXPECT_EQ(r.bytes[DuplicatorLogRecord::RESULT], 1);
    }
}

// A store that does not take a record stops the batch; the next pass asks
// from the stored number on, so nothing is skipped.
TEST(RunMode, BatchStopsWhenTheStoreDoesNotTakeARecord)
{
    LinkRig rig;
    rig.plug(duplicator(4, 20));
    rig.store_fails = true;
    ASSERT_TRUE(rig.identify());
    rig.run_for(500);
    std::vector<Bytes> asked = rig.payloads(0x80);
    ASSERT_GE(asked.size(), 3u);
    for (const Bytes& p : asked)
        EXPECT_EQ(read_u32_be(p.data()), 0u);
    rig.store_fails = false;
    ASSERT_TRUE(rig.run_until([&] { return rig.stored.size() == 20; }, 3000));
    rig.expect_log_complete(0, 20);
}

}  // namespace
}  // namespace kt42r
