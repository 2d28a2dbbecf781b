// Opening a machine page with a big log, without widgets: the page model
// reads the log data file and lists its records. Against it, in the same
// run, what the page did before: every record formatted into a string
// when the page opened.
#include "bench/page_fixture.h"
#include "logstore/vocabulary.h"
#include "platform/prompt.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace kt42r::bench {
namespace {

const PageFixture& fixture()
{
    static const PageFixture f;
    return f;
}

// A view that only counts what it is told.
struct CountingView final : MachinePanelView {
    std::size_t lines = 0;
    void create_controls(const PanelLayout&) override {}
    void set_tab_caption(const std::string&) override {}
    void set_job_text(const std::string&) override {}
    void set_button_visible(PanelButton, bool) override {}
    void set_report_button_enabled(bool) override {}
    void set_cell(int, int, const std::string&, CellColour) override {}
    void clear_log_list() override { lines = 0; }
    void set_log_list_visible(bool) override {}
    void log_lines_added(const LogLineList& list, std::size_t) override { lines = list.line_count(); }
    void show_notice(const std::string&, bool) override {}
    void run_settings_dialog(std::string&, std::string&) override {}
    bool run_nickname_dialog(std::string&) override { return false; }
    void run_log_window(const MachineInfo&, const std::string&, const std::string&) override {}
};

struct SilentPrompt final : Prompt {
    void message_box(const std::string&, const std::string&) override {}
};

void BM_PageOpen_Model(benchmark::State& state)
{
    const PageFixture& f = fixture();
    IdleEngine engine;
    SilentPrompt prompt;
    for (auto _ : state) {
        CountingView view;
        MachinePanel panel(view, prompt);
        panel.build(f.machine(), engine, f.logdata, f.database_dir);
        // A screenful of lines, as the list shows them.
        for (std::size_t i = view.lines - 40; i < view.lines; ++i)
            benchmark::DoNotOptimize(panel.log_list().line(i));
        if (view.lines != f.settings.log)
            state.SkipWithError("the list does not hold every record");
    }
    state.counters["lines"] = static_cast<double>(f.settings.log);
}

// The way the page opened before: every line formatted and kept.
void BM_PageOpen_AllLinesFormatted(benchmark::State& state)
{
    const PageFixture& f = fixture();
    for (auto _ : state) {
        LogDataRecords records;
        read_logdata_file(f.logdata, records);
        std::vector<std::string> lines;
        for (std::size_t i = 0; i < records.count; ++i)
            lines.push_back(format_record_line(converted_duplicator_record(records.record(i))));
        benchmark::DoNotOptimize(lines.data());
    }
    state.counters["lines"] = static_cast<double>(f.settings.log);
}

BENCHMARK(BM_PageOpen_Model)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_PageOpen_AllLinesFormatted)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
}  // namespace kt42r::bench

BENCHMARK_MAIN();
