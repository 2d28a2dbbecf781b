// Fakes and builders shared by the machine page tests: a view that keeps
// what it was told, an engine that records its calls, port records in wire
// form; with the shared fixtures (prompt, files, folder per test).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "model/machine_info.h"
#include "page/machine_panel.h"
#include "page/machine_panel_view.h"
#include "page/panel_engine.h"
#include "tests/fixtures/fakes.h"
#include "tests/fixtures/files.h"
#include "tests/fixtures/temp_dir_test.h"
#include "util/bytes.h"

namespace kt42r::test {

// KT42R_TEST_DATA names the test data folder; golden files sit in its page subfolder.
inline std::string golden_path(const char* name)
{
    return std::string(KT42R_TEST_DATA) + "/page/" + name;
}

// Keeps every value the panel sends to the view, so tests read back what a window would show.
struct FakeView : MachinePanelView {
    struct Cell {
        std::string text;
        CellColour colour = CellColour::Font;
    };

    // Counts create_controls calls; each build should make exactly one.
    int create_calls = 0;
    PanelLayout layout;
    std::string caption;
    std::string job_text;
    // Buttons never set count as hidden in shown().
    std::map<PanelButton, bool> visible;
    bool report_enabled = false;
    std::map<std::pair<int, int>, Cell> cells;
    // Counts every set_cell call, so a test can show that an update wrote nothing.
    int cell_writes = 0;
    std::vector<std::string> log;
    bool log_visible = false;
    std::vector<std::string> log_seen_hidden;  // lines appended while hidden
    std::vector<std::pair<std::string, bool>> notices;  // text, problem

    // Dialog scripts; the defaults close them unchanged (nickname: Cancel).
    std::function<void(std::string&, std::string&)> settings_dialog;
    std::function<bool(std::string&)> nickname_dialog;
    int log_window_runs = 0;

    void create_controls(const PanelLayout& l) override
    {
        ++create_calls;
        layout = l;
    }
    void set_tab_caption(const std::string& text) override { caption = text; }
    void set_job_text(const std::string& text) override { job_text = text; }
    void set_button_visible(PanelButton b, bool v) override { visible[b] = v; }
    void set_report_button_enabled(bool e) override { report_enabled = e; }
    void set_cell(int row, int column, const std::string& text, CellColour colour) override
    {
        ++cell_writes;
        cells[{row, column}] = {text, colour};
    }
    void clear_log_list() override { log.clear(); }
    void set_log_list_visible(bool v) override { log_visible = v; }
    // Appends lines from index first to the end of the list; lines appended while the list is
    // hidden also go to log_seen_hidden.
    void log_lines_added(const LogLineList& lines, std::size_t first) override
    {
        for (std::size_t i = first; i < lines.line_count(); ++i) {
            log.push_back(lines.line(i));
            if (!log_visible)
                log_seen_hidden.push_back(log.back());
        }
    }
    void show_notice(const std::string& text, bool problem) override
    {
        notices.emplace_back(text, problem);
    }
    void run_settings_dialog(std::string& name, std::string& output) override
    {
        if (settings_dialog)
            settings_dialog(name, output);
    }
    bool run_nickname_dialog(std::string& name) override
    {
        return nickname_dialog ? nickname_dialog(name) : false;
    }
    void run_log_window(const MachineInfo&, const std::string&, const std::string&) override
    {
        ++log_window_runs;
    }

    // Cells never written read as empty text, and colour() below gives them Font.
    std::string text(int row, int column) const
    {
        auto it = cells.find({row, column});
        return it == cells.end() ? std::string() : it->second.text;
    }
    CellColour colour(int row, int column) const
    {
        auto it = cells.find({row, column});
        return it == cells.end() ? CellColour::Font : it->second.colour;
    }
    bool shown(PanelButton b) const
    {
        auto it = visible.find(b);
        return it != visible.end() && it->second;
    }
};

// Records each request in call order instead of sending it.
struct FakeEngine : PanelEngine {
    std::vector<RemoteAction> actions;
    std::vector<std::string> nicknames;
    int abort_acks = 0;

