// The controls of one machine page as its model sees them. The model
// (MachinePanel) decides every text, colour and visibility and tells the
// view; the view only draws, reports what the operator changed and runs the
// shared modal dialogs. The Qt page implements it; tests use a fake.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "page/fetch_progress.h"
#include "page/page_settings.h"

namespace kt42r {

struct MachineInfo;

enum class PanelButton {
    Copy,
    Compare,
    CopyCompare,
    GetId,
    NextRun,
    Finish,
    Setting,
    Stop,
    ChangeMachineName,
    GenerateLogReport,
};
inline constexpr int PANEL_BUTTON_COUNT = 10;

struct Rgb {
    std::uint8_t r, g, b;
    friend bool operator==(const Rgb&, const Rgb&) = default;
};

// Colours of the page (red, green, blue).
inline constexpr Rgb PANEL_BACKGROUND_RGB{166, 202, 240};
inline constexpr Rgb JOB_BOX_TEXT_RGB{0, 0, 255};
inline constexpr Rgb SPLITTER_RGB{0, 0, 0};
inline constexpr Rgb STOP_TEXT_RGB{255, 0, 0};
inline constexpr Rgb PASS_RGB{0, 128, 0};
inline constexpr Rgb FAIL_RGB{255, 0, 0};

// A grid cell's text colour: the grid's font colour, or PASS / FAIL.
enum class CellColour { Font, Pass, Fail };

// Caption and place of a job bar button (top 6, height 30 for all).
struct ButtonLayout {
    PanelButton button;
    const char* caption;
    int left;
    int width;
    const char* font;
    int font_size;
    bool red_text;       // STOP only
    bool shown_at_build;
};

// The eight buttons of a machine that takes remote actions, in creation
// order; Next RUN and Finish sit over Copy and Compare, STOP over Copy.
inline constexpr std::array<ButtonLayout, 8> RUN_ACTION_BUTTONS{{
    {PanelButton::Copy, "Copy", 470, 150, "Book Antiqua", 14, false, true},
    {PanelButton::Compare, "Compare", 640, 150, "Book Antiqua", 14, false, true},
    {PanelButton::CopyCompare, "Copy+Compare", 810, 150, "Book Antiqua", 14, false, true},
    {PanelButton::GetId, "Get ID", 980, 150, "Book Antiqua", 14, false, true},
    {PanelButton::NextRun, "Next RUN", 470, 150, "Book Antiqua", 14, false, false},
    {PanelButton::Finish, "Finish", 640, 150, "Book Antiqua", 14, false, false},
    {PanelButton::Setting, "Setting", 1180, 100, "Book Antiqua", 14, false, true},
    {PanelButton::Stop, "STOP", 470, 150, "Book Antiqua", 16, true, false},
}};
// The single button of any other machine.
inline constexpr ButtonLayout CHANGE_NAME_BUTTON{
    PanelButton::ChangeMachineName, "Change Machine Name", 500, 250, "Book Antiqua", 14, false, true};

inline constexpr std::array<const char*, PAGE_GRID_COLUMNS> PORT_GRID_TITLES{
    "Port", "Status", "Progress", "Speed(MB/S)", "Capacity", "Model", "Version", "Serial No."};
// The grid's columns by name, in the order of the titles.
enum class PortColumn { Port, Status, Progress, Speed, Capacity, Model, Version, Serial };

// What the page is made of, fixed at build.
struct PanelLayout {
    bool run_action_buttons = false;  // the eight buttons; else Change Machine Name
    bool log_area = false;            // splitter, log panel and list, report button;
                                      // without it the top panel fills the page
    bool top_panel_visible = true;    // false for PageShape::LogOnly: only the log area shows
    int top_panel_height = 300;
    int grid_rows = 1;                // ports + 1 (row 0 holds the titles)
    std::array<int, PAGE_GRID_COLUMNS> column_widths{};
    std::string machine_id;           // shown on the tab's tooltip and the page
};

// The lines of a page's record list. A long log is not held as text: a
// line is made (format_record_line) when the view asks for it, so a list of
// a million records opens as fast as its file reads and scrolls by the rows
// on screen.
class LogLineList {
public:
    virtual ~LogLineList() = default;
    virtual std::size_t line_count() const = 0;
    // index < line_count().
    virtual std::string line(std::size_t index) const = 0;
};

class MachinePanelView {
public:
    virtual ~MachinePanelView() = default;

    // Creates the controls once, at build; buttons as in the tables above,
    // grid cells empty until set_cell fills them.
    virtual void create_controls(const PanelLayout& layout) = 0;
    virtual void set_tab_caption(const std::string& text) = 0;
    virtual void set_job_text(const std::string& text) = 0;
    virtual void set_button_visible(PanelButton button, bool visible) = 0;
    virtual void set_report_button_enabled(bool enabled) = 0;
    virtual void set_cell(int row, int column, const std::string& text, CellColour colour) = 0;

    virtual void clear_log_list() = 0;
    virtual void set_log_list_visible(bool visible) = 0;
    // Lines first .. lines.line_count() - 1 were added at the end of the
    // list. The view asks lines for the texts it shows; lines stays valid
    // until clear_log_list and while the page lives.
    virtual void log_lines_added(const LogLineList& lines, std::size_t first) = 0;

    // A line the operator must read on this page, shown until the next one:
    // problem true while something is wrong with the machine's records
    // (they cannot be stored, or another attached machine has its Machine
    // ID), false when it is mended. Also before the page's controls exist,
    // and never as a box that waits for the operator: the timers and the
    // other machines go on.
    virtual void show_notice(const std::string& text, bool problem) = 0;
    // A long fetch of the machine's log: shown while progress.shown, gone
    // when it ends. Beside the page's controls, never in their place.
    virtual void show_fetch_progress(const FetchProgress& /*progress*/) {}

    // The shared modal dialogs; each returns when the dialog has closed.
    // Settings: the dialog edits both texts in place; whatever it left in
    // them is taken, however it was closed.
    virtual void run_settings_dialog(std::string& machine_name, std::string& output_file) = 0;
    // Nickname: true when closed with OK, name then holds the new text.
    virtual bool run_nickname_dialog(std::string& name) = 0;
    // The log data window of this page, created on first use and kept by
    // the view until the page goes: caption "Log Report", text area
    // cleared, shown modally.
    virtual void run_log_window(const MachineInfo& info, const std::string& log_data_path,
                                const std::string& log_dir) = 0;
};

}  // namespace kt42r
