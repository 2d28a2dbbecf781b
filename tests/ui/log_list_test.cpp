// The record list: rows come from the page model's lines as they are
// shown; the whole of a line can be scrolled into view; a list that shows
// its end keeps showing it as records arrive.
#include "ui/log_list.h"

#include "util/text.h"

#include <QScrollBar>
#include <QTest>

#include <string>
#include <vector>

namespace kt42r {
namespace {

struct Lines final : LogLineList {
    std::vector<std::string> text;
    mutable std::size_t asked = 0;
    std::size_t line_count() const override { return text.size(); }
    std::string line(std::size_t index) const override
    {
        ++asked;
        return text.at(index);
    }
};

bool shown(ui::LogListView& view, int row)
{
    return view.viewport()->rect().intersects(view.visualRect(view.list_model()->index(row)));
}

}  // namespace

class LogListTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void rowsAreMadeWhenShown()
    {
        Lines lines;
        for (int i = 0; i < 100000; ++i)
            lines.text.push_back("0" + std::to_string(i) + " 2024-03-01 08:00:00  002  COPY");
        lines.text.back() += std::string(150, 'W');  // the widest line is the last
        ui::LogListView view;
        view.resize(400, 300);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        view.lines_added(lines, 0);
        QCoreApplication::processEvents();

        QCOMPARE(view.list_model()->rowCount(), 100000);
        // Far fewer lines made than listed: those measured and those shown.
        QVERIFY(lines.asked < 2000);
        QCOMPARE(view.list_model()->line_text(99999), QString::fromStdString(lines.text.back()));
        // The end is shown, and the widest line fits the scroll range.
        QVERIFY(shown(view, 99999));
        const int widest = view.fontMetrics().horizontalAdvance(QString::fromStdString(lines.text.back()));
        QVERIFY(view.horizontalScrollBar()->maximum() + view.viewport()->width() >= widest);

        // A new record at the end stays in view.
        lines.text.push_back("new record");
        view.lines_added(lines, 100000);
        QCoreApplication::processEvents();
        QCOMPARE(view.list_model()->rowCount(), 100001);
        QVERIFY(shown(view, 100000));

        view.clear_lines();
        QCOMPARE(view.list_model()->rowCount(), 0);
    }

    // Made smaller while it showed its end (a splitter dragged), the list
    // still follows new records; scrolled away by the user, it stays put.
    void followsTheEndAfterItsAreaShrinks()
    {
        Lines lines;
        for (int i = 0; i < 20; ++i)
            lines.text.push_back("record " + std::to_string(i));
        ui::LogListView view;
        view.resize(400, 800);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        view.lines_added(lines, 0);
        QCoreApplication::processEvents();
        QVERIFY(shown(view, 0) && shown(view, 19));

        const int row = view.visualRect(view.list_model()->index(0)).height();
        view.resize(400, 4 * row + view.horizontalScrollBar()->height() + 2 * view.frameWidth());
        QCoreApplication::processEvents();
        for (int i = 20; i < 28; ++i)
            lines.text.push_back("record " + std::to_string(i));
        view.lines_added(lines, 20);
        QCoreApplication::processEvents();
        QVERIFY(shown(view, 27));
        QVERIFY(!shown(view, 0));

        view.verticalScrollBar()->setValue(0);
        QCoreApplication::processEvents();
        lines.text.push_back("record 28");
        view.lines_added(lines, 28);
        QCoreApplication::processEvents();
        QVERIFY(shown(view, 0));
        QVERIFY(!shown(view, 28));
    }

    // A record line is made of fixed-width fields: whatever the job name,
    // the result, "Spent", capacity and model start at the same place.
    void fieldsLineUpWhateverTheJobName()
    {
        struct Row {
            const char* job;
            const char* result;
            const char* capacity;
            const char* model;
        };
        const Row rows[] = {{"COPY", "PASS", "224GB", "WDC WD2500"},
                            {"COPY+COMPARE(V)", "FAIL", "1863GB", "ST2000DM001"},
                            {"GET ID", "PASS", "0MB", "iiiiiiii"},
                            {"MMMMMMMMMMMMMMM", "FAIL", "999GB", "MMMMMMMMMM"}};
        Lines lines;
        for (const Row& r : rows)
            lines.text.push_back(strprintf("0000001 2024-03-01 08:00:00  001  %-16s%s Spent 00837 "
                                           "seconds  %-10s %-30s SF54     S3A359292",
                                           r.job, r.result, r.capacity, r.model));
        ui::LogListView view;
        view.lines_added(lines, 0);
        const QFontMetrics metrics(view.font());
        const QString first = QString::fromStdString(lines.text[0]);
        for (const char* field : {"PASS", "Spent", "224GB", "WDC", "SF54"}) {
            const qsizetype at = first.indexOf(QLatin1String(field));
            const int x = metrics.horizontalAdvance(first.left(at));
            for (const std::string& line : lines.text)
                QCOMPARE(metrics.horizontalAdvance(QString::fromStdString(line).left(at)), x);
        }
    }
};

}  // namespace kt42r

QTEST_MAIN(kt42r::LogListTest)
#include "log_list_test.moc"
