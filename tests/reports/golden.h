// Golden files of the report tests: tests/data/reports/<name>, compared
// byte for byte. With KT42R_UPDATE_GOLDEN=1 in the environment the files
// are written instead (review every changed byte before committing them).
#pragma once

#include <string>
#include <string_view>

namespace kt42r::golden {

std::string path(std::string_view name);

// Compares actual with the golden file; a gtest failure names the first
// differing byte.
void expect_matches(std::string_view name, const std::string& actual);

}  // namespace kt42r::golden
