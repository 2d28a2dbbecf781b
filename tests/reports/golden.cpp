/*
 * Resolves golden file names under the test data directory and compares a report text with its
 * golden file byte for byte. When KT42R_UPDATE_GOLDEN starts with '1', the file is overwritten
 * with the actual text and no comparison is made. On a mismatch, the failure names the first
 * differing byte and shows up to 80 bytes of each text around it.
 */
#include "golden.h"

#include "util/file_io.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace kt42r::golden {

std::string path(std::string_view name)
{
    return std::string(KT42R_TEST_DATA) + "/reports/" + std::string(name);
}

void expect_matches(std::string_view name, const std::string& actual)
{
    const std::string file = path(name);
    // Only the first character of the variable is checked, so any value beginning with 1 turns on
    // rewriting.
    if (const char* update = std::getenv("KT42R_UPDATE_GOLDEN"); update && *update == '1') {
        std::FILE* f = std::fopen(file.c_str(), "wb");
        ASSERT_NE(f, nullptr) << file;
        std::fwrite(actual.data(), 1, actual.size(), f);
        std::fclose(f);
        return;
    }
    std::vector<std::uint8_t> bytes;
    ASSERT_TRUE(read_whole_file(file, bytes)) << "missing golden file " << file;
    const std::string expected(bytes.begin(), bytes.end());
    if (expected == actual)
        return;
    std::size_t i = 0;
    while (i < expected.size() && i < actual.size() && expected[i] == actual[i])
        ++i;
    // i stops at the first differing byte or at the end of the shorter text; the window starts 40
    // bytes before it, so i = 100 shows bytes 60 to 139, and substr clips it at the text's end.
    auto around = [i](const std::string& s) {
        std::size_t from = i < 40 ? 0 : i - 40;
        return testing::PrintToString(s.substr(from, 80));
    };
    ADD_FAILURE() << name << ": first difference at byte " << i << " (sizes " << expected.size()
                  << " expected, " << actual.size() << " actual)\n  expected: " << around(expected)
                  << "\n  actual:   " << around(actual);
}

}  // namespace kt42r::golden
