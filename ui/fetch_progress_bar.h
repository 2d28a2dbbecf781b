// FetchProgressBar: a long log fetch in one line: "Fetching log: 1,234 of
// 20,000", a bar and the time left. A machine page has one at its foot, the
// main window's status bar one for all machines. Hidden while there is no
// such fetch.
#pragma once

#include "page/fetch_progress.h"

#include <QWidget>

class QLabel;
class QProgressBar;

namespace kt42r::ui {

class FetchProgressBar final : public QWidget {
public:
    explicit FetchProgressBar(QWidget* parent = nullptr);

    void show_progress(const FetchProgress& progress);

    QLabel* text() const { return text_; }
    QProgressBar* bar() const { return bar_; }
    QLabel* time_left() const { return time_left_; }

private:
    QLabel* text_;
    QProgressBar* bar_;
    QLabel* time_left_;
};

}  // namespace kt42r::ui
