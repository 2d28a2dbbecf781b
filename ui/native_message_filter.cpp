/*
 * Each Windows MSG goes to the handler, if set; false is always returned, so Qt handles it too.
 */
#include "ui/native_message_filter.h"

#include <QByteArray>

namespace kt42r::ui {

bool NativeMessageFilter::nativeEventFilter(const QByteArray& event_type, void* message, qintptr*)
{
    if (message && handler_ && event_type == "windows_generic_MSG")
        handler_(message);
    return false;
}

}  // namespace kt42r::ui
