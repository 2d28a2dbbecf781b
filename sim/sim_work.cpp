/*
 * Simulates a machine's job runs on its own tick. Runs start from the panel (settings.runs of
 * them, a few seconds apart) or from remote actions, step through timed phases, get logged to the
 * SimLog, and feed the status and per-port blocks. Every entry point that changes state calls
 * advance() first, which replays each due transition at its own scheduled time. The const readers
 * use the tick of the last advance(). The final phase and end_run() share the logged_ flag, so a
 * run is logged once.
 */
#include "sim/sim_work.h"

#include "util/bytes.h"

#include <algorithm>
#include <cstring>

namespace kt42r {

namespace {

constexpr std::uint32_t PANEL_FIRST_MS = 3000;   // first run of the machine's own panel
constexpr std::uint32_t PANEL_GAP_MS = 3000;     // standby between two runs
constexpr std::uint32_t PANEL_FINISH_MS = 1500;  // the operator at the machine presses Finish
constexpr std::uint32_t ABORT_AFTER_MS = 1000;   // into phase 2 of a run set up to fail
constexpr std::uint32_t ERASE_PASS_MS = 1000;
constexpr std::uint32_t ERASE_RESULT_MS = 1500;
constexpr std::uint32_t SECTORS_PER_SECOND = 600000;  // about 290 MB/s of 512-byte sectors

constexpr std::uint8_t STATE_FINISHED = 1;  // shows PASS or FAIL
constexpr std::uint8_t STATE_TURNING_ON = 2;
constexpr std::uint8_t STATE_READY = 3;
constexpr std::uint8_t STATE_READ = 4;
constexpr std::uint8_t STATE_WRITE = 5;
constexpr std::uint8_t STATE_COMPARE = 6;
constexpr std::uint8_t STATE_ERASE = 7;
constexpr std::uint8_t STATE_SECURE_ERASE = 8;
constexpr std::uint8_t STATE_STOP_MOTOR = 9;
constexpr std::uint8_t STATE_FINISH = 16;

constexpr std::uint8_t RESULT_ERASING = 13;
constexpr std::uint8_t RESULT_PASS = 15;
constexpr std::uint8_t RESULT_FAIL = 16;

constexpr std::uint8_t PATTERNS[] = {0x00, 0xFF, 0x55, 0xAA, 0x96, 0x69, 0x00, 0xFF};

// Tick test that holds across wraparound: with at 0xFFFFFFF0 and now 5, now - at is 21, so the
// time counts as reached.
bool reached(std::uint32_t now, std::uint32_t at)
{
    return static_cast<std::int32_t>(now - at) >= 0;
}

// Fills a fixed-width field, padded with spaces and cut to width, with no terminator.
void put_text(std::uint8_t* out, std::size_t width, const std::string& text)
{
    std::memset(out, ' ', width);
    std::memcpy(out, text.data(), std::min(width, text.size()));
}

}  // namespace

// Type6 machines never start panel runs. Others start their first one PANEL_FIRST_MS after
// start_ms.
SimWork::SimWork(const SimSettings& settings, SimLog& log, std::uint32_t start_ms)
    : settings_(settings), log_(log), now_(start_ms),
      panel_runs_left_(settings.kind == SimKind::Type6 ? 0 : settings.runs),
      next_panel_run_(start_ms + PANEL_FIRST_MS)
{
}

const SimWork::Phase* SimWork::plan(std::size_t& length) const
{
    // Each entry is a status phase code and its length. The last entry, at 0 ms, waits for Finish.
    // The default copy run lasts 300+1000+3000+800+500+800 = 6400 ms before phase 4.
    static const Phase copy[] = {{0, 300}, {1, 1000}, {2, 3000}, {13, 800}, {3, 500}, {14, 800}, {4, 0}};
    static const Phase copy_compare[] = {{0, 300},  {1, 1000}, {2, 3000}, {13, 800},
                                         {3, 2000}, {14, 800}, {4, 0}};
    static const Phase get_id[] = {{0, 300}, {2, 1500}, {13, 800}, {3, 500}, {14, 800}, {4, 0}};
    // Job 26 gets the get-ID plan and job 3 gets a longer phase 3. Every other job gets the copy
    // plan.
    if (job_ == 26) {
        length = std::size(get_id);
        return get_id;
    }
    if (job_ == 3) {
        length = std::size(copy_compare);
        return copy_compare;
    }
    length = std::size(copy);
    return copy;
}

std::uint32_t SimWork::erase_passes() const
{
    switch (job_) {
    case 7:
    case 8:
        return 3;
    case 9:
        return 7;
    case 36:
        return 2;
    default:
        return 1;
    }
}

bool SimWork::erase_verify() const
{
    return job_ == 8 || job_ == 9 || job_ == 36;
}

// Run numbers come from the log. Erasers start straight in phase 2 and stay there until phase 4.
// Duplicators start at their plan's first code.
void SimWork::start_run(std::uint8_t job, bool remote, std::uint32_t at)
{
    job_ = job;
    remote_ = remote;
    run_ = log_.next_run();
    run_start_ = at;
    phase_start_ = at;
    phase_index_ = 0;
    erase_pass_ = 0;
    aborting_ = false;
    logged_ = false;
    if (settings_.kind == SimKind::Eraser) {
        phase_ = 2;
    } else {
        std::size_t n = 0;
        phase_ = plan(n)[0].code;
    }
}

// The run is logged only if reaching phase 4 has not already logged it, so Finish after a passed
// run adds no second entry. The next panel run falls due PANEL_GAP_MS after now.
void SimWork::end_run(bool aborted, std::uint32_t now)
{
    if (!logged_) {
        log_.append_run({run_, job_, aborted, now - run_start_});
        ++runs_done_;
        if (aborted)
            ++runs_aborted_;
    }
    job_ = 0;
    phase_ = 0;
    aborting_ = false;
    logged_ = false;
    next_panel_run_ = now + PANEL_GAP_MS;
}

void SimWork::advance(std::uint32_t now)
{
    now_ = now;
    // Every transition happens at its own due time, whatever the gaps
    // between two calls, so runs go the same way however often the machine
    // is asked.
    for (int guard = 0; guard < 1000; ++guard) {
        if (job_ == 0) {
            // A panel run starts at its scheduled tick rather than at now, so a late call catches
            // up. With next_panel_run_ at 3000 and now at 9000, the run starts at 3000 and its
            // phases are replayed from there.
            if (panel_runs_left_ == 0 || !reached(now, next_panel_run_))
                return;
            --panel_runs_left_;
            const std::uint8_t job =
                settings_.panel_job != 0 ? settings_.panel_job : log_.panel_job(log_.next_run());
            start_run(job, false, next_panel_run_);
        }
        std::uint8_t before_job = job_;
        std::uint8_t before_phase = phase_;
        std::uint32_t before_start = phase_start_;
        if (settings_.kind == SimKind::Eraser)
            advance_eraser(now);
        else
            advance_duplicator(now);
        if (job_ == before_job && phase_ == before_phase && phase_start_ == before_start)
            return;
    }
}

void SimWork::advance_duplicator(std::uint32_t now)
{
    if (aborting_)
        return;  // waits for W 13 or STOP
    std::size_t n = 0;
    const Phase* p = plan(n);
    const Phase& ph = p[phase_index_];
    // In the waiting phase, only a panel run moves on by itself. It ends PANEL_FINISH_MS in
    // without end_run(), because entering this phase already logged it. A remote run waits for
    // Finish or Next RUN.
    if (ph.ms == 0) {
        if (!remote_ && reached(now, phase_start_ + PANEL_FINISH_MS)) {
            std::uint32_t at = phase_start_ + PANEL_FINISH_MS;
            job_ = 0;
            phase_ = 0;
            logged_ = false;
            next_panel_run_ = at + PANEL_GAP_MS;
        }
        return;
    }
    // A run set to fail leaves its copy phase 1000 ms in and shows abort_reason as the phase code,
    // while phase_index_ stays on the copy phase. This check comes before the phase's own end, so
    // it wins even when the copy phase is exactly 1000 ms long.
    if (settings_.abort_reason != 0 && copy_family() && ph.code == 2 &&
        reached(now, phase_start_ + ABORT_AFTER_MS)) {
        aborting_ = true;
        phase_ = settings_.abort_reason;
        phase_start_ += ABORT_AFTER_MS;
        return;
    }
    // Phase ends count from phase_start_ rather than from now, so back-to-back phases keep their
    // exact lengths during catch-up.
    if (!reached(now, phase_start_ + phase_ms(ph)))
        return;
    phase_start_ += phase_ms(ph);
    ++phase_index_;
    phase_ = p[phase_index_].code;
    // Reaching the 0 ms phase logs the run as passed, with its duration up to that phase.
    if (p[phase_index_].ms == 0) {
        log_.append_run({run_, job_, false, phase_start_ - run_start_});
        logged_ = true;
        ++runs_done_;
    }
}

void SimWork::advance_eraser(std::uint32_t now)
{
    // Phase 4 is shown for ERASE_RESULT_MS, then the machine returns to standby without end_run(),
    // since the run is already logged.
    if (phase_ == 4) {
        if (reached(now, phase_start_ + ERASE_RESULT_MS)) {
            std::uint32_t at = phase_start_ + ERASE_RESULT_MS;
            job_ = 0;
            phase_ = 0;
            logged_ = false;
            next_panel_run_ = at + PANEL_GAP_MS;
        }
        return;
    }
    if (!reached(now, phase_start_ + ERASE_PASS_MS))
        return;
    phase_start_ += ERASE_PASS_MS;
    ++erase_pass_;
    // Job 9 makes 7 passes plus a compare pass, so erase_pass_ reaches 8 after 8000 ms and the run
    // enters phase 4.
    if (erase_pass_ >= erase_passes() + (erase_verify() ? 1 : 0)) {
        phase_ = 4;
        log_.append_run({run_, job_, false, phase_start_ - run_start_});
        logged_ = true;
        ++runs_done_;
    }
}

std::uint8_t SimWork::remote_action(std::uint8_t action, std::uint32_t now)
{
    advance(now);
    switch (action) {
    case '1':
    case '2':
    case '3':
    case '6':
        // Only a SimKind::Duplicator machine in standby takes a start. '6' starts job 26, and each
        // digit starts the job of its own number.
        if (settings_.kind != SimKind::Duplicator || job_ != 0)
            return 1;
        start_run(action == '6' ? 26 : static_cast<std::uint8_t>(action - '0'), true, now);
        return 0;
    case 'A':  // Finish
        // During an abort the phase holds the abort reason rather than 4, so Finish and Next RUN
        // are refused.
        if (job_ == 0 || phase_ != 4)
            return 1;
        end_run(false, now);
        return 0;
    case 'B':  // Next RUN: the same job again
        if (job_ == 0 || phase_ != 4)
            return 1;
        {
            // The job is kept before end_run() clears it. The new run starts at now with the next
            // run number.
            std::uint8_t job = job_;
            end_run(false, now);
            start_run(job, true, now);
        }
        return 0;
    case 'C':  // STOP
        // STOP is refused in standby and once a run sits in phase 4. During an abort it ends the
        // run as aborted.
        if (job_ == 0 || (phase_ == 4 && !aborting_))
            return 1;
        end_run(true, now);
        return 0;
    default:
        return 1;
    }
}

void SimWork::acknowledge_abort(std::uint32_t now)
{
    advance(now);
    if (aborting_)
        end_run(true, now);
}

std::uint32_t SimWork::phase_ms(const Phase& phase) const
{
    // The copy phase (2) can be set longer, as a real copy is.
    if (phase.code == 2 && settings_.copy_seconds != 0)
        return settings_.copy_seconds * 1000;
    return phase.ms;
}

// Elapsed share of the current pass or phase at the last advance(): 500 ms into a 1000 ms pass
// gives 0.5. A 0 ms phase counts as done, and overtime is capped at 1.
double SimWork::fraction() const
{
    std::uint32_t length = ERASE_PASS_MS;
    if (settings_.kind != SimKind::Eraser) {
        std::size_t n = 0;
        length = phase_ms(plan(n)[phase_index_]);
    }
    if (length == 0)
        return 1.0;
    return std::min(1.0, static_cast<double>(now_ - phase_start_) / length);
}

std::uint8_t SimWork::port_state(std::uint32_t port) const
{
    if (job_ == 0)
        return STATE_READY;
    if (settings_.kind == SimKind::Eraser) {
        if (phase_ == 4)
            return STATE_FINISH;
        if (erase_pass_ >= erase_passes())
            return STATE_ERASE;  // the compare pass
        return job_ == 6 && port % 2 == 0 ? STATE_SECURE_ERASE : STATE_ERASE;
    }
    if (aborting_)
        return STATE_STOP_MOTOR;
    switch (phase_) {
    case 0:
        return STATE_TURNING_ON;
    case 1:
        return STATE_READY;
    // In the copy phase, port 1 reads and the other ports write. Job 2 compares on every port, and
    // get ID shows ready.
    case 2:
        if (job_ == 26)
            return STATE_READY;
        if (job_ == 2)
            return STATE_COMPARE;
        return port == 1 ? STATE_READ : STATE_WRITE;
    case 3:
        return job_ == 3 ? STATE_COMPARE : STATE_FINISHED;
    default:
        return STATE_FINISHED;
    }
}

void SimWork::status(std::uint8_t* out) const
{
    std::memset(out, 0, 28);
    out[0] = 1;
    out[1] = static_cast<std::uint8_t>(std::min<std::uint32_t>(settings_.ports, 255));
    out[2] = job_;
    out[3] = phase_;
    out[4] = static_cast<std::uint8_t>(runs_done_);
    write_u32_be(out + 8, job_ ? (now_ - run_start_) / 1000 : 0);
    write_u32_be(out + 12, settings_.ports);
    write_u32_be(out + 16, runs_done_);
    write_u32_be(out + 20, log_.first());
    write_u32_be(out + 24, log_.count());
}

void SimWork::port_status(std::uint32_t index, std::uint8_t* out, std::size_t size) const
{
    std::memset(out, 0, size);
    if (index >= settings_.ports || size < 64)
        return;
    std::uint32_t port = index + 1;
    // Ports are numbered from 1. In standby, the drives shown are those of the next run.
    std::uint32_t run = job_ ? run_ : log_.next_run();
    SimDrive drive = log_.drive(run, port);
    std::uint8_t state = port_state(port);
    bool eraser = settings_.kind == SimKind::Eraser;
    bool moving = false;
    // Every duplicator port reports the sector count of port 1's drive, the port that reads. An
    // eraser port reports its own drive's count.
    std::uint64_t total = eraser ? drive.sectors : log_.drive(run, 1).sectors;
    // An eraser's erased sectors go at offset 0 and a duplicator's moved sectors at offset 8, each
    // as the phase fraction of the total. A finished duplicator port shows the whole total.
    if (eraser && job_ != 0 && phase_ != 4) {
        moving = true;
        write_u64_be(out + 0, static_cast<std::uint64_t>(drive.sectors * fraction()));
    }
    if (!eraser && (state == STATE_READ || state == STATE_WRITE || state == STATE_COMPARE)) {
        moving = true;
        write_u64_be(out + 8, static_cast<std::uint64_t>(total * fraction()));
    } else if (!eraser && state == STATE_FINISHED) {
        write_u64_be(out + 8, total);
    }
    write_u64_be(out + 16, total);
    write_u32_be(out + 24, job_ ? (now_ - run_start_) / 1000 : 0);
    write_u32_be(out + 28, moving ? 1000000 : 0);
    write_u32_be(out + 32, moving ? SECTORS_PER_SECOND : 0);
    bool fails = log_.port_fails(run, port);
    // Byte 44 is set only on an eraser during a run, and byte 45 only on a finished duplicator
    // port. Both take this run's per-port failure from the log.
    if (eraser && job_ != 0)
        out[44] = phase_ == 4 ? (fails ? RESULT_FAIL : RESULT_PASS) : RESULT_ERASING;
    if (!eraser && state == STATE_FINISHED)
        out[45] = fails ? 1 : 0;
    out[47] = 1;
    if (eraser && state == STATE_ERASE && erase_pass_ >= erase_passes())
        out[50] = 1;  // verify phase
    if (state == STATE_SECURE_ERASE && fraction() >= 0.5)
        out[50] = 1;  // progress known
    out[52] = PATTERNS[erase_pass_ % std::size(PATTERNS)];
    out[53] = static_cast<std::uint8_t>(erase_pass_);
    out[54] = state;
    write_u64_be(out + 56, run);
}

void SimWork::port_device(std::uint32_t index, std::uint8_t* out) const
{
    // A zero-filled 120-byte block. A port beyond the machine's stays all zero.
    std::memset(out, 0, 120);
    if (index >= settings_.ports)
        return;
    std::uint32_t port = index + 1;
    SimDrive drive = log_.drive(job_ ? run_ : log_.next_run(), port);
    write_u64_be(out + 0, port);
    write_u64_be(out + 8, drive.sectors);
    put_text(out + 16, 50, drive.model);
    put_text(out + 66, 10, drive.firmware);
    put_text(out + 76, 24, drive.serial);
    write_u16_be(out + 112, drive.sector_size);
}

}  // namespace kt42r
