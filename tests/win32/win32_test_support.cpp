/*
 * Gives the tests Windows windows, device-change messages and processes behind void* handles, so
 * the tests need no Windows header. create_filtering_window stores a MessageHandler pointer in the
 * window's user data, and filtering_window_proc reads it back on every message, so the handler
 * must outlive the window. hid_interface_block builds the bytes that send_device_change or
 * device_change_as_msg carry as lParam. start_program returns a process handle that top_window_of
 * only reads and wait_program closes.
 */
#include "tests/win32/win32_test_support.h"

#include "platform/hid_win32/device_notification.h"
#include "platform/hid_win32/hid_win32.h"

#include <windows.h>
#include <dbt.h>

#include <chrono>
#include <cstring>
#include <thread>

namespace kt42r::win32_test {

void* create_window(const std::string& window_class, const std::string& text, bool visible)
{
    HINSTANCE instance = GetModuleHandleA(nullptr);
    WNDCLASSA wc{};
    wc.lpfnWndProc = DefWindowProcA;
    wc.hInstance = instance;
    wc.lpszClassName = window_class.c_str();
    RegisterClassA(&wc);  // fails harmlessly when the class exists
    // The window is 200 by 100 at the screen corner and stays hidden until ShowWindow runs.
    HWND window = CreateWindowExA(0, window_class.c_str(), text.c_str(), WS_OVERLAPPEDWINDOW, 0, 0, 200,
                                  100, nullptr, nullptr, instance, nullptr);
    if (window && visible)
        ShowWindow(window, SW_SHOWNORMAL);
    return window;
}

void destroy_window(void* window)
{
    DestroyWindow(static_cast<HWND>(window));
}

void minimise(void* window)
{
    ShowWindow(static_cast<HWND>(window), SW_MINIMIZE);
}

bool is_iconic(void* window)
{
    return IsIconic(static_cast<HWND>(window)) != FALSE;
}

bool is_visible(void* window)
{
    return IsWindowVisible(static_cast<HWND>(window)) != FALSE;
}

std::string window_text(void* window)
{
    // GetWindowTextA cuts text beyond 255 characters, and the zeroed buffer gives an empty string
    // when the window has no text or the call fails.
    char text[256] = {};
    GetWindowTextA(static_cast<HWND>(window), text, sizeof text);
    return text;
}

unsigned device_change_message()
{
    return WM_DEVICECHANGE;
}

std::uintptr_t arrival_code()
{
    return DBT_DEVICEARRIVAL;
}

std::uintptr_t removal_code()
{
    return DBT_DEVICEREMOVECOMPLETE;
}

std::intptr_t send_device_change(void* window, std::uintptr_t code, const void* data)
{
    return SendMessageA(static_cast<HWND>(window), WM_DEVICECHANGE, code, reinterpret_cast<LPARAM>(data));
}

std::vector<std::uint8_t> hid_interface_block(const std::string& path)
{
    // Layout as in DEV_BROADCAST_DEVICEINTERFACE_W: total size at byte 0, broadcast type at 4,
    // zero reserved bytes, the interface class at 12, then the name.
    std::vector<std::uint8_t> block(BROADCAST_HEADER_SIZE, 0);
    const InterfaceClass cls = hid_interface_class();
    const std::uint32_t type = BROADCAST_TYPE_DEVICE_INTERFACE;
    std::memcpy(block.data() + 4, &type, sizeof type);
    std::memcpy(block.data() + 12, cls.data(), cls.size());
    // Each char becomes a 16-bit unit with a zero high byte; "AB" adds 41 00 42 00, and the two
    // pushes after the loop add the 00 00 terminator.
    for (char c : path) {
        block.push_back(static_cast<std::uint8_t>(c));
        block.push_back(0);
    }
    block.push_back(0);
    block.push_back(0);
    // The size is written last so that it counts the whole block: header, two bytes per path
    // character, and two for the terminator.
    const auto size = static_cast<std::uint32_t>(block.size());
    std::memcpy(block.data(), &size, sizeof size);
    return block;
}

bool device_change_as_msg(unsigned message, std::uintptr_t wparam, std::intptr_t lparam,
                          HotplugEvent& event)
{
    // Only message, wParam and lParam are filled; hwnd, time and pt stay zero.
    MSG msg{};
    msg.message = message;
    msg.wParam = wparam;
    msg.lParam = lparam;
    return hid_device_change(&msg, event);
}

namespace {

LRESULT CALLBACK filtering_window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    // Messages sent while CreateWindowExA runs come before SetWindowLongPtrA stores the handler,
    // so the user data is still zero and they get only the default handling; an empty
    // std::function is skipped too.
    auto* handler = reinterpret_cast<MessageHandler*>(GetWindowLongPtrA(window, GWLP_USERDATA));
    if (handler && *handler) {
        MSG msg{};
        msg.hwnd = window;
        msg.message = message;
        msg.wParam = wparam;
        msg.lParam = lparam;
        (*handler)(&msg);
    }
    // The handler only observes, so every message still gets DefWindowProcA's result.
    return DefWindowProcA(window, message, wparam, lparam);
}

}  // namespace

