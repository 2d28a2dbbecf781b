/*
 * Checks the two-line window placement file: a header line, then four numbers whose line end may
 * be CR LF, LF or have a trailing space. It also checks the exact bytes a write produces, the
 * default placement for a screen size and the main window caption.
 */
#include "shell/placement.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

namespace kt42r {
namespace {

TEST(Placement, ReadWriteAndDefaults)
{
    // The process id in the name keeps runs in parallel from writing the same temporary file.
    std::string path = (std::filesystem::temp_directory_path() /
                        ("kt42r-placement-" + std::to_string(::getpid())))
                           .string();
    struct Case {
        const char* line2;
        bool ok;
        WindowPlacement p;
    };
    // A trailing space before CR LF and a bare LF both parse; three numbers or an empty second
    // line must make the read fail.
    const Case cases[] = {
        {"243 301 1039 505 \r\n", true, {243, 301, 1039, 505}},
        {"243 301 1039 505\n", true, {243, 301, 1039, 505}},
        {"10 20 300\r\n", false, {}},
        {"", false, {}},
    };
    for (const auto& c : cases) {
        std::FILE* f = std::fopen(path.c_str(), "wb");
        // A header line always comes first, so the reader has to skip it and parse only the second
        // line.
        std::fprintf(f, "KT42R Ver:1.05.2 2021-10-18 x\r\n%s", c.line2);
        std::fclose(f);
        WindowPlacement p;
        EXPECT_EQ(read_window_placement(path, p), c.ok) << c.line2;
        if (c.ok) {
            EXPECT_EQ(p.top, c.p.top);
            EXPECT_EQ(p.left, c.p.left);
            EXPECT_EQ(p.width, c.p.width);
            EXPECT_EQ(p.height, c.p.height);
        }
    }
    ASSERT_TRUE(write_window_placement(path, {1, 2, 3, 4}, "KT42R", true));
    std::FILE* f = std::fopen(path.c_str(), "rb");
    char buf[200] = {};
    std::size_t n = std::fread(buf, 1, sizeof buf - 1, f);
    std::fclose(f);
    // The SOHO flag adds "(SOHO)" to the header, and each number is written followed by one space
    // before the CR LF.
    EXPECT_EQ(std::string(buf, n), "KT42R(SOHO) Ver:1.05.2 2021-10-18 (C) 2021 Tarnwick\r\n1 2 3 4 \r\n");
    std::remove(path.c_str());

    WindowPlacement d = default_window_placement(1024, 768);
    EXPECT_EQ(d.left, 212);
    EXPECT_EQ(d.top, 209);
    // On a 500 by 300 screen the default placement is expected to fill the screen exactly.
    WindowPlacement small = default_window_placement(500, 300);
    EXPECT_EQ(small.width, 500);
    EXPECT_EQ(small.height, 300);
    EXPECT_EQ(main_window_caption("KT42R", false), "KT42R v1.05.2 2021-10-18");
    EXPECT_EQ(main_window_caption("KT42R", true), "KT42R(SOHO) v1.05.2 2021-10-18");
}

}  // namespace
}  // namespace kt42r
