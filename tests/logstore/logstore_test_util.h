// Shared helpers of the log store tests: the golden files, besides the
// shared whole-file helpers and folder per test.
#pragma once

#include "tests/fixtures/files.h"
#include "tests/fixtures/temp_dir_test.h"

#include <gtest/gtest.h>

#include <string>

namespace kt42r::test {

inline Bytes golden(const char* name)
{
    Bytes b = read_bytes(std::string(KT42R_TEST_DATA) + "/logstore/" + name);
    EXPECT_FALSE(b.empty()) << "missing golden file " << name;
    return b;
}

}  // namespace kt42r::test
