// Hands the native messages of the application's windows to a handler
// before Qt handles them. On Windows these are MSG pointers (event type
// "windows_generic_MSG"); the handler looks at them and never consumes
// them, so Qt's own handling of every message goes on unchanged. Other
// platforms' native events are not passed on.
#pragma once

#include <QAbstractNativeEventFilter>

#include <functional>

namespace kt42r::ui {

class NativeMessageFilter final : public QAbstractNativeEventFilter {
public:
    using Handler = std::function<void(const void* msg)>;
    explicit NativeMessageFilter(Handler handler) : handler_(std::move(handler)) {}

    bool nativeEventFilter(const QByteArray& event_type, void* message, qintptr* result) override;

private:
    Handler handler_;
};

}  // namespace kt42r::ui
