// Texts that must be read whole: every caption of the machine page, the
// two dialogs and the log data window fits its control in the font the
// control really has; a port cell whose text is wider than its column
// shows it elided and whole in its tooltip; the Progress bar sits below
// the cell's text, not behind it.
#include "ui_test_util.h"

#include "report_fixture.h"
#include "ui/form_fonts.h"
#include "ui/logdata_form.h"
#include "ui/machine_page.h"
#include "ui/setting_dialogs.h"

#include <QFontInfo>
#include <QFontMetrics>
#include <QHeaderView>
#include <QHelpEvent>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QTabWidget>
#include <QTableView>
#include <QTest>
#include <QToolTip>

#include <algorithm>
#include <cmath>
#include <memory>

using namespace kt42r;
using namespace kt42r::test;
using kt42r::ui::MachinePage;

namespace {

// A machine page built as the window builds one, without a machine
// behind it: the page draws whatever set_cell gives it.
struct PageRig {
    RecordingPrompt prompt;
    ScriptedSaveDialog save;
    ScriptedModal modal;
    ManualClock clock;
    ui::TForm_nickname nickname;
    ui::TFormSetting setting{nickname, save, modal};
    ui::PageServices services{prompt, save, modal, clock, setting, nickname, "00001", "."};
    QTabWidget tabs;
    MachinePage* page = nullptr;

    explicit PageRig(bool run_actions)
    {
        page = new MachinePage(tabs, services, [] { return nullptr; });
        tabs.addTab(page, QStringLiteral("page"));
        PanelLayout layout;
        layout.run_action_buttons = run_actions;
        layout.log_area = true;
        layout.grid_rows = 17;
        layout.column_widths = {50, 120, 180, 120, 125, 290, 100, 375};
        page->create_controls(layout);
        tabs.resize(1320, 720);
        tabs.show();
    }
};

QString font_text(const QFont& font)
{
    const QFontInfo info(font);
    return QStringLiteral("%1 %2px").arg(info.family()).arg(info.pixelSize());
}

// Every visible caption of a form: a button's caption inside the room its
// style leaves within the frame; a label's text inside the label, clear of
// every other control beside it. Measured in the font each control has.
QStringList captions_that_do_not_fit(QWidget& form)
{
    QStringList bad;
    for (QPushButton* b : form.findChildren<QPushButton*>()) {
        const QRect room = ui::caption_room(*b);
        const QFontMetrics m(b->font());
        const int width = m.horizontalAdvance(b->text());
        const int height = m.tightBoundingRect(b->text()).height();
        if (width > room.width() || height > room.height())
            bad << QStringLiteral("button \"%1\" in %2: %3 x %4 in %5 x %6")
                       .arg(b->text(), font_text(b->font()))
                       .arg(width).arg(height).arg(room.width()).arg(room.height());
    }
    for (QLabel* l : form.findChildren<QLabel*>()) {
        if (l->text().isEmpty() || l->isHidden())
            continue;
        // The ink of the text where the label draws it: its line placed by
        // the label's alignment, the glyphs on that line's baseline.
        const QFontMetrics m(l->font());
        const QRect line = QStyle::alignedRect(l->layoutDirection(), l->alignment(),
                                               m.size(Qt::TextSingleLine, l->text()),
                                               l->contentsRect());
        const QRect text = m.tightBoundingRect(l->text()).translated(line.left(), line.top() + m.ascent());
        const QRect in_parent = text.translated(l->pos());
        QString problem;
        if (!l->rect().contains(text))
            problem = QStringLiteral("runs out of the label");
        for (QWidget* other : l->parentWidget()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
            if (other != l && other->isVisibleTo(&form) && other->geometry().intersects(in_parent))
                problem = QStringLiteral("is under %1").arg(other->metaObject()->className());
        if (!problem.isEmpty())
            bad << QStringLiteral("label \"%1\" in %2 %3").arg(l->text(), font_text(l->font()), problem);
    }
    return bad;
}

bool saturated(QRgb p)
{
    const int hi = std::max({qRed(p), qGreen(p), qBlue(p)});
    const int lo = std::min({qRed(p), qGreen(p), qBlue(p)});
    return hi - lo > 40;
}

bool ink(QRgb p)
{
    return qGray(p) < 128;
}

// A picture of one cell as the grid draws it, without the grid lines at
// its right and bottom.
QImage cell_picture(QTableView& grid, int row, int column)
{
    grid.viewport()->repaint();
    const QRect r = grid.visualRect(grid.model()->index(row - 1, column)).adjusted(0, 0, -2, -2);
    return grid.viewport()->grab(r).toImage().convertToFormat(QImage::Format_RGB32);
}

// The first row of a Progress bar: the first row nearly all of whose
// pixels differ from the cell's ground; the height when there is none.
int bar_top(const QImage& picture)
{
    const QRgb ground = picture.pixel(picture.width() - 1, 0);
    for (int y = 0; y < picture.height(); ++y) {
        int marked = 0;
        for (int x = 0; x < picture.width(); ++x)
            marked += picture.pixel(x, y) != ground ? 1 : 0;
        if (marked > picture.width() * 9 / 10)
            return y;
    }
    return picture.height();
}

}  // namespace

class TextFitTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void captionsFitTheirControls_data();
    void captionsFitTheirControls();
    void shrinkingKeepsACaptionThatFits();
    void gridTitlesFitTheirColumns();
    void cellTextWiderThanItsColumn_data();
    void cellTextWiderThanItsColumn();
    void progressBarBelowTheText_data();
    void progressBarBelowTheText();
};

