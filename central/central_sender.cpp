/*
 * Implements the central target that the record follower drives, and turns the sender's state into
 * status text. Each follow pass opens the store when it is closed, sends every followed machine's
 * log data file from its cursor in batches, then syncs the intake. A failed pass drops the
 * connection and runs an offline pass that only counts what waits. Progress per machine is touched
 * only by the follower's thread, while state_ and notes_ are shared with other threads under
 * mutex_. A cursor moves, in memory and on disk, only after its batch's COMMIT succeeded, and tick
 * writes the heartbeat on the same connection.
 */
#include "central/central_sender.h"

#include "central/record_row.h"
#include "logstore/log_data_file.h"
#include "logstore/log_database.h"
#include "util/file_io.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <utility>

namespace kt42r::central {

namespace {

// Words for the status bar, one per problem; Unreachable and None leave the switch and share the
// fallback text.
const char* problem_words(CentralProblem kind)
{
    switch (kind) {
    case CentralProblem::LoginRefused:
        return "login refused";
    case CentralProblem::NoDatabase:
        return "no such database";
    case CentralProblem::NoSchema:
        return "needs kt42r-central init";
    case CentralProblem::NewerSchema:
        return "schema newer than this program";
    case CentralProblem::NoPermission:
        return "permission denied";
    case CentralProblem::Refused:
        return "refused";
    case CentralProblem::Unreachable:
    case CentralProblem::None:
        break;
    }
    return "unreachable";
}

}  // namespace

// Only Unreachable falls through the switch to the time formatting below; each other phase returns
// fixed text.
std::string state_text(const SenderState& state)
{
    switch (state.phase) {
    case SenderPhase::Starting:
        return "Central: connecting";
    case SenderPhase::UpToDate:
        return "Central: up to date";
    case SenderPhase::Waiting:
        // A count of one takes the singular: 1 gives "Central: 1 record waiting", 12 gives
        // "Central: 12 records waiting".
        return "Central: " + std::to_string(state.waiting) +
               (state.waiting == 1 ? " record waiting" : " records waiting");
    case SenderPhase::Unreachable:
        break;
    }
    // localtime can return null; tm then stays zeroed and the text reads 00:00. For a LoginRefused
    // outage that began at 07:42 local time the result is "Central: login refused since 07:42".
    std::tm tm{};
    const std::time_t t = state.unreachable_since;
    if (const std::tm* local = std::localtime(&t))
        tm = *local;
    // The longest problem words with the prefix and the time come to about fifty characters,
    // inside the buffer; snprintf would cut anything longer.
    char text[64];
    std::snprintf(text, sizeof text, "Central: %s since %02d:%02d", problem_words(state.kind), tm.tm_hour,
                  tm.tm_min);
    return text;
}

// Adds the server's own words, and a nonzero waiting count, only while unreachable; in every other
// phase the line equals state_text.
std::string state_line(const SenderState& state)
{
    std::string line = state_text(state);
    if (state.phase == SenderPhase::Unreachable) {
        line += " (" + state.problem + ")";
        if (state.waiting)
            line += ", " + std::to_string(state.waiting) + " records waiting";
    }
    return line;
}

namespace {

// Converts the millisecond settings to durations; tick is set only when a live board is given,
// otherwise it keeps FollowerSettings' default.
FollowerSettings follower_settings(const SenderSettings& s)
{
    FollowerSettings f;
    f.rescan = std::chrono::milliseconds(s.rescan_ms);
    f.backoff_first = std::chrono::milliseconds(s.backoff_first_ms);
    f.backoff_max = std::chrono::milliseconds(s.backoff_max_ms);
    if (s.live)
        f.tick = std::chrono::milliseconds(s.heartbeat_ms);
    return f;
}

}  // namespace

// Members are built in declaration order, so settings_ is moved in before target_ is built from
// it, and target_ exists before follower_ is given it.
CentralSender::CentralSender(SenderSettings settings)
    : settings_(std::move(settings)), target_(settings_), follower_(target_, follower_settings(settings_))
{
}

void CentralSender::machine_known(const MachineInfo& info)
{
    // The log data file's path comes from the database folder and the machine id; the last
    // argument is true here and false in record_stored, the only difference between the two.
    follower_.machine_news(info, logdata_file_path(settings_.database_dir, info.machine_id()), true);
}

void CentralSender::record_stored(const MachineInfo& info)
{
    follower_.machine_news(info, logdata_file_path(settings_.database_dir, info.machine_id()), false);
}

// Each part is built from settings_, the member, because the parameter has already been moved
// from.
CentralTarget::CentralTarget(SenderSettings settings)
    : settings_(std::move(settings)), store_(settings_.station),
      live_writer_(settings_.station, settings_.heartbeat_ms), intake_(settings_.station, settings_.intake_dir)
{
}

void CentralTarget::begin(const std::string&)
{
    // The database folder argument is not used; the cursor folder is made so that write_cursor in
    // store_batch has somewhere to write.
    make_dir(settings_.cursor_dir);
}

SenderState CentralTarget::state() const
{
    // Called from other threads; the copy is taken under the lock so a reader never sees a
    // half-updated state.
    std::lock_guard lock(mutex_);
    return state_;
}

std::vector<std::string> CentralTarget::take_notes()
{
    std::lock_guard lock(mutex_);
    // Swaps in an empty list, so each note is handed out exactly once, in the order noted.
    return std::exchange(notes_, {});
}

void CentralTarget::set_before_commit(std::function<void()> hook)
{
    // CentralStore::commit calls this hook inside the transaction, just before COMMIT.
    store_.before_commit = std::move(hook);
}

void CentralTarget::note(std::string text)
{
    std::lock_guard lock(mutex_);
    notes_.push_back(std::move(text));
}

void CentralTarget::set_problem(const std::string& why)
{
    // The store's problem is read before taking the lock; store_ belongs to the follower's thread,
    // and the lock only guards state_ and notes_.
    const CentralProblem kind = store_.problem();
    std::lock_guard lock(mutex_);
    // The outage start is stamped only on entering Unreachable, so repeated failures keep the time
    // of the first one.
    if (state_.phase != SenderPhase::Unreachable)
        state_.unreachable_since = std::time(nullptr);
    state_.phase = SenderPhase::Unreachable;
    // A failure the store did not classify (problem None) is shown as plain Unreachable. The
    // waiting count is left as it was.
    state_.kind = kind == CentralProblem::None ? CentralProblem::Unreachable : kind;
    state_.problem = why;
}

void CentralTarget::publish_waiting()
{
    std::uint64_t waiting = 0;
    // Records in each file past its cursor, clamped at zero: total 120 with cursor 100 adds 20,
    // total 90 with cursor 100 adds 0.
    for (const auto& [id, p] : progress_)
        waiting += p.total > p.cursor.records ? p.total - p.cursor.records : 0;
    std::lock_guard lock(mutex_);
    state_.waiting = waiting;
    // Offline the count is still updated, but the phase stays as set_problem left it.
    if (store_.is_open()) {
        state_.phase = waiting ? SenderPhase::Waiting : SenderPhase::UpToDate;
        state_.kind = CentralProblem::None;
        state_.problem.clear();
    }
}

bool CentralTarget::follow(const std::vector<FollowedMachine>& machines, const std::atomic<bool>& stop)
{
    std::string why;
    // An open store is reused; a newly opened one must also pass the rights check before any
    // record is sent.
    const bool ok = store_.is_open() || (store_.open(settings_.url, why) && store_.check_can_store(why));
    if (!ok) {
        store_.close();
        set_problem(why);
    }
    // send_all returns true early when stop is set, and sync_intake then still runs.
    if (ok && send_all(machines, stop) && sync_intake())
        return true;
    // Either the send or the intake sync failed with the store open: the connection is dropped so
    // the next pass opens a fresh one.
    if (ok)
        drop_connection();
    // store_ is closed on both failing paths, so send_machine only reads each file's record count
    // and publish_waiting updates the waiting figure. False tells the follower the pass failed.
    send_all(machines, stop);  // offline: counts what waits, sends nothing
    return false;
}

void CentralTarget::drop_connection()
{
    // Clearing row_sent makes every machine's row be stored again on the next connection, even
    // when it has no new records.
    store_.close();
    live_writer_.forget();
    intake_.forget();
    for (auto& [id, p] : progress_)
        p.row_sent = false;
}

void CentralTarget::tick(const std::atomic<bool>&)
{
    StationLive now;
    // Nothing is written without a live board, while the store is closed, or when the board gives
    // no snapshot.
    if (!settings_.live || !store_.is_open() || !settings_.live->snapshot(now))
        return;
    std::string why;
    if (live_writer_.write(store_.connection(), now, why)) {
        live_refused_ = false;
        return;
    }
    // A lost connection is handled like a failed pass: dropped and shown as the problem.
    if (!store_.connection().connected()) {
        // The records' next pass opens it again.
        drop_connection();
        set_problem(why);
    } else if (!live_refused_) {
        // A refused heartbeat (a role without rights on the state tables)
        // keeps nothing else from being stored.
        live_refused_ = true;
        note(why);
    }
}

// The intake after a pass, in a transaction of its own: a refused one
// (a role without rights on the intake tables, damaged files) is noted
// and keeps no record out. False when the connection broke.
bool CentralTarget::sync_intake()
{
    // No intake folder configured: nothing to sync, and the pass still succeeds.
    if (settings_.intake_dir.empty())
        return true;
    std::string why;
    switch (intake_.sync(store_.connection(), why)) {
    case IntakeSync::Outcome::Unchanged:
    case IntakeSync::Outcome::Sent:
        return true;
    case IntakeSync::Outcome::Unreadable:
        note(why);
        return true;
    case IntakeSync::Outcome::Failed:
        break;
    }
    // A failure with the connection still up means the server refused the intake statements:
    // noted, and the pass still counts as good. Only a broken connection returns false, which
    // makes follow drop it.
    if (store_.connection().connected()) {
        note(why);
        return true;
    }
    set_problem(why);
    return false;
}

// One pass over the machines. False when the server failed; then the
// state says why.
bool CentralTarget::send_all(const std::vector<FollowedMachine>& machines, const std::atomic<bool>& stop)
{
    for (const FollowedMachine& machine : machines) {
        // Stopping skips publish_waiting; machines not yet visited keep their old totals.
        if (stop)
            return true;
        // operator[] creates a fresh Progress, with no cursor read yet, for a machine seen the
        // first time in this run.
        if (!send_machine(machine, progress_[machine.info.machine_id()], stop))
            return false;
    }
    publish_waiting();
    return true;
}

void CentralTarget::start_over(const std::string& id, Progress& p)
{
    // Reached when the file no longer matches the cursor (LogRead::Changed).
    note("the log data file of machine " + central_text(id) +
         " no longer holds the records sent: sending it again from its first record");
    // Only the position is reset; database_id stays, so the cursor still belongs to the open
    // database.
    p.cursor.records = 0;
    p.cursor.last_crc = 0;
    p.cursor.generation = 0;
}

bool CentralTarget::send_machine(const FollowedMachine& machine, Progress& p, const std::atomic<bool>& stop)
{
    const std::string& id = machine.info.machine_id();
    // The cursor file is read once per machine per run; after that the in-memory cursor is the one
    // kept up to date.
    if (!p.cursor_read) {
        p.cursor = read_cursor(cursor_file_path(settings_.cursor_dir, id));
        p.cursor_read = true;
    }
    const bool online = store_.is_open();
    // A cursor written for another central database (a different database_id) counts for nothing
    // here: sending starts from the first record under this database's id. Offline the id is not
    // known, so the cursor is kept.
    if (online && p.cursor.database_id != store_.database_id())
        p.cursor = Cursor{store_.database_id(), 0, 0, 0};

    for (;;) {
        LogDataRecords batch;
        std::size_t total = 0;
        std::size_t skip = 0;
        int code = 0;
        // Offline, the file is only looked at: how many records wait.
        const LogRead read = read_after(machine.log_path, {p.cursor.records, p.cursor.last_crc},
                                        online ? settings_.batch_records : 0, batch, skip, total, code);
        // p.total is not updated here, so the waiting count keeps the file's last known total.
        if (read == LogRead::Unreadable)
            return true;  // a damaged or foreign file: nothing of it is sent
        p.total = total;
        // Online, a changed file restarts from the first record and the loop reads again; offline
        // the cursor is left for the next online pass.
        if (read == LogRead::Changed) {
            if (!online)
                return true;
            start_over(id, p);
            continue;
        }
        if (!online)
            return true;
        const std::size_t count = batch.count - skip;
        // Nothing new, and this connection already holds the machine's row as of the same known
        // value: nothing to store. Otherwise a row-only batch goes out when count is zero.
        if (count == 0 && p.row_sent && p.sent_known == machine.known)
            return true;
        if (!store_batch(machine, p, batch, skip))
            return false;
        // The loop goes on batch by batch until a read brings nothing new or stop is set; stop is
        // looked at only after a committed batch.
        if (count == 0 || stop)
            return true;
    }
}

// The records of batch after skip (none: the machine's row alone) in one
// transaction; the cursor moves after the COMMIT.
bool CentralTarget::store_batch(const FollowedMachine& machine, Progress& p, const LogDataRecords& batch,
                                std::size_t skip)
{
    const std::string& id = machine.info.machine_id();
    const std::size_t count = batch.count - skip;
    // The records follow the last one sent (batch.record(0) then).
    const GenerationWalk generations =
        skip ? GenerationWalk(p.cursor.generation, generation_record_no(batch.record(0))) : GenerationWalk{};
    StoreResult result;
    std::string why;
    // With no records a null pointer goes in and only the station and machine rows are stored.
    if (!store_.store_batch(machine.info, count ? batch.record(skip) : nullptr, count, result, why, generations)) {
        set_problem(why);
        return false;
    }
    p.row_sent = true;
    p.sent_known = machine.known;
    if (count == 0)
        return true;
    // Reached only when records went in; the intake is told so.
    intake_.records_moved();
    // Example: cursor at 100 and a batch of 5000 with skip 1 move it to 5099; last_crc is the CRC
    // of the batch's final record, the one the next read checks against.
    p.cursor.records += count;
    p.cursor.last_crc = record_crc(batch.record(batch.count - 1));
    p.cursor.generation = result.last_generation;
    const std::string cursor_path = cursor_file_path(settings_.cursor_dir, id);
    // A cursor that cannot be written is only noted: the in-memory cursor has moved, so this run
    // does not resend, but a restart reads the older cursor file.
    if (!write_cursor(cursor_path, p.cursor))
        note("cannot write " + cursor_path + ": records already sent may be sent again");
    for (const Conflict& c : result.conflicts)
        note("record " + std::to_string(c.record_no) + " (log generation " + std::to_string(c.generation) +
             ") of machine " + central_text(id) + " differs from the one station " +
             central_text(c.stored_station) + " stored: kept aside in the conflicts table");
    {
        // The counters add up over the run; stored counts only new rows, not duplicates.
        std::lock_guard lock(mutex_);
        state_.stored += result.stored;
        state_.conflicts += result.conflicts.size();
    }
    publish_waiting();
    return true;
}

}  // namespace kt42r::central
