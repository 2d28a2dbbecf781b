// The machine page's record list: a list view over the page model's lines
// (LogLineList). The rows are counted, not stored; a line is made when the
// view paints its row, so a log of a million records costs no more to show
// than the rows on screen.
#pragma once

#include "page/machine_panel_view.h"

#include <QAbstractListModel>
#include <QListView>

namespace kt42r::ui {

class LogListModel final : public QAbstractListModel {
public:
    explicit LogListModel(QObject* parent = nullptr) : QAbstractListModel(parent) {}

    void clear();
    // Rows first .. lines.line_count() - 1 were added; lines must stay valid
    // until clear() (the page model keeps them).
    void lines_added(const LogLineList& lines, std::size_t first);
    QString line_text(int row) const;
    // Every row has this size (as wide as the widest line measured), so the
    // view lays out a million rows without asking each one its size.
    void set_row_size(QSize size);
    QSize row_size() const { return row_size_; }

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

private:
    const LogLineList* lines_ = nullptr;
    int rows_ = 0;
    QSize row_size_;
};

// Read-only, no wrap, both scroll bars; rows can be selected and copied as
// text (Ctrl+C), as from the text box the list used to be.
class LogListView final : public QListView {
public:
    explicit LogListView(QWidget* parent = nullptr);
    LogListModel* list_model() const { return model_; }
    void lines_added(const LogLineList& lines, std::size_t first);
    void clear_lines();

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    // Whether the last row is (partly) in view.
    bool shows_last_row() const;

    LogListModel* model_;
    // The list shows its end and keeps it in view as rows come and its
    // area changes; the user scrolling away from the end ends it.
    bool follow_end_ = true;
};

}  // namespace kt42r::ui
