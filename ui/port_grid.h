// The port grid's model and cell painter. Row 0 of the page model's grid
// (the titles) is the header; rows 1..n are the ports. A cell that changes
// is announced alone, so the view repaints that cell and nothing else. A
// page that is not shown (another machine's tab is in front) takes its
// cells quietly, and announces them all at once when it comes to the front:
// ten busy machines change about a thousand cells a second, and only the
// front page's are seen. Texts are kept as the core gives them and made
// wide only when a view asks for them.
#pragma once

#include "page/machine_panel_view.h"

#include <QAbstractTableModel>
#include <QStyledItemDelegate>

#include <string>
#include <vector>

namespace kt42r::ui {

class PortGridModel final : public QAbstractTableModel {
public:
    explicit PortGridModel(QObject* parent = nullptr) : QAbstractTableModel(parent) {}

    // rows counts the title row, as the page model's grid does.
    void reset_grid(int rows);
    // announce false: the change is told later, by announce_quiet_changes.
    void set_cell(int row, int column, const std::string& text, CellColour colour,
                  bool announce = true);
    void announce_quiet_changes();
    QString cell_text(int row, int column) const;
    CellColour cell_colour(int row, int column) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    struct Cell {
        std::string text;
        CellColour colour = CellColour::Font;
    };
    std::vector<Cell> cells_;  // rows_ x PAGE_GRID_COLUMNS, row 0 the titles
    int rows_ = 0;
    bool quiet_changes_ = false;
};

// Draws a framed bar along the foot of a Progress cell ("12.34%(...)"),
// filled in proportion to the percentage, because an operator reads a bar
// across a room faster than a number. The text sits above the bar on the
// cell's own ground, unchanged, so it never reads as selected text. A text
// wider than its column is elided and shown whole in the cell's tooltip.
// Also doubles the grid lines to 2 pixels.
class PortCellDelegate final : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;

    // The percentage at the start of a Progress text; false when there is
    // none (PASS, FAIL, "erasing", empty).
    static bool progress_percent(const QString& text, double& percent);

private:
    // Whether the cell's text fits the room the style gives it.
    bool text_fits(const QStyleOptionViewItem& option, const QModelIndex& index) const;
};

}  // namespace kt42r::ui
