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

std::string state_text(const SenderState& state)
{
    switch (state.phase) {
    case SenderPhase::Starting:
        return "Central: connecting";
    case SenderPhase::UpToDate:
        return "Central: up to date";
    case SenderPhase::Waiting:
        return "Central: " + std::to_string(state.waiting) +
               (state.waiting == 1 ? " record waiting" : " records waiting");
    case SenderPhase::Unreachable:
        break;
    }
    std::tm tm{};
    const std::time_t t = state.unreachable_since;
    if (const std::tm* local = std::localtime(&t))
        tm = *local;
    char text[64];
    std::snprintf(text, sizeof text, "Central: %s since %02d:%02d", problem_words(state.kind), tm.tm_hour,
                  tm.tm_min);
    return text;
}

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

CentralSender::CentralSender(SenderSettings settings)
    : settings_(std::move(settings)), store_(settings_.station)
{
}

CentralSender::~CentralSender()
{
    stop();
}

void CentralSender::start()
{
    if (!thread_.joinable())
        thread_ = std::thread([this] { run(); });
}

void CentralSender::stop()
{
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable())
        thread_.join();
}

void CentralSender::machine_known(const MachineInfo& info)
{
    {
        std::lock_guard lock(mutex_);
        Machine& m = machines_[info.machine_id()];
        m.info = info;
        ++m.generation;
        work_ = true;
    }
    wake_.notify_one();
}

void CentralSender::record_stored(const MachineInfo& info)
{
    {
        std::lock_guard lock(mutex_);
        machines_[info.machine_id()].info = info;
        work_ = true;
    }
    wake_.notify_one();
}

SenderState CentralSender::state() const
{
    std::lock_guard lock(mutex_);
    return state_;
}

std::vector<std::string> CentralSender::take_notes()
{
    std::lock_guard lock(mutex_);
    return std::exchange(notes_, {});
}

void CentralSender::set_before_commit(std::function<void()> hook)
{
    store_.before_commit = std::move(hook);
}

void CentralSender::note(std::string text)
{
    std::lock_guard lock(mutex_);
    notes_.push_back(std::move(text));
}

void CentralSender::set_problem(const std::string& why)
{
    const CentralProblem kind = store_.problem();
    std::lock_guard lock(mutex_);
    if (state_.phase != SenderPhase::Unreachable)
        state_.unreachable_since = std::time(nullptr);
    state_.phase = SenderPhase::Unreachable;
    state_.kind = kind == CentralProblem::None ? CentralProblem::Unreachable : kind;
    state_.problem = why;
}

void CentralSender::publish_waiting()
{
    std::uint64_t waiting = 0;
    for (const auto& [id, p] : progress_)
        waiting += p.total > p.cursor.records ? p.total - p.cursor.records : 0;
    std::lock_guard lock(mutex_);
    state_.waiting = waiting;
    if (store_.is_open()) {
        state_.phase = waiting ? SenderPhase::Waiting : SenderPhase::UpToDate;
        state_.kind = CentralProblem::None;
        state_.problem.clear();
    }
}

void CentralSender::wait(std::uint32_t ms)
{
    std::unique_lock lock(mutex_);
    wake_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return stopping_ || work_; });
}

void CentralSender::run()
{
    make_dir(settings_.cursor_dir);
    std::uint32_t backoff = settings_.backoff_first_ms;
    for (;;) {
        {
            std::lock_guard lock(mutex_);
            if (stopping_)
                return;
            work_ = false;
        }
        std::string why;
        bool ok = store_.is_open() || (store_.open(settings_.url, why) && store_.check_can_store(why));
        if (!ok) {
            store_.close();
            set_problem(why);
        }
        if (ok && send_all()) {
            backoff = settings_.backoff_first_ms;
            wait(settings_.rescan_ms);
            continue;
        }
        if (ok) {
            store_.close();
            for (auto& [id, p] : progress_)
                p.row_sent = false;
        }
        send_all();  // offline: counts what waits, sends nothing
        {
            // Only a stop cuts the pause short: news does not bring the
            // server back.
            std::unique_lock lock(mutex_);
            wake_.wait_for(lock, std::chrono::milliseconds(backoff), [this] { return stopping_; });
            work_ = true;
        }
        backoff = std::min(backoff * 2, settings_.backoff_max_ms);
    }
}

