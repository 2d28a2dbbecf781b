#include "platform/desktop_win32/single_instance_win32.h"

#include <windows.h>

namespace kt42r {

namespace {

void bring_forward(HWND window)
{
    if (IsIconic(window))
        ShowWindow(window, SW_RESTORE);
    else
        BringWindowToTop(window);
    SetForegroundWindow(window);
}

}  // namespace

SingleInstanceMutex::SingleInstanceMutex(const std::string& title, void* own_window)
{
    HANDLE other = OpenMutexA(SYNCHRONIZE, FALSE, title.c_str());
    if (!other) {
        SetLastError(ERROR_SUCCESS);
        mutex_ = CreateMutexA(nullptr, FALSE, title.c_str());
        // Two starts at the same moment can both miss the open; the later
        // creation then gets the existing mutex and counts as the second.
        if (!mutex_ || GetLastError() != ERROR_ALREADY_EXISTS)
            return;
        other = mutex_;
        mutex_ = nullptr;
    }
    CloseHandle(other);
    if (own_window)
        SetWindowTextA(static_cast<HWND>(own_window), nullptr);
    if (HWND first = FindWindowA(APPLICATION_WINDOW_CLASS, title.c_str()))
        bring_forward(first);
}

SingleInstanceMutex::~SingleInstanceMutex()
{
    if (mutex_)
        CloseHandle(mutex_);
}

struct ApplicationWindowProc {
    static LRESULT CALLBACK call(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
    {
        auto* self = reinterpret_cast<ApplicationWindow*>(GetWindowLongPtrA(window, GWLP_USERDATA));
        if (self && message == WM_WINDOWPOSCHANGING) {
            // A restore would show the window and bringing it to the top
            // changes its z-order: both mean "raise the program".
            auto* pos = reinterpret_cast<WINDOWPOS*>(lparam);
            bool raise = (pos->flags & SWP_SHOWWINDOW) || !(pos->flags & SWP_NOZORDER);
            pos->flags &= ~static_cast<UINT>(SWP_SHOWWINDOW);
            if (raise && self->on_raise_)
                self->on_raise_();
            return 0;
        }
        return DefWindowProcA(window, message, wparam, lparam);
    }
};

ApplicationWindow::ApplicationWindow(const std::string& title, std::function<void()> on_raise)
    : on_raise_(std::move(on_raise))
{
    HINSTANCE instance = GetModuleHandleA(nullptr);
    WNDCLASSA wc{};
    wc.lpfnWndProc = DefWindowProcA;
    wc.hInstance = instance;
    wc.lpszClassName = APPLICATION_WINDOW_CLASS;
    // The class may be registered already (a second window in the same
    // process); the procedure is set per window below.
    if (!RegisterClassA(&wc) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS)
        return;
    HWND window = CreateWindowExA(WS_EX_TOOLWINDOW, APPLICATION_WINDOW_CLASS, title.c_str(), WS_POPUP,
                                  0, 0, 0, 0, nullptr, nullptr, instance, nullptr);
    if (!window)
        return;
    SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    SetWindowLongPtrA(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&ApplicationWindowProc::call));
    window_ = window;
}

ApplicationWindow::~ApplicationWindow()
{
    if (window_)
        DestroyWindow(static_cast<HWND>(window_));
}

InstanceClaim::InstanceClaim(const std::string& title)
    : window_(title,
              [this] {
                  if (on_raise_)
                      on_raise_();
              }),
      mutex_(title, window_.handle())
{
}

}  // namespace kt42r
