// Text and colours between the core (std::string, bytes as the machine and
// the files hold them; Rgb) and the widgets (QString, QColor). Local 8-bit
// is UTF-8 on Linux.
#pragma once

#include "page/machine_panel_view.h"

#include <QColor>
#include <QString>

#include <string>

namespace kt42r::ui {

inline QString qs(const std::string& text)
{
    return QString::fromLocal8Bit(text.data(), static_cast<qsizetype>(text.size()));
}

inline std::string ss(const QString& text)
{
    return text.toLocal8Bit().toStdString();
}

inline QColor rgb(const Rgb& c)
{
    return QColor(c.r, c.g, c.b);
}

}  // namespace kt42r::ui
