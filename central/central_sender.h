// The central sender: sends every record the monitor stores to the central
// database, in file order, from a thread and a connection of its own, so
// that the monitor's timers never wait for the network.
//
// Store and forward: the log data files are the queue. The sender reads a
// machine's file from its cursor (cursor_file.h) on, stores a batch in one
// transaction and moves the cursor only after the COMMIT succeeded. After
// a crash, an outage or a restart it carries on from the cursor; a batch
// whose COMMIT it never heard of is sent again and stored once.
//
// Threads: the record feed's news (the timer thread) only reaches the
// follower (shell/record_follower.h), whose thread reads the files and
// talks to the server; state() and take_notes() take a lock that thread
// never holds while it does either.
#pragma once

#include "central/central_store.h"
#include "central/cursor_file.h"
#include "central/intake_sync.h"
#include "central/station_state.h"
#include "shell/record_follower.h"

#include <condition_variable>
#include <cstdint>
#include <ctime>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace kt42r::central {

struct SenderSettings {
    std::string url;
    std::string station;
    std::string database_dir;  // where the log data files are
    std::string cursor_dir;    // where the cursors are kept (CENTRAL)
    std::size_t batch_records = 5000;
    std::uint32_t backoff_first_ms = 1000;
    std::uint32_t backoff_max_ms = 30000;
    // How often the files are looked at without news (a record stored by
    // a monitor that ran before this one, a file copied in).
    std::uint32_t rescan_ms = 5000;
    // The pages' state to send as the station's heartbeat every
    // heartbeat_ms (null: no heartbeat). Must outlive the sender.
    const LiveStateBoard* live = nullptr;
    std::uint32_t heartbeat_ms = HEARTBEAT_MS;
    // The working folder whose intake files go to central after each pass
    // that finds them changed ("": none go).
    std::string intake_dir = {};
};

// Unreachable: records cannot be stored now; the state's problem says why.
enum class SenderPhase { Starting, UpToDate, Waiting, Unreachable };

struct SenderState {
    SenderPhase phase = SenderPhase::Starting;
    std::uint64_t waiting = 0;          // records not yet acknowledged
    std::time_t unreachable_since = 0;  // first failure of the current outage
    CentralProblem kind = CentralProblem::None;  // which problem, while unreachable
    std::string problem;                // why, while unreachable (the server's words)
    std::uint64_t stored = 0;           // records stored by this run
    std::uint64_t conflicts = 0;        // conflicting records kept aside
};

// The status bar's text: "Central: up to date", "Central: 12 records
// waiting", "Central: unreachable since 07:42", or which other problem
// ("Central: login refused since 07:42").
std::string state_text(const SenderState& state);
// The same, and while unreachable also why (the headless line).
std::string state_line(const SenderState& state);

// The central database as a target of the record follower: per machine,
// where it stands is the cursor; a batch is one transaction.
class CentralTarget final : public RecordTarget {
public:
    explicit CentralTarget(SenderSettings settings);

    void begin(const std::string& database_dir) override;
    bool follow(const std::vector<FollowedMachine>& machines, const std::atomic<bool>& stop) override;
    // The heartbeat: the live state on the records' connection, between
    // their transactions; nothing while that connection is down.
    void tick(const std::atomic<bool>& stop) override;

    SenderState state() const;
    std::vector<std::string> take_notes();
    void set_before_commit(std::function<void()> hook);

private:
    struct Progress {
        bool cursor_read = false;
        Cursor cursor;
        std::uint64_t sent_known = 0;  // FollowedMachine::known when its row was sent
        bool row_sent = false;  // the machine's row, on this connection
        std::uint64_t total = 0;  // records in its file when last looked
    };

    bool send_all(const std::vector<FollowedMachine>& machines, const std::atomic<bool>& stop);
    bool send_machine(const FollowedMachine& machine, Progress& progress, const std::atomic<bool>& stop);
    bool store_batch(const FollowedMachine& machine, Progress& p, const LogDataRecords& batch, std::size_t skip);
    void start_over(const std::string& id, Progress& p);
    void note(std::string text);
    void set_problem(const std::string& why);
    void publish_waiting();
    void drop_connection();
    bool sync_intake();

    SenderSettings settings_;
    CentralStore store_;
    StationStateWriter live_writer_;
    bool live_refused_ = false;  // noted once until a heartbeat goes through
    IntakeSync intake_;

    mutable std::mutex mutex_;  // guards what follows
    SenderState state_;
    std::vector<std::string> notes_;

    // The follower's thread's own.
    std::map<std::string, Progress> progress_;
};

// The sender: the central target and its follower.
class CentralSender {
public:
    explicit CentralSender(SenderSettings settings);

    void start() { follower_.start(settings_.database_dir); }
    // Ends the thread after the transaction in hand; joins it.
    void stop() { follower_.stop(); }

    // The record feed's news (and the same for tools and tests): a machine
    // to send, or to look at again; nothing waits.
    RecordListener& listener() { return follower_; }
    void machine_known(const MachineInfo& info);
    void record_stored(const MachineInfo& info);

    SenderState state() const { return target_.state(); }
    // Lines for the program log (conflicts, a log data file started over,
    // a cursor that cannot be written), oldest first; taken once.
    std::vector<std::string> take_notes() { return target_.take_notes(); }

    // Test seam, run on the sender's thread inside each batch's
    // transaction before COMMIT (see CentralStore::before_commit).
    void set_before_commit(std::function<void()> hook) { target_.set_before_commit(std::move(hook)); }

private:
    SenderSettings settings_;
    CentralTarget target_;
    RecordFollower follower_;  // stopped before the target goes
};

}  // namespace kt42r::central
