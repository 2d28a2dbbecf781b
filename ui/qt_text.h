// Text between the core (std::string, bytes as the machine and the files
// hold them) and the widgets (QString). Local 8-bit is UTF-8 on Linux.
#pragma once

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

}  // namespace kt42r::ui
