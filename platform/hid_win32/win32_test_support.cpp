/*
 * Thin wrappers over Win32 window and message calls, so tests can make a window, minimise it, read
 * its state and text, and send it WM_DEVICECHANGE without including windows.h themselves. Window
 * handles travel as void* and codes as plain integers. device_change_as_msg packs raw message
 * parts into a MSG, so hid_device_change can be fed chosen values.
 */
#include "platform/hid_win32/win32_test_support.h"

#include "platform/hid_win32/device_notification.h"

#include <windows.h>
#include <dbt.h>

namespace kt42r::win32_test {

void* create_window(const std::string& window_class, const std::string& text, bool visible)
{
    HINSTANCE instance = GetModuleHandleA(nullptr);
    WNDCLASSA wc{};
    wc.lpfnWndProc = DefWindowProcA;
    wc.hInstance = instance;
    wc.lpszClassName = window_class.c_str();
    RegisterClassA(&wc);  // fails harmlessly when the class exists
    // A 200 by 100 overlapped window at the screen's corner; it stays hidden unless visible is
    // set, since no WS_VISIBLE style is passed.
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
    // A longer title comes back cut to 255 characters, as GetWindowTextA writes at most the buffer
    // less its terminator.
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
    // SendMessageA runs the window procedure before it returns, so the result is that procedure's
    // answer to the message.
    return SendMessageA(static_cast<HWND>(window), WM_DEVICECHANGE, code, reinterpret_cast<LPARAM>(data));
}

bool device_change_as_msg(unsigned message, std::uintptr_t wparam, std::intptr_t lparam,
                          HotplugEvent& event)
{
    // Only message, wParam and lParam are set; every other MSG field, hwnd included, stays zero.
    MSG msg{};
    msg.message = message;
    msg.wParam = wparam;
    msg.lParam = lparam;
    return hid_device_change(&msg, event);
}

}  // namespace kt42r::win32_test
