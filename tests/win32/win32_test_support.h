// Small window and process helpers for the tests of this folder's code, so
// that the tests need no Windows header. Windows are HWNDs as void*.
#pragma once

#include "platform/hotplug.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace kt42r::win32_test {

// A top-level window of the given class (registered with the default
// window procedure when it is new) and text; shown when visible.
void* create_window(const std::string& window_class, const std::string& text, bool visible);
void destroy_window(void* window);
void minimise(void* window);
bool is_iconic(void* window);
bool is_visible(void* window);
std::string window_text(void* window);

// WM_DEVICECHANGE and the two event codes, as the system defines them.
unsigned device_change_message();
std::uintptr_t arrival_code();
std::uintptr_t removal_code();

// Sends WM_DEVICECHANGE with code and the block at data to window, as the
// system does; returns the window procedure's result.
std::intptr_t send_device_change(void* window, std::uintptr_t code, const void* data);

// The broadcast block (DEV_BROADCAST_DEVICEINTERFACE_W) the system sends
// with the arrival or removal of the HID interface at path.
std::vector<std::uint8_t> hid_interface_block(const std::string& path);

// hid_device_change on a MSG built from the three values, as a native
// event filter hands the message over.
bool device_change_as_msg(unsigned message, std::uintptr_t wparam, std::intptr_t lparam,
                          HotplugEvent& event);

// A message-only window that hands every message it receives, as a MSG, to
// on_message before the default handling, as the toolkit's window
// procedure hands messages to its native event filters. on_message must
// outlive the window.
using MessageHandler = std::function<void(const void* msg)>;
void* create_filtering_window(MessageHandler* on_message);

// Starts a program with the command line (the program's path first, quoted
// where needed) and the given current folder; a process handle, or null.
void* start_program(const std::string& command_line, const std::string& folder);
// The first visible top-level window of the process, waiting up to
// timeout_ms for it to appear; null when none did.
void* top_window_of(void* process, unsigned timeout_ms);
// Waits up to timeout_ms for it to end and closes the handle; its exit
// code, or -1 when it did not end in time (it is then killed).
int wait_program(void* process, unsigned timeout_ms);

}  // namespace kt42r::win32_test
