/*
 * Holds the port grid's texts and colours for a table view and paints its cells. Stored row 0 is
 * the title row, served as horizontal header data; stored row r + 1 is the view's row r, so the
 * view sees one row fewer than is stored. A change made with announce false is only marked, and
 * announce_quiet_changes later tells the view all such changes at once. The delegate draws a
 * percent bar under progress cells and shows a cell's text as a tooltip only when the cell cuts
 * it.
 */
#include "ui/port_grid.h"

#include "ui/qt_text.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QHelpEvent>
#include <QPainter>
#include <QStyle>
#include <QToolTip>

#include <algorithm>

namespace kt42r::ui {

namespace {

// Only cells of this column get the bar, and only where their text reads as a percent
// (progress_percent).
constexpr int PROGRESS_COLUMN = 2;
// The bar's strip at the foot of a 32-pixel row leaves the text the 23
// pixels a 14-point line needs.
constexpr int BAR_HEIGHT = 6;  // frame included
constexpr int BAR_SIDE = 3;    // from the cell's sides
constexpr int BAR_FOOT = 2;    // from the cell's foot
const QColor BAR_FRAME_COLOUR(80, 80, 80);
const QColor BAR_TRACK_COLOUR(232, 232, 232);
const QColor BAR_FILL_COLOUR(30, 160, 60);
const QColor FIXED_CELL_COLOUR(240, 240, 240);

}  // namespace

void PortGridModel::reset_grid(int rows)
{
    beginResetModel();
    // At least the title row is kept, so rowCount (rows_ - 1) never goes below zero; for example,
    // rows 0 gives one stored row and an empty view.
    rows_ = std::max(rows, 1);
    cells_.assign(static_cast<std::size_t>(rows_) * PAGE_GRID_COLUMNS, Cell{});
    // The reset tells the view everything, so no quiet change is left to announce.
    quiet_changes_ = false;
    endResetModel();
}

void PortGridModel::set_cell(int row, int column, const std::string& text, CellColour colour,
                             bool announce)
{
    // Cells outside the grid are ignored.
    if (row < 0 || row >= rows_ || column < 0 || column >= PAGE_GRID_COLUMNS)
        return;
    Cell& c = cells_[static_cast<std::size_t>(row) * PAGE_GRID_COLUMNS +
                     static_cast<std::size_t>(column)];
    // An unchanged cell sends no signal, so the same text set again costs no repaint.
    if (c.text == text && c.colour == colour)
        return;
    c.text = text;
    c.colour = colour;
    // The change is only marked; announce_quiet_changes, called when the page is shown, tells the
    // view later.
    if (!announce) {
        quiet_changes_ = true;
    } else if (row == 0) {
        // The title row is header data, so a change to it is a header signal.
        Q_EMIT headerDataChanged(Qt::Horizontal, column, column);
    } else {
        // Stored row r is the view's row r - 1.
        QModelIndex i = index(row - 1, column);
        Q_EMIT dataChanged(i, i, {Qt::DisplayRole, Qt::ForegroundRole});
    }
}

void PortGridModel::announce_quiet_changes()
{
    if (!quiet_changes_)
        return;
    quiet_changes_ = false;
    Q_EMIT headerDataChanged(Qt::Horizontal, 0, PAGE_GRID_COLUMNS - 1);
    // With only the title row the view has no rows, and index(-1, ...) would not be valid.
    if (rows_ > 1)
        Q_EMIT dataChanged(index(0, 0), index(rows_ - 2, PAGE_GRID_COLUMNS - 1),
                           {Qt::DisplayRole, Qt::ForegroundRole});
}

QString PortGridModel::cell_text(int row, int column) const
{
    if (row < 0 || row >= rows_ || column < 0 || column >= PAGE_GRID_COLUMNS)
        return {};
    return qs(cells_[static_cast<std::size_t>(row) * PAGE_GRID_COLUMNS +
                     static_cast<std::size_t>(column)].text);
}

CellColour PortGridModel::cell_colour(int row, int column) const
{
    if (row < 0 || row >= rows_ || column < 0 || column >= PAGE_GRID_COLUMNS)
        return CellColour::Font;
    return cells_[static_cast<std::size_t>(row) * PAGE_GRID_COLUMNS +
                  static_cast<std::size_t>(column)].colour;
}

int PortGridModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : rows_ - 1;
}

int PortGridModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : PAGE_GRID_COLUMNS;
}

QVariant PortGridModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid())
        return {};
    // The view's row r is stored row r + 1, below the title row.
    const int row = index.row() + 1;
    switch (role) {
    case Qt::DisplayRole:
        return cell_text(row, index.column());
    case Qt::ForegroundRole:
        switch (cell_colour(row, index.column())) {
        case CellColour::Pass: return rgb(PASS_RGB);
        case CellColour::Fail: return rgb(FAIL_RGB);
        // An empty value leaves the view's own text colour.
        case CellColour::Font: return {};
        }
        return {};
    case Qt::BackgroundRole:
        // Column 0 is the grid's fixed column.
        return index.column() == 0 ? QVariant(FIXED_CELL_COLOUR) : QVariant();
    case Qt::TextAlignmentRole:
        return QVariant(Qt::AlignLeft | Qt::AlignVCenter);
    default:
        return {};
    }
}