void TextFitTest::captionsFitTheirControls_data()
{
    QTest::addColumn<QString>("form");
    QTest::newRow("machine page") << "page";
    QTest::newRow("machine page, name button only") << "page-name";
    QTest::newRow("setting dialog") << "setting";
    QTest::newRow("nickname dialog") << "nickname";
    QTest::newRow("log data window") << "log";
    QTest::newRow("log data window, SOHO") << "log-00800";
}

void TextFitTest::captionsFitTheirControls()
{
    QFETCH(QString, form);
    ManualClock clock;
    RecordingPrompt prompt;
    ScriptedSaveDialog save;
    std::unique_ptr<PageRig> rig;
    std::unique_ptr<QWidget> dialog;  // the log data window, which uses the three above
    QWidget* shown = nullptr;
    if (form.startsWith(QStringLiteral("page"))) {
        rig = std::make_unique<PageRig>(form == QStringLiteral("page"));
        // The buttons hidden at build show in other states.
        for (QPushButton* b : rig->page->findChildren<QPushButton*>())
            b->show();
        shown = rig->page;
    } else if (form == QStringLiteral("setting") || form == QStringLiteral("nickname")) {
        rig = std::make_unique<PageRig>(true);
        shown = form == QStringLiteral("setting") ? static_cast<QWidget*>(&rig->setting)
                                                  : static_cast<QWidget*>(&rig->nickname);
    } else {
        const std::string customer = form.endsWith(QStringLiteral("00800")) ? "00800" : "00001";
        dialog = std::make_unique<ui::TForm_HDD_LogData>(
            fixture::duplicator_machine(), "Log Report", "none.dat", "",
            LogDataWindowHost{prompt, save, clock, customer, "."});
        shown = dialog.get();
    }
    shown->show();
    QVERIFY(QTest::qWaitForWindowExposed(shown->window()));
    const QStringList bad = captions_that_do_not_fit(*shown);
    QVERIFY2(bad.isEmpty(), qPrintable(bad.join(QStringLiteral("; "))));
}

void TextFitTest::shrinkingKeepsACaptionThatFits()
{
    // A caption that cannot fit in the named size is drawn smaller until
    // it does; one that fits keeps its size.
    QWidget parent;
    QPushButton wide(QStringLiteral("Copy+Compare"), &parent);
    QPushButton narrow(QStringLiteral("Copy+Compare"), &parent);
    for (QPushButton* b : {&wide, &narrow}) {
        QFont font = ui::form_font("Book Antiqua");
        font.setPointSize(14);
        b->setFont(font);
    }
    wide.setGeometry(0, 0, 400, 30);
    narrow.setGeometry(0, 40, 110, 30);
    const qreal named = QFontInfo(wide.font()).pointSizeF();
    ui::fit_caption(wide);
    ui::fit_caption(narrow);
    QCOMPARE(QFontInfo(wide.font()).pointSizeF(), named);
    QVERIFY(QFontInfo(narrow.font()).pointSizeF() < named);
    QVERIFY(QFontMetrics(narrow.font()).horizontalAdvance(narrow.text()) <=
            ui::caption_room(narrow).width());
}

