// The settings-type files (window placement, page settings, log window
// position, job report) when the disk fills up while one is written: the
// file keeps its old content, whole, and no temporary file is left behind.
// The file layer's write limit plays the full disk: on a real one the
// outcome of truncating and rewriting in place depends on whether the freed
// blocks come back at once (a tmpfs gives them back, so it would pass).
#include "page/machine_panel.h"
#include "page/page_settings.h"
#include "reports/logdata_window.h"
#include "shell/placement.h"
#include "util/clock.h"
#include "util/file_io.h"

#include "tests/page/page_test_util.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>

namespace kt42r {
namespace {

class SettingsFilesTest : public test::TempDirTest {
protected:
    void TearDown() override
    {
        unlimit_file_writes();
        test::TempDirTest::TearDown();
    }
};

TEST_F(SettingsFilesTest, AFullDiskLeavesTheOldFileWhole)
{
    const MachineInfo info = test::make_machine('3', 4);

    test::FakeView view;
    test::RecordingPrompt prompt;
    test::FakeEngine engine;
    MachinePanel panel(view, prompt);
    panel.build(info, engine, path("QX01.KT42R.LOGDATA"), dir());
    const std::string report = path("report.xml");
    view.settings_dialog = [&](std::string&, std::string& output) { output = report; };
    panel.click(PanelButton::Setting);

    test::ScriptedSaveDialog save;  // cancels
    ManualClock clock;
    LogDataWindow window(info, "Log Report", path("QX01.KT42R.LOGDATA"), dir(),
                         LogDataWindowHost{prompt, save, clock});

    // Each writer puts content that depends on n (1, 2) in its file.
    struct Writer {
        const char* name;
        std::string file;
        std::function<void(int n)> write;
    };
    const Writer writers[] = {
        {"placement", path(PLACEMENT_FILE_NAME),
         [&](int n) {
             write_window_placement(path(PLACEMENT_FILE_NAME), {n, n, 600, 350}, "KT42R", false);
         }},
        {"page settings", panel.settings_path(),
         [&](int n) {
             PageSettings s;
             s.top_panel_height = 100 * n;
             write_page_settings(panel.settings_path(), "QX01", s);
         }},
        {"log window position", window.position_file(),
         [&](int n) {
             window.set_geometry({n, n, 1202, 471});
             window.FormClose();
         }},
        {"job report", report,
         [&](int n) {
             test::WirePort drive;
             drive.present = n > 1 ? 1 : 0;
             drive.model = "WDC WD5000";
             const test::Bytes bytes = test::block_bytes({drive}, true);
             panel.update_ports(26, test::port_block(true, 0, 1, bytes, 96, 120), 42);
             panel.write_job_report();
         }},
    };

    for (const Writer& w : writers) {
        SCOPED_TRACE(w.name);
        w.write(1);
        const std::string old = test::read_text(w.file);
        ASSERT_FALSE(old.empty());
        // No room at all, or room for the first few bytes of the new file.
        for (std::size_t room : {std::size_t{0}, std::size_t{10}}) {
            limit_file_writes(room, ENOSPC);
            w.write(2);
            unlimit_file_writes();
            EXPECT_EQ(test::read_text(w.file), old) << "room " << room;
            EXPECT_FALSE(file_exists(w.file + ".tmp")) << "room " << room;
        }
        // With room again the new content goes in.
        w.write(2);
        EXPECT_NE(test::read_text(w.file), old);
    }
}

}  // namespace
}  // namespace kt42r