QVariant PortGridModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal)
        return {};
    if (role == Qt::DisplayRole)
        return cell_text(0, section);
    if (role == Qt::TextAlignmentRole)
        return QVariant(Qt::AlignLeft | Qt::AlignVCenter);
    return {};
}

bool PortCellDelegate::progress_percent(const QString& text, double& percent)
{
    const qsizetype sign = text.indexOf(QLatin1Char('%'));
    // No '%' (-1) or nothing before it (0) means no percent.
    if (sign <= 0)
        return false;
    bool ok = false;
    // The whole text before the sign must read as a number: "45.5 %" gives 45.5, while "done 45%"
    // gives false.
    const double value = text.left(sign).trimmed().toDouble(&ok);
    if (!ok)
        return false;
    // Values outside 0 to 100 are held to the bar's ends: 120% draws full and -5% draws empty.
    percent = std::clamp(value, 0.0, 100.0);
    return true;
}

void PortCellDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                             const QModelIndex& index) const
{
    double percent = 0;
    if (index.column() == PROGRESS_COLUMN &&
        progress_percent(index.data(Qt::DisplayRole).toString(), percent)) {
        // The text takes the cell above the bar; the bar its own strip.
        QStyleOptionViewItem above = option;
        // The text's area ends BAR_FOOT + BAR_HEIGHT pixels above the cell's foot; the bar takes
        // the next 6 pixel rows and 2 stay free below it.
        above.rect.setBottom(option.rect.bottom() - BAR_FOOT - BAR_HEIGHT);
        QStyledItemDelegate::paint(painter, above, index);
        QRect bar(option.rect.left() + BAR_SIDE, above.rect.bottom() + 1,
                  option.rect.width() - 2 * BAR_SIDE, BAR_HEIGHT);
        painter->save();
        painter->fillRect(bar, BAR_TRACK_COLOUR);
        // The fill goes inside the 1-pixel frame, its width rounded to the nearest pixel: 45.5% of
        // 100 inner pixels gives 46.
        QRect fill = bar.adjusted(1, 1, -1, -1);
        fill.setWidth(static_cast<int>(fill.width() * percent / 100.0 + 0.5));
        painter->fillRect(fill, BAR_FILL_COLOUR);
        painter->setPen(BAR_FRAME_COLOUR);
        // A 1-pixel outline is drawn one pixel past the right and bottom edges, so the rectangle
        // is shrunk by one to keep the frame on the bar.
        painter->drawRect(bar.adjusted(0, 0, -1, -1));
        painter->restore();
    } else {
        QStyledItemDelegate::paint(painter, option, index);
    }
    // The view draws one pixel of grid line right and below; one more makes
    // the grid's 2-pixel lines.
    const QColor line = option.palette.color(QPalette::Mid);
    painter->save();
    painter->setPen(line);
    painter->drawLine(option.rect.topRight(), option.rect.bottomRight());
    painter->drawLine(option.rect.bottomLeft(), option.rect.bottomRight());
    painter->restore();
}

bool PortCellDelegate::text_fits(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QStyleOptionViewItem o = option;
    // initStyleOption brings in the index's text and font, which the measure below needs.
    initStyleOption(&o, index);
    const QWidget* widget = o.widget;
    // With no widget in the option, the application's style does the measuring.
    QStyle* style = widget ? widget->style() : QApplication::style();
    // The style keeps a margin each side of the text (QCommonStyle's
    // item text drawing): the text fits what is left.
    const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, widget) + 1;
    const QRect room = style->subElementRect(QStyle::SE_ItemViewItemText, &o, widget);
    return o.fontMetrics.horizontalAdvance(o.text) <= room.width() - 2 * margin;
}

bool PortCellDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view,
                                 const QStyleOptionViewItem& option, const QModelIndex& index)
{
    // Help events other than tooltips go to the base class.
    if (event->type() != QEvent::ToolTip)
        return QStyledItemDelegate::helpEvent(event, view, option, index);
    const QString text = index.data(Qt::DisplayRole).toString();
    // Empty or whole text gets no tooltip, and one still up from another cell is hidden.
    if (text.isEmpty() || text_fits(option, index)) {
        QToolTip::hideText();
        return false;
    }
    // The cell's rect is passed so that the tip goes away when the pointer leaves that cell.
    QToolTip::showText(event->globalPos(), text, view->viewport(), view->visualRect(index));
    return true;
}

}  // namespace kt42r::ui