void TextFitTest::gridTitlesFitTheirColumns()
{
    // The title row is drawn in the grid's 14-point font, or a little
    // smaller where the system's sans face is wider: each title fits the
    // width its column has by default, with the header's margins.
    PageRig rig(true);
    QVERIFY(QTest::qWaitForWindowExposed(&rig.tabs));
    for (int c = 0; c < PAGE_GRID_COLUMNS; ++c)
        rig.page->set_cell(0, c, PORT_GRID_TITLES[static_cast<std::size_t>(c)], CellColour::Font);
    QHeaderView& header = *rig.page->port_grid()->horizontalHeader();
    QCOMPARE(QFontInfo(rig.page->port_grid()->font()).pointSize(), 14);
    QVERIFY(header.font().pointSizeF() <= 14 && header.font().pointSizeF() >= 12);
    const QFontMetrics metrics(header.font());
    const int margin = header.style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, &header);
    QStringList bad;
    for (int c = 0; c < header.count(); ++c) {
        const QString title = header.model()->headerData(c, Qt::Horizontal).toString();
        QCOMPARE(title, QString::fromLatin1(PORT_GRID_TITLES[static_cast<std::size_t>(c)]));
        const int need = metrics.horizontalAdvance(title) + 2 * margin;
        if (need > header.sectionSize(c))
            bad << QStringLiteral("%1 needs %2 of %3").arg(title).arg(need).arg(header.sectionSize(c));
    }
    QVERIFY2(bad.isEmpty(), qPrintable(bad.join(QStringLiteral("; "))));
}

void TextFitTest::cellTextWiderThanItsColumn_data()
{
    QTest::addColumn<int>("column");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("fits");
    QTest::newRow("compare pass") << 1 << "Compare,Data(00)" << false;
    QTest::newRow("secure erase") << 1 << "SECURE ERASE" << false;
    QTest::newRow("loop") << 1 << "Loop1,Data(FF)" << false;
    // A 16 TB drive's progress fits the 180-pixel column in the grid's
    // narrow face; a text longer still does not.
    QTest::newRow("16 TB done") << 2 << "100.00%(14901GB)" << true;
    QTest::newRow("longer than any drive") << 2 << "100.00%(14901GB) of 14901GB" << false;
    QTest::newRow("state") << 1 << "WRITE" << true;
    QTest::newRow("progress") << 2 << "50.00%(233GB)" << true;
}

void TextFitTest::cellTextWiderThanItsColumn()
{
    QFETCH(int, column);
    QFETCH(QString, text);
    QFETCH(bool, fits);
    PageRig rig(true);
    QVERIFY(QTest::qWaitForWindowExposed(&rig.tabs));
    QTableView& grid = *rig.page->port_grid();
    rig.page->set_cell(3, column, text.toStdString(), CellColour::Font);
    QCOMPARE(grid.horizontalHeader()->sectionSize(column), column == 1 ? 120 : 180);

    // The whole text is in the tooltip of a cell that cannot show it, and
    // only there.
    const QRect cell = grid.visualRect(grid.model()->index(2, column));
    QToolTip::hideText();
    QHelpEvent hover(QEvent::ToolTip, cell.center(), grid.viewport()->mapToGlobal(cell.center()));
    QApplication::sendEvent(grid.viewport(), &hover);
    if (fits)
        QVERIFY(!QToolTip::isVisible());
    else
        QTRY_COMPARE(QToolTip::text(), text);
    QToolTip::hideText();

    // Elided, not clipped: the text ends short of the cell's right edge,
    // with room for the ellipsis the style draws.
    const QImage picture = cell_picture(grid, 3, column);
    int last_ink = -1;
    for (int x = 0; x < picture.width(); ++x)
        for (int y = 0; y < bar_top(picture); ++y)
            if (ink(picture.pixel(x, y)))
                last_ink = x;
    QVERIFY(last_ink > 0);
    QVERIFY2(last_ink < picture.width() - 3,
             qPrintable(QStringLiteral("ink at %1 of %2").arg(last_ink).arg(picture.width())));
}

