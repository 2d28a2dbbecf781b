// One running monitor per desktop session on Windows. A named mutex carries
// the application title ("KT42R"). A second start finds it, clears the text
// of its own application window so that the search cannot find itself,
// looks for the first instance's application window (class "TApplication",
// text = the title), restores it when it is minimised or else brings it to
// the top, makes it the foreground window, and is refused.
// Handles are void* so that the header leaves the Windows types out.
#pragma once

#include <functional>
#include <string>

namespace kt42r {

inline constexpr const char* APPLICATION_WINDOW_CLASS = "TApplication";

class SingleInstanceMutex {
public:
    // Applies the rule. own_window is this instance's application window
    // (an HWND) or null when it has none yet.
    explicit SingleInstanceMutex(const std::string& title, void* own_window = nullptr);
    // Closes the mutex; the next start is then the first again.
    ~SingleInstanceMutex();
    SingleInstanceMutex(const SingleInstanceMutex&) = delete;
    SingleInstanceMutex& operator=(const SingleInstanceMutex&) = delete;

    // True when this process holds the mutex; false when another instance
    // runs (its window has then been brought forward), and when the mutex
    // can be neither opened nor created (the name is held by an instance
    // this user may not open).
    bool claimed() const { return mutex_ != nullptr; }

private:
    void* mutex_ = nullptr;
};

// The window a second start looks for: a hidden top-level window of class
// "TApplication" with the title as text, made by the GUI at start, since
// the toolkit's own windows have other class names. It never shows itself;
// when a second start restores it or brings it to the top, on_raise runs on
// this window's thread so that the GUI restores and raises its main window.
class ApplicationWindow {
public:
    ApplicationWindow(const std::string& title, std::function<void()> on_raise);
    ~ApplicationWindow();
    ApplicationWindow(const ApplicationWindow&) = delete;
    ApplicationWindow& operator=(const ApplicationWindow&) = delete;

    // The HWND; null when the window could not be made.
    void* handle() const { return window_; }

private:
    void* window_ = nullptr;
    std::function<void()> on_raise_;
    friend struct ApplicationWindowProc;
};

// The claim of the session's single instance, made first at start: the
// hidden application window first, then the mutex, so that a second start
// blanks its own window's text before it looks for the first one's.
class InstanceClaim {
public:
    explicit InstanceClaim(const std::string& title);
    InstanceClaim(const InstanceClaim&) = delete;
    InstanceClaim& operator=(const InstanceClaim&) = delete;

    // Another instance runs (it has been asked to come to the front): this
    // start ends here. Also true when the mutex could be neither opened nor
    // created, so that two monitors never share the machines.
    bool second_start() const { return !mutex_.claimed(); }
    // What runs when a later start asks this one to come to the front; set
    // once the main window exists. Runs on the thread that made the claim,
    // while it handles its messages.
    void set_on_raise(std::function<void()> on_raise) { on_raise_ = std::move(on_raise); }
    void* application_window() const { return window_.handle(); }

private:
    std::function<void()> on_raise_;
    ApplicationWindow window_;
    SingleInstanceMutex mutex_;
};

}  // namespace kt42r
