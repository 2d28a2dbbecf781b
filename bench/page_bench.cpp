// Opening a machine page with a big log, without widgets: the page model
// reads the log data file and lists its records. Against it, in the same
// run, what the page did before: every record formatted into a string
// when the page opened.
#include "bench/page_fixture.h"
#include "model/vocabulary.h"
#include "tests/fixtures/fakes.h"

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
struct CountingView final : test::QuietView {
    std::size_t lines = 0;
    void clear_log_list() override { lines = 0; }
    void log_lines_added(const LogLineList& list, std::size_t) override { lines = list.line_count(); }
};

void BM_PageOpen_Model(benchmark::State& state)
{
    const PageFixture& f = fixture();
    IdleEngine engine;
    test::RecordingPrompt prompt;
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