void TextFitTest::progressBarBelowTheText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("colour");  // CellColour
    QTest::addColumn<double>("percent");  // < 0: no bar
    QTest::newRow("low") << "3.10%(7GB)" << int(CellColour::Font) << 3.1;
    QTest::newRow("half") << "50.00%(120GB)" << int(CellColour::Font) << 50.0;
    QTest::newRow("done") << "100.00%(14901GB)" << int(CellColour::Font) << 100.0;
    QTest::newRow("pass") << "PASS" << int(CellColour::Pass) << -1.0;
    QTest::newRow("fail") << "FAIL" << int(CellColour::Fail) << -1.0;
}

void TextFitTest::progressBarBelowTheText()
{
    QFETCH(QString, text);
    QFETCH(int, colour);
    QFETCH(double, percent);
    PageRig rig(true);
    QVERIFY(QTest::qWaitForWindowExposed(&rig.tabs));
    rig.page->set_cell(2, 2, text.toStdString(), static_cast<CellColour>(colour));
    const QImage picture = cell_picture(*rig.page->port_grid(), 2, 2);
    const int w = picture.width();

    const int frame_top = bar_top(picture);
    if (percent < 0) {
        // No bar; PASS and FAIL keep their colours.
        QCOMPARE(frame_top, picture.height());
        const QColor expected = colour == int(CellColour::Pass) ? QColor(0, 128, 0) : QColor(255, 0, 0);
        bool found = false;
        for (int y = 0; y < picture.height(); ++y)
            for (int x = 0; x < w; ++x)
                found = found || picture.pixel(x, y) == expected.rgb();
        QVERIFY(found);
        return;
    }

    // The rows the text's ink takes: behind it only the cell's ground and
    // the text, at every percentage, so that it never reads as selected.
    int top = -1;
    int bottom = -1;
    for (int y = 0; y < frame_top; ++y)
        for (int x = 0; x < w; ++x)
            if (ink(picture.pixel(x, y))) {
                top = top < 0 ? y : top;
                bottom = y;
            }
    // Whole, too: clear of the cell's top and of the bar.
    QVERIFY2(top > 0 && bottom < frame_top - 1,
             qPrintable(QStringLiteral("text in rows %1 to %2, bar from %3").arg(top).arg(bottom).arg(frame_top)));
    for (int y = top; y <= bottom; ++y)
        for (int x = 0; x < w; ++x)
            QVERIFY2(!saturated(picture.pixel(x, y)),
                     qPrintable(QStringLiteral("colour behind the text at %1,%2").arg(x).arg(y)));

    // Below the text, a framed bar nearly as wide as the cell whatever the
    // percentage; inside it a fill as long as the percentage says.
    QVERIFY2(frame_top < picture.height(), "no bar below the text");
    const QRgb frame = picture.pixel(w / 2, frame_top);
    int left = 0;
    while (picture.pixel(left, frame_top) != frame)
        ++left;
    int right = w - 1;
    while (picture.pixel(right, frame_top) != frame)
        --right;
    int frame_bottom = frame_top;
    while (frame_bottom + 1 < picture.height() && picture.pixel(left, frame_bottom + 1) == frame)
        ++frame_bottom;
    QVERIFY2(frame_bottom >= frame_top + 3, "the bar has no inside");
    const int row = (frame_top + frame_bottom) / 2;
    int filled = 0;
    for (int x = left + 1; x < right; ++x)
        filled += saturated(picture.pixel(x, row)) ? 1 : 0;
    const double expected = (right - left - 1) * percent / 100.0;
    QVERIFY2(std::abs(filled - expected) <= 2.0,
             qPrintable(QStringLiteral("fill %1 of %2 for %3%").arg(filled).arg(right - left - 1).arg(percent)));
}

QTEST_MAIN(TextFitTest)
#include "text_fit_test.moc"
