// The machine page model: layout at build, button states, clicks and
// dialogs, the log list, the job report and the page settings it keeps.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "logstore/log_data_file.h"
#include "model/log_record.h"
#include "model/vocabulary.h"
#include "page/machine_panel.h"
#include "page_test_util.h"
#include "util/text.h"

namespace kt42r {
namespace {

using test::WirePort;
using ButtonSet = std::set<PanelButton>;

// Every button the panel can hold; shown() checks only these, so a button added to PanelButton but
// not listed here goes untested.
const PanelButton ALL_BUTTONS[] = {
    PanelButton::Copy,    PanelButton::Compare, PanelButton::CopyCompare,
    PanelButton::GetId,   PanelButton::NextRun, PanelButton::Finish,
    PanelButton::Setting, PanelButton::Stop,    PanelButton::ChangeMachineName,
    PanelButton::GenerateLogReport,
};

// Expected set for a standing-by machine with run actions and log records: the four run buttons,
// Setting and the report button, with Stop, Finish, Next RUN and the rename button hidden.
const ButtonSet IDLE_BUTTONS{PanelButton::Copy, PanelButton::Compare, PanelButton::CopyCompare,
                             PanelButton::GetId, PanelButton::Setting,
                             PanelButton::GenerateLogReport};

// Each test runs in its own temporary folder, which receives the log data file and the page
// settings file; the fakes outlive any panel built over them.
class MachinePanelTest : public test::TempDirTest {
protected:
    // Calling build again replaces the panel: the new one is constructed first, and assigning it
    // destroys the old one, which writes its page settings, before the new build reads them.
    void build(const MachineInfo& info)
    {
        panel = std::make_unique<MachinePanel>(view, prompt);
        // The temporary folder is where the panel looks for and keeps the page settings file, as
        // page_settings_path(dir(), ...) in the last test shows.
        panel->build(info, engine, logdata_path(), dir());
    }
    // Tests append records here before build, since build reads the log list from this file.
    std::string logdata_path() const { return path("QX01.KT42R.LOGDATA"); }

    // Visible buttons, by the model; the view must agree.
    ButtonSet shown() const
    {
        ButtonSet out;
        for (PanelButton b : ALL_BUTTONS) {
            bool model = panel->button_visible(b);
            // The report button's view state is only its enabled flag, so for it the view side is
            // taken from whether the panel has the button at all; every other button must have
            // been made visible through set_button_visible.
            bool in_view = view.shown(b) || (b == PanelButton::GenerateLogReport &&
                                             panel->has_button(b));
            // Prints the failing button as its enum value.
            EXPECT_EQ(model, in_view) << static_cast<int>(b);
            if (model)
                out.insert(b);
        }
        return out;
    }