    void request_remote_action(RemoteAction a) override { actions.push_back(a); }
    void request_nickname_write(const std::string& name) override { nicknames.push_back(name); }
    void request_abort_acknowledge() override { ++abort_acks; }
};

// A machine as identification leaves it.
inline MachineInfo make_machine(char device_type, std::uint32_t ports, bool run_actions = true,
                                bool log_records = true, const char* version = "v2.36.8")
{
    // Every machine gets ID QX01 and model name KT42R-12; tests rely on these for the settings
    // file name and the default caption.
    MachineInfo info;
    info.set_deviceType(static_cast<std::uint8_t>(device_type));
    info.set_maxDeviceQty(ports);
    info.set_flag_support_RUN_ACTION_Command(run_actions ? 1 : 0);
    info.set_support_LogRecord(log_records ? 1 : 0);
    info.set_version(version);
    info.set_machine_id("QX01");
    info.set_modelName("KT42R-12");
    return info;
}

// One port's records in wire form (big-endian).
struct WirePort {
    std::uint64_t erase_position = 0;
    std::uint64_t copy_position = 0;
    std::uint64_t total_sectors = 0;
    std::uint32_t interval_us = 0;
    std::uint32_t interval_sectors = 0;
    std::uint8_t result_code = 0;
    std::uint8_t fail_flag = 0;
    // Defaults to 1, so a WirePort is a present drive unless a test clears it.
    std::uint8_t present = 1;
    std::uint8_t phase_flag = 0;
    std::uint8_t data_pattern = 0;
    std::uint8_t loop_index = 0;
    std::uint8_t state = 3;
    std::uint64_t capacity = 0;
    std::string model;
    std::string firmware;
    std::string serial;
    std::uint16_t sector_size = 512;

    Bytes status_bytes(std::size_t size = PORT_STATUS_SIZE) const
    {
        // Builds a full PORT_STATUS_SIZE record with big-endian fields at fixed offsets and
        // untouched bytes zero, then resizes to size: smaller cuts the tail, larger pads with
        // zeros.
        Bytes b(PORT_STATUS_SIZE, 0);
        write_u64_be(&b[0], erase_position);
        write_u64_be(&b[8], copy_position);
        write_u64_be(&b[16], total_sectors);
        write_u32_be(&b[28], interval_us);
        write_u32_be(&b[32], interval_sectors);
        b[44] = result_code;
        b[45] = fail_flag;
        b[47] = present;
        b[50] = phase_flag;
        b[52] = data_pattern;
        b[53] = loop_index;
        b[54] = state;
        b.resize(size);
        return b;
    }
    Bytes device_bytes() const
    {
        Bytes b(PORT_DEVICE_SIZE, 0);
        write_u64_be(&b[8], capacity);
        // Fills a fixed-width text field: longer text is cut, shorter is padded with blanks, e.g.
        // "KC45" in the 10-byte firmware field gets six trailing blanks.
        auto put = [&](std::size_t off, std::size_t width, const std::string& t) {
            for (std::size_t i = 0; i < width; ++i)
                b[off + i] = i < t.size() ? static_cast<std::uint8_t>(t[i]) : ' ';
        };
        put(16, 50, model);
        put(66, 10, firmware);
        put(76, 24, serial);
        write_u16_be(&b[112], sector_size);
        return b;
    }
};

// The bytes of a block: full records (status + device) or status only.
inline Bytes block_bytes(const std::vector<WirePort>& ports, bool full,
                         std::size_t status_size = PORT_STATUS_SIZE)
{
    // Per port: the status record, then the device record when full, with nothing between ports.
    Bytes out;
    for (const WirePort& p : ports) {
        Bytes s = p.status_bytes(status_size);
        out.insert(out.end(), s.begin(), s.end());
        if (full) {
            Bytes d = p.device_bytes();
            out.insert(out.end(), d.begin(), d.end());
        }
    }
    return out;
}

// A status block with the machine's job and phase.
inline MachineStatus machine_status(std::uint8_t job, std::uint8_t phase = 0)
{
    // Sets only the job and phase bytes of the status block.
    MachineStatus s;
    s.bytes[MachineStatus::JOB_CODE] = job;
    s.bytes[MachineStatus::JOB_PHASE] = phase;
    return s;
}

// A block over bytes as the link hands it over; sizes 0 = not given.
inline PortRecordBlock port_block(bool full, std::uint32_t first, std::uint32_t count,
                                  const Bytes& bytes, std::uint32_t status_size,
                                  std::uint32_t device_size)
{
    PortRecordBlock b;
    // kind 0 marks full records, 1 status-only records.
    b.kind = full ? 0 : 1;
    b.first_port = first;
    b.count = count;
    // The block points into bytes without copying, so the vector must stay alive and unchanged
    // while the block is used.
    b.records = bytes.data();
    b.status_size = status_size;
    b.device_size = device_size;
    // length is the byte count of the whole buffer, whatever first and count say.
    b.length = static_cast<std::uint32_t>(bytes.size());
    return b;
}

}  // namespace kt42r::test
