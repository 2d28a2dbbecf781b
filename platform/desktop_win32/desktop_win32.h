// What the monitor program needs of Windows around its core besides the
// devices: the thread's messages handed on outside a window's message
// loop, and the program's own file. The single instance is in
// single_instance_win32.h.
#pragma once

#include <filesystem>
#include <string>

namespace kt42r {

// Hands every message waiting for this thread's windows to their window
// procedures, without waiting: a loop that is not a window's message loop
// (the headless runner) calls it so that a later start that brings the
// application window forward is not kept waiting.
void dispatch_thread_messages();

// The full path of the running program's file; empty when the system
// could not tell.
std::string program_file_path();

// The user's documents folder (the known folder, wherever it was moved);
// empty when the system could not tell.
std::filesystem::path documents_folder();

}  // namespace kt42r
