// What the per-system file layers share with file_io.cpp. Not for use
// outside util/.
#pragma once

#include "util/file_io.h"

#include <cstddef>

namespace kt42r::file_io_detail {

// How many of size bytes the next write may put on the disk: all of them
// unless a test has limited the room (limit_file_writes). 0 for a size
// above 0 means the room is used up; errno then holds the error to report.
std::size_t write_allowance(std::size_t size);

// Stores the kind of the current errno in why, when given.
void note_problem(FileProblem* why);

}  // namespace kt42r::file_io_detail
