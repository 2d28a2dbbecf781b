#include "ui/log_list.h"

#include "ui/qt_text.h"

#include <QApplication>
#include <QClipboard>
#include <QFontDatabase>
#include <QKeyEvent>
#include <QScrollBar>

#include <algorithm>
#include <climits>

namespace kt42r::ui {

namespace {

// Lines measured for the row width when lines are added: the first and the
// last of them (a big log's lines differ only in their texts' lengths).
constexpr std::size_t MEASURED_LINES = 200;

}  // namespace

void LogListModel::clear()
{
    beginResetModel();
    lines_ = nullptr;
    rows_ = 0;
    endResetModel();
}

void LogListModel::lines_added(const LogLineList& lines, std::size_t first)
{
    lines_ = &lines;
    const int count = static_cast<int>(std::min<std::size_t>(lines.line_count(), INT_MAX));
    if (count <= rows_)
        return;
    // first is where the model's new lines start; rows already shown stay.
    (void)first;
    beginInsertRows({}, rows_, count - 1);
    rows_ = count;
    endInsertRows();
}

QString LogListModel::line_text(int row) const
{
    if (!lines_ || row < 0 || row >= rows_)
        return {};
    return qs(lines_->line(static_cast<std::size_t>(row)));
}

void LogListModel::set_row_size(QSize size)
{
    row_size_ = size;
    if (rows_ > 0)
        Q_EMIT dataChanged(index(0), index(0), {Qt::SizeHintRole});
}

int LogListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : rows_;
}

QVariant LogListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid())
        return {};
    if (role == Qt::DisplayRole)
        return line_text(index.row());
    if (role == Qt::SizeHintRole && row_size_.isValid())
        return row_size_;
    return {};
}

LogListView::LogListView(QWidget* parent) : QListView(parent), model_(new LogListModel(this))
{
    setModel(model_);
    // A record line is made of fixed-width fields: in a fixed-width font
    // they stand in columns whatever the job name or drive model.
    setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    setUniformItemSizes(true);
    setWordWrap(false);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    // Whether the end is followed is judged from the rows in view whenever
    // the list scrolls; an area made smaller or larger keeps the end in
    // view while it is followed (its scroll value would stay put).
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { follow_end_ = shows_last_row(); });
    connect(verticalScrollBar(), &QScrollBar::rangeChanged, this, [this] {
        if (follow_end_)
            scrollToBottom();
    });
}

bool LogListView::shows_last_row() const
{
    const int rows = model_->rowCount();
    return rows == 0 || viewport()->rect().intersects(visualRect(model_->index(rows - 1)));
}

void LogListView::clear_lines()
{
    model_->clear();
    follow_end_ = true;
}

void LogListView::lines_added(const LogLineList& lines, std::size_t first)
{
    // A list that shows its end keeps showing it, as a text box does when
    // lines are appended.
    const bool at_end = follow_end_;
    model_->lines_added(lines, first);
    const std::size_t count = lines.line_count();
    int width = 0;
    auto measure = [&](std::size_t from, std::size_t to) {
        for (std::size_t i = from; i < to; ++i)
            width = std::max(width, fontMetrics().horizontalAdvance(qs(lines.line(i))));
    };
    measure(first, std::min(count, first + MEASURED_LINES));
    measure(std::max(first + MEASURED_LINES, count > MEASURED_LINES ? count - MEASURED_LINES : 0), count);
    // A little more than the widest line measured; the height the item
    // painter gives a row of text.
    QSize size = model_->row_size();
    if (!size.isValid() && count > 0) {
        QStyleOptionViewItem option;
        initViewItemOption(&option);
        size = itemDelegate()->sizeHint(option, model_->index(0));
    }
    const int row_width = width + fontMetrics().averageCharWidth() * 4;
    if (count > 0 && (!model_->row_size().isValid() || row_width > size.width())) {
        model_->set_row_size(QSize(std::max(row_width, size.width()), size.height()));
        doItemsLayout();
    }
    if (at_end)
        scrollToBottom();
}

void LogListView::keyPressEvent(QKeyEvent* event)
{
    if (event != QKeySequence::Copy) {
        QListView::keyPressEvent(event);
        return;
    }
    QModelIndexList rows = selectionModel()->selectedRows();
    std::sort(rows.begin(), rows.end(),
              [](const QModelIndex& a, const QModelIndex& b) { return a.row() < b.row(); });
    QStringList text;
    for (const QModelIndex& row : rows)
        text << model_->line_text(row.row());
    QApplication::clipboard()->setText(text.join(QLatin1Char('\n')));
}

}  // namespace kt42r::ui
