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
// Threads: machine_known and record_stored (the timer thread) only note the
// news under a lock the sender never holds while it reads a file or talks
// to the server; state() and take_notes() likewise.
#pragma once

#include "central/central_store.h"
#include "central/cursor_file.h"
#include "shell/record_observer.h"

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

class CentralSender final : public StoredRecordObserver {
public:
    explicit CentralSender(SenderSettings settings);
    ~CentralSender() override;
    CentralSender(const CentralSender&) = delete;
    CentralSender& operator=(const CentralSender&) = delete;

    void start();
    // Ends the thread after the transaction in hand; joins it.
    void stop();

    // A machine to send (or to look at again); nothing waits.
    void machine_known(const MachineInfo& info) override;
    void record_stored(const MachineInfo& info) override;

    SenderState state() const;
    // Lines for the program log (conflicts, a log data file started over,
    // a cursor that cannot be written), oldest first; taken once.
    std::vector<std::string> take_notes();

    // Test seam, run on the sender's thread inside each batch's
    // transaction before COMMIT (see CentralStore::before_commit).
    void set_before_commit(std::function<void()> hook);

private:
    struct Machine {
        MachineInfo info;
        std::uint64_t generation = 0;  // moves on each machine_known
    };
    struct Progress {
        bool cursor_read = false;
        Cursor cursor;
        std::uint64_t sent_generation = 0;
        bool row_sent = false;  // the machine's row, on this connection
        std::uint64_t total = 0;  // records in its file when last looked
    };

    void run();
    bool send_all();
    bool send_machine(const std::string& id, const Machine& machine, Progress& progress);
    void note(std::string text);
    void set_problem(const std::string& why);
    void publish_waiting();
    void wait(std::uint32_t ms);

    SenderSettings settings_;
    CentralStore store_;
    std::thread thread_;

    mutable std::mutex mutex_;  // guards what follows
    std::condition_variable wake_;
    std::map<std::string, Machine> machines_;
    bool work_ = true;
    bool stopping_ = false;
    SenderState state_;
    std::vector<std::string> notes_;

    // The thread's own.
    std::map<std::string, Progress> progress_;
};

}  // namespace kt42r::central
