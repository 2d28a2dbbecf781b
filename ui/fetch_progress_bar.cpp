/*
 * Shows one fetch's progress as a row of a text label, a fixed-width bar counting in thousandths
 * and a time-left label, hidden until show_progress is given a progress that is shown.
 */
#include "ui/fetch_progress_bar.h"

#include "ui/qt_text.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>

namespace kt42r::ui {

namespace {

// The bar counts in thousandths: record counts may pass an int's range.
constexpr int BAR_STEPS = 1000;
constexpr int BAR_WIDTH = 200;

}  // namespace

FetchProgressBar::FetchProgressBar(QWidget* parent)
    : QWidget(parent), text_(new QLabel(this)), bar_(new QProgressBar(this)),
      time_left_(new QLabel(this))
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(text_);
    bar_->setRange(0, BAR_STEPS);
    bar_->setTextVisible(false);
    bar_->setFixedWidth(BAR_WIDTH);
    row->addWidget(bar_);
    row->addWidget(time_left_);
    row->addStretch(1);
    hide();
}

void FetchProgressBar::show_progress(const FetchProgress& progress)
{
    setVisible(progress.shown);
    if (!progress.shown)
        return;
    text_->setText(qs(fetch_progress_text(progress)));
    const std::uint64_t total = progress.total ? progress.total : 1;
    // With 1,234 of 20,000 done: 1234 * 1000 / 20000 = 61 steps; a zero total is taken as 1, so
    // the division never divides by zero.
    bar_->setValue(static_cast<int>(progress.done * BAR_STEPS / total));
    time_left_->setText(qs(fetch_time_left_text(progress)));
}

}  // namespace kt42r::ui