void* create_filtering_window(MessageHandler* on_message)
{
    HINSTANCE instance = GetModuleHandleA(nullptr);
    WNDCLASSA wc{};
    wc.lpfnWndProc = filtering_window_proc;
    wc.hInstance = instance;
    wc.lpszClassName = "KT42RFilteringTest";
    RegisterClassA(&wc);  // fails harmlessly when the class exists
    // HWND_MESSAGE makes the window message-only: it is never shown and EnumWindows does not list
    // it, but messages can still be sent to it.
    HWND window = CreateWindowExA(0, wc.lpszClassName, "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, instance,
                                  nullptr);
    if (window)
        SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(on_message));
    return window;
}

void* start_program(const std::string& command_line, const std::string& folder)
{
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    std::string line = command_line;  // CreateProcessA may write into it
    if (!CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, folder.c_str(), &startup,
                        &info))
        return nullptr;
    // The thread handle is not needed, so the process handle is the only one left for the caller
    // to close, through wait_program.
    CloseHandle(info.hThread);
    return info.hProcess;
}

namespace {

struct WindowSearch {
    DWORD process_id;
    HWND found;
};

BOOL CALLBACK match_window(HWND window, LPARAM data)
{
    auto* search = reinterpret_cast<WindowSearch*>(data);
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    // Windows of other processes, hidden windows and owned windows are skipped, so the first
    // visible unowned window is the match.
    if (owner != search->process_id || !IsWindowVisible(window) || GetWindow(window, GW_OWNER))
        return TRUE;
    search->found = window;
    // Returning FALSE stops EnumWindows once a window is found.
    return FALSE;
}

}  // namespace

void* top_window_of(void* process, unsigned timeout_ms)
{
    // With timeout_ms 0 the loop never runs and null comes back; with 1000 EnumWindows runs about
    // ten times, 100 ms apart.
    WindowSearch search{GetProcessId(static_cast<HANDLE>(process)), nullptr};
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (!search.found && std::chrono::steady_clock::now() < until) {
        EnumWindows(match_window, reinterpret_cast<LPARAM>(&search));
        if (!search.found)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return search.found;
}

int wait_program(void* process, unsigned timeout_ms)
{
    HANDLE p = static_cast<HANDLE>(process);
    int result = -1;
    if (WaitForSingleObject(p, timeout_ms) == WAIT_OBJECT_0) {
        DWORD code = 0;
        // If the process ended but its exit code cannot be read, the result stays -1.
        if (GetExitCodeProcess(p, &code))
            result = static_cast<int>(code);
    } else {
        // The process is killed with code 255, then waited on for up to 5 s before its handle is
        // closed; the result stays -1.
        TerminateProcess(p, 255);
        WaitForSingleObject(p, 5000);
    }
    CloseHandle(p);
    return result;
}

}  // namespace kt42r::win32_test
