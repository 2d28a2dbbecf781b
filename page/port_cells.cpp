// The port grid rows of a machine page: port record blocks into the port
// tables, and each port's records into the texts of its row.
#include <algorithm>
#include <cstdint>
#include <span>

#include "model/vocabulary.h"
#include "page/machine_panel.h"
#include "platform/prompt.h"
#include "util/append.h"
#include "util/text.h"

namespace kt42r {

namespace {

// Grid column indexes as plain ints, in the form set_cell takes.
constexpr int STATUS = static_cast<int>(PortColumn::Status);
constexpr int PROGRESS = static_cast<int>(PortColumn::Progress);
constexpr int SPEED = static_cast<int>(PortColumn::Speed);
constexpr int CAPACITY = static_cast<int>(PortColumn::Capacity);
constexpr int MODEL = static_cast<int>(PortColumn::Model);
constexpr int VERSION = static_cast<int>(PortColumn::Version);
constexpr int SERIAL = static_cast<int>(PortColumn::Serial);

enum PortState { TURNING_ON = 2, READ = 4, WRITE = 5, COMPARE = 6, ERASE = 7, SECURE_ERASE = 8 };

constexpr int JOB_GET_ID = 26;
constexpr std::uint8_t RESULT_ERASING = 13, RESULT_PASS = 15, RESULT_FAIL = 16;

// Job codes whose rows follow the erase rules in check_port and refresh_port.
bool is_erase_job(int j)
{
    return (j >= 5 && j <= 9) || j == 36;
}

// The erase jobs whose status column shows the loop and data pattern instead of the state name.
bool is_loop_text_job(int j)
{
    return (j >= 7 && j <= 9) || j == 36;
}

bool is_copy_family_job(int j)
{
    return j == 1 || j == 2 || j == 3 || j == 20;
}

// The message for a copy-family job stopped by the machine; nullptr for
// any other job phase.
const char* abort_message(int reason)
{
    // Maps the machine's abort reason to the text shown in the message box. A reason not listed
    // gives nullptr, and no box is shown.
    switch (reason) {
    case 16: return "Bad master device !";
    case 15: return "Master device does not exist !";
    case 10: return "Target device insufficient capacity !";
    case 11: return "Target device has wrong sector size !";
    default: return nullptr;
    }
}

// The last pass of an erase job that reads back instead of writing.
bool is_compare_pass(int j, int loop_index)
{
    // loop_index is 0-based, so for job 8 the fourth pass (index 3) is the compare pass, and for
    // job 9 the eighth.
    return (j == 36 && loop_index == 2) || (j == 8 && loop_index == 3) ||
           (j == 9 && loop_index == 7);
}

std::string speed_text(std::uint32_t interval_us, std::uint32_t sectors, std::uint16_t sector_size)
{
    // Gives MiB per second. Example: an interval of 500000 us with 8192 sectors of 512 bytes gives
    // per_second 2 and sectors_per_mib 2048, so v = 2 * 8192 / 2048 = 8. The caller makes sure
    // interval_us and sector_size are both non-zero before calling.
    double per_second = 1000000.0 / interval_us;
    double sectors_per_mib = 1048576.0 / sector_size;
    auto v = static_cast<float>(per_second * sectors / sectors_per_mib);
    // The leading padding shrinks as the integer part of the speed grows.
    std::string text(v < 1 ? "    " : v < 10 ? "   " : v < 100 ? "  " : " ");
    append_fixed(text, static_cast<double>(v), 2);
    return text;
}

}  // namespace

void MachinePanel::clear_ports()
{
    if (!built_)
        return;
    // Port p is shown on grid row p + 1, so the rows run from 1 to port_count_.
    for (int row = 1; row <= port_count_; ++row)
        for (int c = STATUS; c < PAGE_GRID_COLUMNS; ++c)
            set_cell(row, c, "");
    // Zeroing the seen results and states makes the next erase poll count every port as changed.
    std::fill(seen_result_.begin(), seen_result_.end(), 0);
    std::fill(seen_state_.begin(), seen_state_.end(), 0);
    std::fill(status_table_.begin(), status_table_.end(), PortStatus{});
    std::fill(device_table_.begin(), device_table_.end(), PortDevice{});
}

void MachinePanel::set_machine_status(std::span<const std::uint8_t> status)
{
    // A status shorter than the stored array leaves the rest zero; a longer one is cut off.
    machine_status_.bytes.fill(0);
    std::copy_n(status.begin(), std::min(status.size(), machine_status_.bytes.size()),
                machine_status_.bytes.begin());
}

void MachinePanel::update_ports(int job, const PortBlock& block, int event_code)
{
    PortRecordBlock b;
    b.kind = block.kind;
    b.first_port = block.first_port;
    b.count = block.count;
    b.records = block.bytes.data();
    // Clamped so that the size fits the 32-bit length field.
    b.length = static_cast<std::uint32_t>(
        std::min<std::size_t>(block.bytes.size(), UINT32_MAX));
    update_ports(job, b, event_code);
}

void MachinePanel::update_ports(int job, const PortRecordBlock& block, int event_code)
{
    // Nothing is drawn before the page is built or while no job runs.
    if (!built_ || job == 0)
        return;
    // Widened to 64 bits so that first + count and count * step below cannot wrap. The ports first
    // to first + count - 1 must all lie within port_count_.
    const std::uint64_t first = block.first_port;
    const std::uint64_t count = block.count;
    if (first + count > static_cast<std::uint64_t>(port_count_))
        return;

    std::size_t status_size = block.status_size;
    std::size_t device_size = block.device_size;
    // A status size of zero means the block gave none. It is then worked out from the event (short
    // records) or from the machine's firmware version. Only kind 0 blocks carry a device part.
    if (status_size == 0) {
        status_size = event_code == LINK_EVENT_PORT_SHORT_RECORDS
                          ? SHORT_PORT_STATUS_SIZE
                          : full_port_status_size(info_.version());
        device_size = block.kind == 0 ? PORT_DEVICE_SIZE : 0;
    }
    if (block.kind == 0 && device_size == 0)
        return;  // full records without their device part
    // A block shorter than its count says is damaged and dropped whole.
    const std::uint64_t step = status_size + (block.kind == 0 ? device_size : 0);
    if (count != 0 && (block.records == nullptr || count * step > block.length))
        return;
    // With a count of zero the span is empty, so a null records pointer is never used.
    const std::span<const std::uint8_t> bytes(block.records, count == 0 ? 0 : block.length);

    for (std::uint64_t i = 0; i < count; ++i) {
        const int p = static_cast<int>(first + i);
        std::span<const std::uint8_t> record = bytes.subspan(i * step, step);
        // Status-only blocks (kind not 0) refresh just the status columns and keep the device
        // columns already shown.
        status_table_[static_cast<std::size_t>(p)] = parse_port_status(record.first(status_size));
        if (block.kind != 0) {
            refresh_port(p);
            continue;
        }
        parse_port_device(record.subspan(status_size), device_table_[static_cast<std::size_t>(p)]);
        // check_port returns false only after an abort message box. Any remaining records in the
        // block are then dropped.
        if (!check_port(p))
            return;  // the panel may be gone: touch nothing more
    }
}

bool MachinePanel::check_port(int p)
{
    const auto i = static_cast<std::size_t>(p);
    const PortStatus& s = status_table_[i];
    const int j = machine_job();

    // A GET ID run leaves the row of an empty port untouched.
    if (j == JOB_GET_ID && s.present == 0)
        return true;
    if (is_erase_job(j)) {
        // During an erase a row changes only with its result or state, or
        // while the erase runs; the device columns only on a change.
        if (s.result_code == seen_result_[i] && s.state == seen_state_[i]) {
            // Even with nothing changed, a port whose erase is still running (result 13) is
            // refreshed so that its progress and speed keep moving.
            if (s.result_code == RESULT_ERASING)
                refresh_port(p);
            return true;
        }
        // Only one of the two seen values is updated per call. If both change at once, the state
        // stays unrecorded, and the next poll sees a change again.
        if (s.result_code != seen_result_[i])
            seen_result_[i] = s.result_code;
        else
            seen_state_[i] = s.state;
    } else if (is_copy_family_job(j)) {
        if (const char* text = abort_message(abort_reason())) {
            // The shared flag is copied before the modal box so that it can still be read if the
            // panel is destroyed while the box is open. The acknowledge is sent only if the flag
            // is still true.
            std::shared_ptr<bool> alive = alive_;
            prompt_.message_box(text, "Abort");
            if (*alive)
                engine_->request_abort_acknowledge();
            return false;
        }
    }

    // The trims work in place on the stored device record, so the table keeps the trimmed texts.
    refresh_port(p);
    PortDevice& d = device_table_[i];
    trim_spaces(d.model);
    trim_spaces(d.firmware);
    trim_spaces(d.serial);
    const int row = p + 1;
    // A capacity is shown only when a sector size is known to turn the sector count into a size.
    set_cell(row, CAPACITY, d.sector_size != 0 ? capacity_text(d.capacity, d.sector_size) : "");
    set_cell(row, MODEL, d.model);
    set_cell(row, VERSION, d.firmware);
    set_cell(row, SERIAL, d.serial);
    return true;
}

void MachinePanel::refresh_port(int p)
{
    const PortStatus& s = status_table_[static_cast<std::size_t>(p)];
    const PortDevice& d = device_table_[static_cast<std::size_t>(p)];
    const int j = machine_job();
    const int row = p + 1;

    // A GET ID run keeps its status column as is. State 7 with the phase flag set is shown as the
    // compare state.
    if (j != JOB_GET_ID)
        set_cell(row, STATUS, port_state_name(s.state == ERASE && s.phase_flag ? int{COMPARE} : int{s.state}));
    // A port still turning on has its whole row cleared, status column included.
    if (s.state == TURNING_ON) {
        blank_row(p);
        return;
    }

    if (is_erase_job(j)) {
        // Once an erase has a final result, PASS or FAIL takes the progress column, and speed and
        // progress are no longer updated.
        if (s.result_code == RESULT_PASS || s.result_code == RESULT_FAIL) {
            write_result(row, s.result_code == RESULT_FAIL);
            return;
        }
    } else if (j == JOB_GET_ID || s.state == 1) {
        if (s.present && d.sector_size != 0)
            write_result(row, s.fail_flag != 0);
        return;
    }
    if (s.present == 0)
        return;

    const std::uint16_t z = d.sector_size;
    // Both values must be non-zero, or speed_text would divide by zero.
    if (s.interval_us() != 0 && z != 0)
        set_cell(row, SPEED, speed_text(s.interval_us(), s.interval_sectors(), z));
    else
        set_cell(row, SPEED, "");

    switch (s.state) {
    case READ:
    case WRITE:
    case COMPARE: {
        // Copy progress always divides by port 1's total sectors, as the record format describes.
        const std::uint64_t total = status_table_[0].total_sectors;  // port 1's
        if (total != 0)
            write_progress(row, s.copy_position, total, z);
        break;
    }
    case SECURE_ERASE:
        // With the phase flag at 0 the secure erase gives no position, so the row shows "erasing"
        // and no speed.
        if (s.phase_flag == 0) {
            set_cell(row, PROGRESS, "erasing");
            set_cell(row, SPEED, "");
        } else if (d.capacity != 0) {
            write_progress(row, s.erase_position, d.capacity, z);
        }
        break;
    case ERASE:
        if (d.capacity != 0)
            write_progress(row, s.erase_position, d.capacity, z);
        // Example: job 8 with loop_index 1 and pattern 0xAA shows "Loop2,Data(AA)", and with
        // loop_index 3 it shows "Compare,Data(AA)".
        if (is_loop_text_job(j)) {
            set_cell(row, STATUS,
                     is_compare_pass(j, s.loop_index)
                         ? strprintf("Compare,Data(%02X)", s.data_pattern)
                         : strprintf("Loop%d,Data(%02X)", s.loop_index + 1, s.data_pattern));
        }
        break;
    default: break;
    }
}

void MachinePanel::blank_row(int p)
{
    // Port p is shown on row p + 1.
    for (int c = STATUS; c < PAGE_GRID_COLUMNS; ++c)
        set_cell(p + 1, c, "");
}

void MachinePanel::write_result(int row, bool fail)
{
    if (fail)
        set_cell(row, PROGRESS, "FAIL", CellColour::Fail);
    else
        set_cell(row, PROGRESS, "PASS", CellColour::Pass);
}

void MachinePanel::write_progress(int row, std::uint64_t position, std::uint64_t whole,
                                  std::uint16_t sector_size)
{
    // Callers pass a non-zero whole. Example: position 500 of 1000 gives 50.00%, followed by the
    // capacity text of 500 sectors in brackets.
    const double percent = static_cast<double>(position) * 100.0 / static_cast<double>(whole);
    std::string text;
    append_fixed(text, percent, 2);
    text += "%(";
    append_capacity_text(text, position, sector_size);
    text += ')';
    set_cell(row, PROGRESS, text);
}

}  // namespace kt42r
