// The monitor program kt42r.exe as Windows runs it, started as a process of
// its own. Its single-instance mutex is the session's: a monitor already
// running in the session (or another test that starts one) makes this fail.
#include "platform/desktop_win32/desktop_win32.h"
#include "tests/win32/win32_test_support.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace kt42r {
namespace {

namespace fs = std::filesystem;

// The monitor program beside this test program's build folder.
std::string monitor_program()
{
    return (fs::path(program_file_path()).parent_path() / KT42R_MONITOR_RELATIVE).lexically_normal().string();
}

std::string quoted(const std::string& s)
{
    return "\"" + s + "\"";
}

bool wait_for(const fs::path& path, std::chrono::seconds limit)
{
    auto until = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < until) {
        std::error_code ec;
        if (fs::exists(path, ec))
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

// The headless monitor as Windows runs it: one per session whatever its
// folder. A second start is refused with only its program log banner; the first
// goes on, fetches its virtual machine's log and ends normally; then a
// start on the real HID backend (no machine here) runs and ends normally.
TEST(MonitorProgram, OnePerSessionAndRunsOnBothBackends)
{
    const std::string exe = monitor_program();
    ASSERT_TRUE(fs::exists(exe)) << exe;
    const fs::path root = fs::temp_directory_path() / ("kt42r-win-" + std::to_string(std::random_device{}()));
    const fs::path a = root / "a", b = root / "b";
    fs::create_directories(root);

    void* first = win32_test::start_program(
        quoted(exe) + " --headless --run-for 8 --workdir " + quoted(a.string()) +
            " --simulate duplicator,id=WN01,ports=4,log=3",
        root.string());
    ASSERT_NE(first, nullptr);
    ASSERT_TRUE(wait_for(a / "DATABASE", std::chrono::seconds(30)));

    void* second = win32_test::start_program(
        quoted(exe) + " --headless --run-for 2 --workdir " + quoted(b.string()), root.string());
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(win32_test::wait_program(second, 30000), 1);
    // The refused start leaves its banner in the day's program log and
    // nothing else.
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(b))
        left.push_back(entry.path().filename().string());
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0].rfind("Tarnwick-RIDivo-KT42R-", 0), 0u) << left[0];

    ASSERT_EQ(win32_test::wait_program(first, 60000), 0);
    std::error_code ec;
    auto size = fs::file_size(a / "DATABASE" / "WN01.KT42R.LOGDATA", ec);
    ASSERT_FALSE(ec) << "no log data file";
    EXPECT_EQ(size, 512u + 3u * 256u);

    void* real = win32_test::start_program(
        quoted(exe) + " --headless --run-for 1 --workdir " + quoted(b.string()), root.string());
    ASSERT_NE(real, nullptr);
    EXPECT_EQ(win32_test::wait_program(real, 30000), 0);
    EXPECT_TRUE(fs::exists(b / "DATABASE"));

    fs::remove_all(root, ec);
}

#ifdef KT42R_MONITOR_WINDOW
// The monitor with its window: a second start in the session, from any
// folder, is refused with exit 1 and brings the first one's window back
// from the taskbar; the first goes on and ends normally.
TEST(MonitorProgram, SecondStartBringsTheWindowForward)
{
    const std::string exe = monitor_program();
    const fs::path root = fs::temp_directory_path() / ("kt42r-win-" + std::to_string(std::random_device{}()));
    const fs::path a = root / "a", b = root / "b";
    fs::create_directories(root);

    void* first = win32_test::start_program(
        quoted(exe) + " --run-for 25 --workdir " + quoted(a.string()) +
            " --simulate eraser,id=WW01,ports=4,log=2",
        root.string());
    ASSERT_NE(first, nullptr);
    void* window = win32_test::top_window_of(first, 30000);
    ASSERT_NE(window, nullptr) << "the monitor shows no window";
    ASSERT_TRUE(wait_for(a / "DATABASE", std::chrono::seconds(30)));
    win32_test::minimise(window);
    ASSERT_TRUE(win32_test::is_iconic(window));

    void* second = win32_test::start_program(quoted(exe) + " --workdir " + quoted(b.string()), root.string());
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(win32_test::wait_program(second, 30000), 1);
    bool restored = false;
    for (int i = 0; i < 100 && !restored; ++i) {
        restored = !win32_test::is_iconic(window) && win32_test::is_visible(window);
        if (!restored)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_TRUE(restored) << "the first window stayed minimised";

    EXPECT_EQ(win32_test::wait_program(first, 60000), 0);
    std::error_code ec;
    EXPECT_EQ(fs::file_size(a / "DATABASE" / "WW01.KT42R.LOGDATA", ec), 512u + 2u * 256u);
    fs::remove_all(root, ec);
}
#endif

}  // namespace
}  // namespace kt42r