// One pass over every machine. False when the server failed; then the
// state says why.
bool CentralSender::send_all()
{
    std::map<std::string, Machine> machines;
    {
        std::lock_guard lock(mutex_);
        machines = machines_;
    }
    for (const auto& [id, machine] : machines) {
        {
            std::lock_guard lock(mutex_);
            if (stopping_)
                return true;
        }
        if (!send_machine(id, machine, progress_[id]))
            return false;
    }
    publish_waiting();
    return true;
}

bool CentralSender::send_machine(const std::string& id, const Machine& machine, Progress& p)
{
    const std::string cursor_path = cursor_file_path(settings_.cursor_dir, id);
    const std::string log_path = logdata_file_path(settings_.database_dir, id);
    if (!p.cursor_read) {
        p.cursor = read_cursor(cursor_path);
        p.cursor_read = true;
    }
    const bool online = store_.is_open();
    if (online && p.cursor.database_id != store_.database_id())
        p.cursor = Cursor{store_.database_id(), 0, 0, 0};

    for (;;) {
        LogDataRecords batch;
        std::size_t total = 0;
        const std::size_t first = p.cursor.records ? p.cursor.records - 1 : 0;
        const std::size_t want = online ? settings_.batch_records + (p.cursor.records ? 1 : 0) : 1;
        const int code = read_logdata_records(log_path, first, want, batch, total);
        if (code != DATABASE_PASS && code != DATABASE_NOT_EXIST)
            return true;  // a damaged or foreign file: nothing of it is sent
        p.total = total;
        if (p.cursor.records && (total < p.cursor.records || batch.count == 0 ||
                                 record_crc(batch.record(0)) != p.cursor.last_crc)) {
            if (online) {
                note("the log data file of machine " + central_text(id) +
                     " no longer holds the records sent: sending it again from its first record");
                p.cursor.records = 0;
                p.cursor.last_crc = 0;
                p.cursor.generation = 0;
                continue;
            }
            return true;
        }
        if (!online)
            return true;
        const std::size_t skip = p.cursor.records ? 1 : 0;
        const std::size_t count = batch.count - skip;
        if (count == 0 && p.row_sent && p.sent_generation == machine.generation)
            return true;

        // The records follow the last one sent (batch.record(0) then).
        const GenerationWalk generations =
            skip ? GenerationWalk(p.cursor.generation, generation_record_no(batch.record(0))) : GenerationWalk{};
        StoreResult result;
        std::string why;
        if (!store_.store_batch(machine.info, count ? batch.record(skip) : nullptr, count, result, why,
                                generations)) {
            set_problem(why);
            return false;
        }
        p.row_sent = true;
        p.sent_generation = machine.generation;
        if (count == 0)
            return true;
        p.cursor.records += count;
        p.cursor.last_crc = record_crc(batch.record(batch.count - 1));
        p.cursor.generation = result.last_generation;
        if (!write_cursor(cursor_path, p.cursor))
            note("cannot write " + cursor_path + ": records already sent may be sent again");
        for (const Conflict& c : result.conflicts)
            note("record " + std::to_string(c.record_no) + " (log generation " + std::to_string(c.generation) +
                 ") of machine " + central_text(id) +
                 " differs from the one station " + central_text(c.stored_station) +
                 " stored: kept aside in the conflicts table");
        {
            std::lock_guard lock(mutex_);
            state_.stored += result.stored;
            state_.conflicts += result.conflicts.size();
        }
        publish_waiting();
        std::lock_guard lock(mutex_);
        if (stopping_)
            return true;
    }
}

}  // namespace kt42r::central