    test::FakeView view;
    test::FakeEngine engine;
    test::RecordingPrompt prompt;
    std::unique_ptr<MachinePanel> panel;
};

TEST_F(MachinePanelTest, LayoutFollowsTheMachine)
{
    struct LayoutCase {
        const char* name;
        char type;
        bool run_actions;
        bool log_records;
        bool top_visible;
        ButtonSet buttons;
    };
    // Fields in order: device type, run-action support, log-record support, top panel shown,
    // buttons. Type '5' with log records hides the top panel; without run actions only rename and
    // report remain; without log records the report button goes; type '6' with neither keeps only
    // rename.
    const LayoutCase cases[] = {
        {"duplicator", '3', true, true, true, IDLE_BUTTONS},
        {"no remote actions", '3', false, true, true,
         {PanelButton::ChangeMachineName, PanelButton::GenerateLogReport}},
        {"eraser with a log: log area only", '5', true, true, false, IDLE_BUTTONS},
        {"no log records", '3', true, false, true,
         {PanelButton::Copy, PanelButton::Compare, PanelButton::CopyCompare, PanelButton::GetId,
          PanelButton::Setting}},
        {"type 6", '6', false, false, true, {PanelButton::ChangeMachineName}},
    };
    for (const LayoutCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh view, so create_calls and the layout reflect this build alone.
        view = test::FakeView{};
        build(test::make_machine(c.type, 12, c.run_actions, c.log_records));
        EXPECT_EQ(view.create_calls, 1);
        EXPECT_EQ(view.layout.run_action_buttons, c.run_actions);
        EXPECT_EQ(view.layout.log_area, c.log_records);
        EXPECT_EQ(view.layout.top_panel_visible, c.top_visible);
        EXPECT_EQ(shown(), c.buttons);
        // Stop and the rename button exclude each other: a machine with run actions has Stop, one
        // without has rename instead.
        EXPECT_EQ(panel->has_button(PanelButton::Stop), c.run_actions);
        EXPECT_EQ(panel->has_button(PanelButton::ChangeMachineName), !c.run_actions);
        EXPECT_EQ(view.report_enabled, c.log_records);
        // Before any job arrives the job text is a single blank, not an empty string.
        EXPECT_EQ(view.job_text, " ");
    }
}

TEST_F(MachinePanelTest, GridAndCaptionAtBuild)
{
    MachineInfo info = test::make_machine('3', 12);
    build(info);
    EXPECT_EQ(view.caption, "KT42R-12");  // no nickname: the model name
    // 12 ports give 13 rows: row 0 holds the column titles, rows 1 to 12 the ports.
    EXPECT_EQ(view.layout.grid_rows, 13);
    EXPECT_EQ(view.layout.top_panel_height, 300);
    EXPECT_EQ(view.layout.column_widths,
              (std::array<int, 8>{50, 120, 180, 120, 125, 290, 100, 375}));
    const char* titles[] = {"Port", "Status", "Progress", "Speed(MB/S)", "Capacity", "Model",
                            "Version", "Serial No."};
    for (int c = 0; c < 8; ++c)
        EXPECT_EQ(view.text(0, c), titles[c]);
    // Port numbers get a leading blank and at least two digits: port 1 is " 01", port 512 in the
    // next test is " 512".
    EXPECT_EQ(view.text(1, 0), " 01");
    EXPECT_EQ(view.text(12, 0), " 12");
    // Every cell beyond the port column starts empty in the model.
    for (int r = 1; r <= 12; ++r)
        for (int c = 1; c < 8; ++c)
            EXPECT_EQ(panel->cell(r, c).text, "");

    // A nickname becomes both the view caption and tab_caption in place of the model name.
    info.set_nickName("Line 3");
    view = test::FakeView{};
    build(info);
    EXPECT_EQ(view.caption, "Line 3");
    EXPECT_EQ(panel->tab_caption(), "Line 3");
}

TEST_F(MachinePanelTest, PortCountIsHeldToThePortTables)
{
    // 600 ports are held to 512, so the grid has 513 rows.
    build(test::make_machine('3', 600));
    EXPECT_EQ(panel->port_count(), 512);
    EXPECT_EQ(view.layout.grid_rows, 513);
    EXPECT_EQ(view.text(512, 0), " 512");

    panel->set_machine_status(test::machine_status(26));
    WirePort p;
    p.model = "LAST";
    test::Bytes one = test::block_bytes({p}, true);
    // first_port counts from 0, so first 511 with count 1 fills row 512, the last port; column 5
    // is Model.
    panel->update_ports(26, test::port_block(true, 511, 1, one, 96, 120), 42);
    EXPECT_EQ(panel->cell(512, 5).text, "LAST");
    // A block starting at 512 lies past the last port: no cell is written, which cell_writes
    // staying the same shows.
    const int writes = view.cell_writes;
    panel->update_ports(26, test::port_block(true, 512, 1, one, 96, 120), 42);
    EXPECT_EQ(view.cell_writes, writes);

    // Zero ports leave only the title row.
    build(test::make_machine('3', 0));
    EXPECT_EQ(view.layout.grid_rows, 1);
    panel->write_job_report();  // nothing to walk, nothing to trip over
}

// show_job and set_idle as the link manager calls them through a copy run,
// an erase and a GET ID, and the operator's Finish.
TEST_F(MachinePanelTest, ButtonStatesFollowJobAndRunState)
{
    build(test::make_machine('3', 12));
    // While a copy-type job runs only Stop and the disabled report button show.
    const ButtonSet running_copy{PanelButton::Stop, PanelButton::GenerateLogReport};
    const ButtonSet waiting{PanelButton::Finish, PanelButton::NextRun,
                            PanelButton::GenerateLogReport};
    const ButtonSet running_other{PanelButton::GenerateLogReport};
    struct Step {
        const char* name;
        std::function<void(MachinePanel&)> act;
        ButtonSet shown;
        bool report_enabled;
        const char* job_text;
    };
    // Each new job clears the ports, shows the job with its run state and marks the panel idle
    // only for job 0, the standby job.
    auto new_job = [](int job, int run) {
        return [=](MachinePanel& p) {
            p.clear_ports();
            p.show_job(job, run);
            p.set_idle(job, job == 0);
        };
    };
    // Steps run in order on one panel. Run state 4 brings up Finish and Next RUN; a click on
    // either hides them, and the same job and run pair repeated does not bring them back until
    // another pair comes between. Jobs 1 and 3 get Stop; 7, 20 and 26 do not, and job 20 still
    // reads COPY. The report button is enabled only in standby.
    const Step steps[] = {
        {"standby", new_job(0, -1), IDLE_BUTTONS, true, "STANDBY"},
        {"copy starts", new_job(1, 0), running_copy, false, "COPY"},
        {"run waits for the operator", [](MachinePanel& p) { p.show_job(1, 4); }, waiting, false, "COPY"},
        {"Finish pressed", [](MachinePanel& p) { p.click(PanelButton::Finish); }, running_copy, false,
         "COPY"},
        {"same pair again changes nothing", [](MachinePanel& p) { p.show_job(1, 4); }, running_copy,
         false, "COPY"},
        {"next run", [](MachinePanel& p) { p.show_job(1, 0); }, running_copy, false, "COPY"},
        {"waits again", [](MachinePanel& p) { p.show_job(1, 4); }, waiting, false, "COPY"},
        {"Next RUN pressed", [](MachinePanel& p) { p.click(PanelButton::NextRun); }, running_copy,
         false, "COPY"},
        {"compare+copy", new_job(3, 0), running_copy, false, "COPY+COMPARE"},
        {"erase: no STOP", new_job(7, 0), running_other, false, "DoD ERASE"},
        {"job 20 is no STOP job", new_job(20, 0), running_other, false, "COPY"},
        {"GET ID", new_job(26, 0), running_other, false, "GET ID"},
        {"GET ID waits", [](MachinePanel& p) { p.show_job(26, 4); }, waiting, false, "GET ID"},
        {"back to standby", new_job(0, 0), IDLE_BUTTONS, true, "STANDBY"},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        s.act(*panel);
        EXPECT_EQ(shown(), s.shown);
        EXPECT_EQ(panel->report_button_enabled(), s.report_enabled);
        EXPECT_EQ(view.report_enabled, s.report_enabled);
        EXPECT_EQ(panel->job_text(), s.job_text);
        EXPECT_EQ(view.job_text, s.job_text);
    }
    // Only the two clicks reached the engine, in order; show_job and set_idle raise no remote
    // action.
    EXPECT_EQ(engine.actions, (std::vector<RemoteAction>{RemoteAction::Finish, RemoteAction::NextRun}));
}

TEST_F(MachinePanelTest, SingleButtonMachineShowsOnlyTheJob)
{
    // A machine without run actions: run state 4 shows the job text but no Finish or Next RUN.
    build(test::make_machine('3', 12, false));
    panel->show_job(1, 4);
    EXPECT_EQ(view.job_text, "COPY");
    EXPECT_EQ(shown(), (ButtonSet{PanelButton::ChangeMachineName, PanelButton::GenerateLogReport}));
    // While a job runs the rename button hides and the report button stays shown but disabled.
    panel->set_idle(1, false);
    EXPECT_EQ(shown(), ButtonSet{PanelButton::GenerateLogReport});
    EXPECT_FALSE(view.report_enabled);
    panel->set_idle(0, true);
    EXPECT_EQ(shown(), (ButtonSet{PanelButton::ChangeMachineName, PanelButton::GenerateLogReport}));
    // Buttons it does not have do nothing.
    panel->click(PanelButton::Copy);
    panel->click(PanelButton::Stop);
    EXPECT_TRUE(engine.actions.empty());
}

TEST_F(MachinePanelTest, ButtonsRaiseRemoteActions)
{
    build(test::make_machine('3', 12));
    // Marks the panel idle so the four run buttons take clicks.
    panel->set_idle(0, true);
    for (PanelButton b : {PanelButton::Copy, PanelButton::Compare, PanelButton::CopyCompare,
                          PanelButton::GetId})
        panel->click(b);
    panel->click(PanelButton::Stop);  // hidden while idle: dropped
    EXPECT_EQ(engine.actions, (std::vector<RemoteAction>{RemoteAction::Copy, RemoteAction::Compare,
                                                         RemoteAction::CopyCompare,
                                                         RemoteAction::GetId}));
    engine.actions.clear();
    // With job 2 running Stop shows and the run buttons hide.
    panel->show_job(2, 0);
    panel->set_idle(2, false);
    panel->click(PanelButton::Copy);  // hidden while running: dropped
    panel->click(PanelButton::Stop);
    EXPECT_EQ(engine.actions, std::vector<RemoteAction>{RemoteAction::Stop});

    // The action bytes the link sends for them.
    EXPECT_EQ(remote_action_byte(RemoteAction::CopyCompare), '3');
    EXPECT_EQ(remote_action_byte(RemoteAction::GetId), '6');
    EXPECT_EQ(remote_action_byte(RemoteAction::Stop), 'C');
}

TEST_F(MachinePanelTest, SettingDialogRenamesAndChoosesTheReportFile)
{
    MachineInfo info = test::make_machine('3', 12);
    info.set_nickName("Line 3");
    build(info);
    struct SettingCase {
        const char* name;
        std::string new_name;
        std::string new_output;
        std::vector<std::string> sent;
        std::string caption;
        std::string output;
    };
    // A 601-character path, longer than the 511 characters the settings file reads back.
    const std::string long_path = "/" + std::string(600, 'p');
    // Cases run in order on one panel, each starting from what the one before left. A name equal
    // to the current one sends nothing; an empty name is sent; 70 characters are cut to 63 before
    // sending. The over-long path leaves the report file at the empty value the case before set.
    const SettingCase cases[] = {
        {"rename and choose a file", "Bench 2", "/srv/report.xml", {"Bench 2"}, "Bench 2",
         "/srv/report.xml"},
        {"closed unchanged", "Bench 2", "/srv/report.xml", {}, "Bench 2", "/srv/report.xml"},
        {"name cleared", "", "/srv/report.xml", {""}, "", "/srv/report.xml"},
        {"name longer than the link takes", std::string(70, 'n'), "", {std::string(63, 'n')},
         std::string(63, 'n'), ""},
        {"file name the settings file cannot keep", std::string(63, 'n'), long_path, {},
         std::string(63, 'n'), ""},
    };
    for (const SettingCase& c : cases) {
        SCOPED_TRACE(c.name);
        engine.nicknames.clear();
        std::string offered_name, offered_output;
        // The script records what the dialog was offered, then answers with the case's values.
        view.settings_dialog = [&](std::string& name, std::string& output) {
            offered_name = name;
            offered_output = output;
            name = c.new_name;
            output = c.new_output;
        };
        const std::string before_name = panel->machine_info().nickName();
        const std::string before_output = panel->settings().output_file;
        panel->click(PanelButton::Setting);
        // The dialog opens on the current nickname and report file.
        EXPECT_EQ(offered_name, before_name);
        EXPECT_EQ(offered_output, before_output);
        EXPECT_EQ(engine.nicknames, c.sent);
        EXPECT_EQ(view.caption, c.caption);
        EXPECT_EQ(panel->machine_info().nickName(), c.caption);
        EXPECT_EQ(panel->settings().output_file, c.output);
    }
}

TEST_F(MachinePanelTest, ChangeMachineNameDialog)
{
    // Built without run actions, so the panel has the rename button.
    build(test::make_machine('3', 12, false));
    std::string offered;
    view.nickname_dialog = [&](std::string& name) {
        offered = name;
        name = "Bay 4";
        return false;  // Cancel
    };
    // Cancel sends nothing and leaves the caption on the model name.
    panel->click(PanelButton::ChangeMachineName);
    EXPECT_TRUE(engine.nicknames.empty());
    EXPECT_EQ(view.caption, "KT42R-12");

    view.nickname_dialog = [&](std::string& name) {
        offered = name;
        name = "Bay 4";
        return true;
    };
    panel->click(PanelButton::ChangeMachineName);
    EXPECT_EQ(engine.nicknames, std::vector<std::string>{"Bay 4"});
    EXPECT_EQ(view.caption, "Bay 4");
    // OK sends the name even when it did not change.
    panel->click(PanelButton::ChangeMachineName);
    // The dialog is offered the name set by the previous OK.
    EXPECT_EQ(offered, "Bay 4");
    EXPECT_EQ(engine.nicknames.size(), 2u);
}

TEST_F(MachinePanelTest, PanelDestroyedWhileADialogIsOpen)
{
    build(test::make_machine('3', 12));
    // The script destroys the panel while the dialog is open; the changed name is then not sent.
    view.settings_dialog = [&](std::string& name, std::string&) {
        name = "Gone";
        panel.reset();  // the machine was unplugged meanwhile
    };
    panel->click(PanelButton::Setting);
    EXPECT_TRUE(engine.nicknames.empty());
}

TEST_F(MachinePanelTest, ReportButtonOpensTheLogWindowWhileIdle)
{
    build(test::make_machine('3', 12));
    // Built with no job yet, the panel counts as idle, so the click opens the log window.
    panel->click(PanelButton::GenerateLogReport);
    EXPECT_EQ(view.log_window_runs, 1);
    // Once a job runs the click is ignored.
    panel->set_idle(1, false);
    panel->click(PanelButton::GenerateLogReport);
    EXPECT_EQ(view.log_window_runs, 1);
}

// Builds a duplicator record through its setters, with fixed sector size, total, start time and
// job code 1, then swaps it to the wire form the log file holds.
DuplicatorLogRecord duplicator_record(std::uint32_t no, std::uint16_t port, const char* model)
{
    DuplicatorLogRecord r;
    r.set_record_no(no);
    r.set_port_no(port);
    r.set_sector_size(512);
    r.set_total_sectors(976773168);
    r.set_drive_model(model);
    r.set_start_time(LogTime{2021, 10, 18, 9, 30, 5});
    r.bytes[DuplicatorLogRecord::JOB_CODE] = 1;
    swap_duplicator_record(r);  // to the wire form
    return r;
}

// The same for an eraser's clear record, with job code 7, the job shown as DoD ERASE.
ClearLogRecord clear_record(std::uint32_t no)
{
    ClearLogRecord r;
    r.set_record_no(no);
    r.set_port_no(2);
    r.set_sector_size(512);
    r.set_total_sectors(2048);
    r.bytes[ClearLogRecord::JOB_CODE] = 7;
    swap_clear_record(r);
    return r;
}

TEST_F(MachinePanelTest, LogListFromTheLogDataFile)
{
    const DuplicatorLogRecord records[] = {duplicator_record(0, 1, "SOURCE"),
                                           duplicator_record(1, 2, "TARGET A"),
                                           duplicator_record(2, 3, "TARGET B")};
    for (const auto& r : records)
        ASSERT_TRUE(append_log_record(logdata_path(), r.data(), LOG_RECORD_SIZE));
    build(test::make_machine('3', 12));

    std::vector<std::string> expect;
    for (const auto& r : records)
        expect.push_back(format_record_line(converted_duplicator_record(r.data())));
    // Distinct lines, so the comparison below also checks their order.
    ASSERT_NE(expect[0], expect[1]);
    EXPECT_EQ(panel->log_lines(), expect);
    EXPECT_EQ(view.log, expect);
    // The list ends visible; log_seen_hidden below shows it was hidden while being filled.
    EXPECT_TRUE(view.log_visible);
    // Filled while hidden, shown for the last line.
    EXPECT_EQ(view.log_seen_hidden, std::vector<std::string>(expect.begin(), expect.end() - 1));

    // New records append, in the machine's layout.
    const DuplicatorLogRecord next = duplicator_record(3, 4, "TARGET C");
    // add_log_record converts the wire record with the machine's layout and appends one line.
    panel->add_log_record(next.data());
    EXPECT_EQ(view.log.back(), format_record_line(converted_duplicator_record(next.data())));
    EXPECT_EQ(view.log.size(), 4u);
}

TEST_F(MachinePanelTest, LogListOfOtherMachines)
{
    // An eraser's records are clear records.
    const ClearLogRecord r = clear_record(5);
    ASSERT_TRUE(append_log_record(logdata_path(), r.data(), LOG_RECORD_SIZE));
    // Type '5' reads its records as clear records.
    build(test::make_machine('5', 4));
    EXPECT_EQ(view.log,
              std::vector<std::string>{format_record_line(converted_clear_record(r.data()))});

    // Type 6 lists nothing; a machine without log records has no list.
    build(test::make_machine('6', 4));
    // Type 6 shows an empty but visible list.
    EXPECT_TRUE(view.log.empty());
    EXPECT_TRUE(view.log_visible);
    // Without log records, later records add nothing to the model or the view.
    build(test::make_machine('3', 4, true, false));
    view.log.clear();
    panel->add_log_record(duplicator_record(0, 1, "X").data());
    EXPECT_TRUE(view.log.empty());
    EXPECT_TRUE(panel->log_lines().empty());
}

TEST_F(MachinePanelTest, UnreadableLogDataFile)
{
    // The single line shown in place of records when the file cannot be read.
    const std::vector<std::string> fail{"FAIL in Reading Log File !"};
    build(test::make_machine('3', 4));  // no file at all
    EXPECT_EQ(view.log, fail);
    EXPECT_TRUE(view.log_visible);

    // 600 bytes of 'x' lack the file's title, so reading fails the same way.
    test::write_text(logdata_path(), std::string(600, 'x'));  // wrong title
    view = test::FakeView{};
    build(test::make_machine('3', 4));
    EXPECT_EQ(view.log, fail);
}

TEST_F(MachinePanelTest, JobReportListsThePresentDrives)
{
    build(test::make_machine('3', 4));
    // No report file chosen yet, so nothing is written.
    EXPECT_FALSE(panel->write_job_report());  // no file chosen

    view.settings_dialog = [&](std::string&, std::string& output) { output = path("report.xml"); };
    panel->click(PanelButton::Setting);

    // present 0 marks a drive absent; the first and last of the four ports are absent and stay out
    // of the report.
    WirePort absent;
    absent.present = 0;
    absent.model = "NOT THERE";
    WirePort second;
    // Leading blanks and XML-special characters: the golden file fixes how they appear.
    second.model = "  ST500 & <Model>";
    second.firmware = "KC45";
    second.serial = "Z3T1";
    WirePort third;
    third.model = "WDC WD5000";
    third.firmware = "01.01A01";
    third.serial = "WD-WCAV1234";
    panel->set_machine_status(test::machine_status(26));
    test::Bytes bytes = test::block_bytes({absent, second, third, absent}, true);
    // Four full records from port 0 with status and device sizes 96 and 120, under job 26.
    panel->update_ports(26, test::port_block(true, 0, 4, bytes, 96, 120), 42);

    ASSERT_TRUE(panel->write_job_report());
    // Compared byte for byte with the golden report.
    EXPECT_EQ(test::read_bytes(path("report.xml")),
              test::read_bytes(test::golden_path("job_report.xml")));

    // After clear_ports no drive is present: an empty list replaces it.
    panel->clear_ports();
    ASSERT_TRUE(panel->write_job_report());
    EXPECT_EQ(test::read_text(path("report.xml")),
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<TEST_REPORT>\r\n</TEST_REPORT>\r\n");

    view.settings_dialog = [&](std::string&, std::string& output) {
        output = path("no/such/dir/report.xml");
    };
    panel->click(PanelButton::Setting);
    // A folder that does not exist makes the write fail.
    EXPECT_FALSE(panel->write_job_report());
}

TEST_F(MachinePanelTest, PageSettingsCarryOverToTheNextConnection)
{
    // Another machine's file in our name is ignored.
    test::write_text(page_settings_path(dir(), "QX01"), "QX02 \r\n280 \r\n1 \r\n70 \r\nx.xml\r\n");
    build(test::make_machine('3', 12));
    // The defaults 300 and 50 show the QX02 file was not taken, though it held height 280 and
    // width 70.
    EXPECT_EQ(view.layout.top_panel_height, 300);
    EXPECT_EQ(view.layout.column_widths[0], 50);

    panel->top_panel_resized(280);
    panel->column_resized(0, 60);
    panel->column_resized(7, 400);
    panel->column_resized(8, 999);  // no such column
    view.settings_dialog = [](std::string&, std::string& output) { output = "C:\\jobs\\report.xml"; };
    panel->click(PanelButton::Setting);
    panel.reset();  // disconnection writes the file
    // Must match the golden file page_settings_test writes from height 280, widths 60 to 400 and
    // this report path.
    EXPECT_EQ(test::read_bytes(page_settings_path(dir(), "QX01")),
              test::read_bytes(test::golden_path("QX01.kt4r-2.par")));

    view = test::FakeView{};
    build(test::make_machine('3', 12));
    EXPECT_EQ(view.layout.top_panel_height, 280);
    // Only columns 0 and 7 changed; the others keep their defaults.
    EXPECT_EQ(view.layout.column_widths,
              (std::array<int, 8>{60, 120, 180, 120, 125, 290, 100, 400}));
    EXPECT_EQ(panel->settings().output_file, "C:\\jobs\\report.xml");
}

}  // namespace
}  // namespace kt42r
