// The machine page's widgets with a big log, on the platform Qt is given
// (Xvfb in scripts/bench-page.sh, or offscreen):
// - opening the page: the model reads the log, the list view takes the
//   rows, the page is shown and painted; against it, in the same run, the
//   text box the list was before, filled with every formatted line;
// - scrolling the open list: a jump to another place of the log, or one
//   page down, each painted at once; the time of each step is what an
//   operator waits for.
#include "bench/page_fixture.h"
#include "model/vocabulary.h"
#include "ui/log_list.h"
#include "ui/machine_page.h"
#include "ui/qt_prompt.h"
#include "ui/setting_dialogs.h"
#include "util/clock.h"

#include <QApplication>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTabWidget>

#include <benchmark/benchmark.h>

#include <memory>

namespace kt42r::bench {
namespace {

const PageFixture& fixture()
{
    static const PageFixture f;
    return f;
}

// One tab control with one machine page over the big log.
struct OpenPage {
    ui::QtPrompt prompt;
    ui::QtSaveFileDialog save_dialog;
    ui::QtModalRunner modal;
    ui::TForm_nickname nickname;
    ui::TFormSetting setting{nickname, save_dialog, modal};
    ui::PageServices services{prompt, save_dialog, modal, system_clock(), setting, nickname,
                              "00001", "."};
    IdleEngine engine;
    QTabWidget tabs;
    std::unique_ptr<MachinePanel> panel;
    ui::MachinePage* page = nullptr;

    OpenPage()
    {
        tabs.resize(1280, 900);
        page = new ui::MachinePage(tabs, services, [this] { return panel.get(); });
        tabs.addTab(page, QStringLiteral("Link..."));
        tabs.show();
        panel = std::make_unique<MachinePanel>(*page, prompt);
        panel->build(fixture().machine(), engine, fixture().logdata, fixture().database_dir);
        // Shown and painted, as the operator sees it.
        tabs.repaint();
        QApplication::processEvents();
    }
    ~OpenPage() { panel.reset(); }
    ui::LogListView& list() { return *page->log_list(); }
};

void BM_PageOpen_Widgets(benchmark::State& state)
{
    fixture();
    for (auto _ : state) {
        OpenPage open;
        if (open.list().list_model()->rowCount() != static_cast<int>(fixture().settings.log))
            state.SkipWithError("the list does not hold every record");
    }
    state.counters["lines"] = static_cast<double>(fixture().settings.log);
}

// The record list as it was: a read-only text box that every line was
// appended to while hidden, shown for the last one.
void BM_PageOpen_TextBox(benchmark::State& state)
{
    const PageFixture& f = fixture();
    for (auto _ : state) {
        QPlainTextEdit box;
        box.setReadOnly(true);
        box.setLineWrapMode(QPlainTextEdit::NoWrap);
        box.resize(1280, 500);
        LogDataRecords records;
        read_logdata_file(f.logdata, records);
        for (std::size_t i = 0; i < records.count; ++i) {
            if (i + 1 == records.count)
                box.show();
            box.appendPlainText(QString::fromStdString(
                format_record_line(converted_duplicator_record(records.record(i)))));
        }
        box.repaint();
        QApplication::processEvents();
    }
    state.counters["lines"] = static_cast<double>(f.settings.log);
}

// A jump to a pseudo-random place of the log, painted at once.
void BM_Scroll_Jump(benchmark::State& state)
{
    OpenPage open;
    QScrollBar* bar = open.list().verticalScrollBar();
    std::uint32_t x = 12345;
    for (auto _ : state) {
        x = x * 1664525u + 1013904223u;
        bar->setValue(static_cast<int>(x % static_cast<std::uint32_t>(bar->maximum() + 1)));
        open.list().viewport()->repaint();
    }
}

// One page down, painted at once.
void BM_Scroll_PageDown(benchmark::State& state)
{
    OpenPage open;
    QScrollBar* bar = open.list().verticalScrollBar();
    bar->setValue(0);
    for (auto _ : state) {
        if (bar->value() >= bar->maximum())
            bar->setValue(0);
        bar->triggerAction(QAbstractSlider::SliderPageStepAdd);
        open.list().viewport()->repaint();
    }
}

BENCHMARK(BM_PageOpen_Widgets)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_PageOpen_TextBox)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_Scroll_Jump)->Unit(benchmark::kMillisecond)->Iterations(200);
BENCHMARK(BM_Scroll_PageDown)->Unit(benchmark::kMillisecond)->Iterations(200);

}  // namespace
}  // namespace kt42r::bench

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
