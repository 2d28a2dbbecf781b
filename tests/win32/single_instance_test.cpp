// The single-instance rule with real mutexes and windows. Both "instances"
// live in this process: a named mutex opens from its own creator too.
#include "platform/desktop_win32/single_instance_win32.h"
#include "tests/win32/win32_test_support.h"

#include <gtest/gtest.h>

#include <random>

namespace kt42r {
namespace {

// Mutex names and window searches reach across processes: each test has a
// title of its own, as tests may run side by side.
std::string unique_title(const char* tag)
{
    return std::string("KT42R-test-") + tag + "-" + std::to_string(std::random_device{}());
}

TEST(SingleInstance, SecondStartIsRefusedWhileTheFirstRuns)
{
    const std::string title = unique_title("refuse");
    {
        SingleInstanceMutex first(title);
        EXPECT_TRUE(first.claimed());
        SingleInstanceMutex second(title);
        EXPECT_FALSE(second.claimed());
        SingleInstanceMutex other(title + "-other");
        EXPECT_TRUE(other.claimed());
    }
    SingleInstanceMutex after(title);
    EXPECT_TRUE(after.claimed());
}

// The second start blanks its own application window first, so the search
// finds the first instance's window and restores it from the task bar.
TEST(SingleInstance, SecondStartRestoresTheFirstWindowNotItsOwn)
{
    const std::string title = unique_title("restore");
    SingleInstanceMutex first(title);
    void* first_window = win32_test::create_window(APPLICATION_WINDOW_CLASS, title, true);
    ASSERT_NE(first_window, nullptr);
    win32_test::minimise(first_window);
    ASSERT_TRUE(win32_test::is_iconic(first_window));
    void* own_window = win32_test::create_window(APPLICATION_WINDOW_CLASS, title, false);
    ASSERT_NE(own_window, nullptr);

    SingleInstanceMutex second(title, own_window);
    EXPECT_FALSE(second.claimed());
    EXPECT_EQ(win32_test::window_text(own_window), "");
    EXPECT_FALSE(win32_test::is_iconic(first_window));
    win32_test::destroy_window(own_window);
    win32_test::destroy_window(first_window);
}

// The program's application window is what the second start finds: it asks
// the program to raise its main window and stays hidden itself.
TEST(SingleInstance, ApplicationWindowAsksToRaiseAndStaysHidden)
{
    const std::string title = unique_title("raise");
    int raised = 0;
    ApplicationWindow app(title, [&] { ++raised; });
    ASSERT_NE(app.handle(), nullptr);
    SingleInstanceMutex first(title);
    EXPECT_TRUE(first.claimed());
    EXPECT_EQ(raised, 0);

    SingleInstanceMutex second(title);
    EXPECT_FALSE(second.claimed());
    EXPECT_GE(raised, 1);
    EXPECT_FALSE(win32_test::is_visible(app.handle()));
}

}  // namespace
}  // namespace kt42r
