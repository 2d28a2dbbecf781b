// kt42r-report: the log data window's saves from the command line. It reads
// a known machine from the working directory's database and its log data
// file, and writes the same bytes the window's Save as Text / CSV / XML /
// PDF writes for the same date range.
//
// Exit codes: 0 written; 1 the window would have shown a message (printed
// to standard error; no output file is written) or the database cannot be
// read; 2 bad arguments or a machine the database does not know.
#include "logstore/log_data_file.h"
#include "logstore/log_database.h"
#include "logstore/vocabulary.h"
#include "reports/logdata_window.h"
#include "util/clock.h"
#include "util/file_io.h"
#include "util/flags.h"

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>

using namespace kt42r;

namespace {

const char* const kUsage =
    "usage: kt42r-report [--workdir DIR] --machine ID --from YYYY-MM-DD --to YYYY-MM-DD\n"
    "                    --format text|csv|xml|pdf --output FILE [--customer CODE]\n"
    "                    [--now \"YYYY-MM-DD HH:MM:SS\"]\n";

struct Options {
    std::string workdir;
    std::string machine;
    std::string from, to;
    std::string format;
    std::string output;
    std::string customer = "00001";
    std::string now;
};

int usage_error(const std::string& message)
{
    std::fprintf(stderr, "kt42r-report: %s\n%s", message.c_str(), kUsage);
    return 2;
}

std::optional<LocalTime> parse_now(const std::string& text)
{
    LocalTime t;
    char tail = 0;
    if (text.size() != 19 ||
        std::sscanf(text.c_str(), "%4d-%2d-%2d %2d:%2d:%2d%c", &t.year, &t.month, &t.day, &t.hour,
                    &t.minute, &t.second, &tail) != 6 ||
        !valid_day(t.year, t.month, t.day) || t.hour > 23 || t.minute > 59 || t.second > 59 ||
        t.hour < 0 || t.minute < 0 || t.second < 0)
        return std::nullopt;
    return t;
}

bool parse_options(int argc, char** argv, Options& o, std::string& error)
{
    const ValueFlag flags[] = {{"--workdir", &o.workdir}, {"--machine", &o.machine},
                               {"--from", &o.from},       {"--to", &o.to},
                               {"--format", &o.format},   {"--output", &o.output},
                               {"--customer", &o.customer}, {"--now", &o.now}};
    if (!parse_flags(argc, argv, flags, {}, error))
        return false;
    for (const auto* required : {&o.machine, &o.from, &o.to, &o.format, &o.output})
        if (required->empty()) {
            error = "--machine, --from, --to, --format and --output are required";
            return false;
        }
    if (o.format != "text" && o.format != "csv" && o.format != "xml" && o.format != "pdf") {
        error = "--format must be text, csv, xml or pdf";
        return false;
    }
    return true;
}

// The save dialog always answers with one path.
struct FixedPath : SaveFileDialog {
    std::string path;
    bool execute(const SaveDialogRequest&, std::string& chosen) override
    {
        chosen = path;
        return true;
    }
};

bool find_machine(const LogDatabase& db, const std::string& id, MachineInfo& info)
{
    for (int i = 0; i < db.slot_count(); ++i) {
        if (db.slot_used(i) && db.slot_record(i).machine_id() == id) {
            info = db.slot_record(i);
            return true;
        }
    }
    return false;
}

}  // namespace

int main(int argc, char** argv)
{
    Options o;
    std::string error;
    if (!parse_options(argc, argv, o, error))
        return usage_error(error);
    const std::optional<DayDate> from = parse_day(o.from);
    const std::optional<DayDate> to = parse_day(o.to);
    if (!from || !to)
        return usage_error("dates are written YYYY-MM-DD");
    std::optional<LocalTime> now;
    if (!o.now.empty() && !(now = parse_now(o.now)))
        return usage_error("--now is written \"YYYY-MM-DD HH:MM:SS\"");

    // The output is named from where the tool was started, the database
    // from the working directory.
    std::error_code ec;
    const std::filesystem::path output = std::filesystem::absolute(o.output, ec);
    if (ec)
        return usage_error("bad --output path");
    if (!o.workdir.empty())
        std::filesystem::current_path(o.workdir, ec);
    if (ec) {
        std::fprintf(stderr, "kt42r-report: cannot change into %s\n", o.workdir.c_str());
        return 2;
    }

    const std::string db_path = join_path(LOG_DATABASE_DIR, LOG_DATABASE_FILE_NAME);
    LogDatabase db;
    if (int code = db.open_database(db_path); code != 0) {
        std::fprintf(stderr, "kt42r-report: %s: %s\n", db_path.c_str(),
                     database_error_text(code).c_str());
        return 1;
    }
    MachineInfo info;
    if (!find_machine(db, o.machine, info)) {
        std::fprintf(stderr, "kt42r-report: unknown machine \"%s\": it is not in %s\n",
                     o.machine.c_str(), db_path.c_str());
        return 2;
    }

    select_erase_names(o.customer);
    ManualClock fixed_clock;
    if (now)
        fixed_clock.set_local_time(now->year, now->month, now->day, now->hour, now->minute,
                                   now->second);
    // Message boxes become lines on standard error; the tool then fails.
    StderrPrompt prompt(StderrPrompt::Line::TextOnly);
    FixedPath dialog;
    // Written next to the output and renamed over it only when complete.
    dialog.path = output.string() + ".kt42r-report.tmp";
    LogDataWindow window(info, "Log Report", logdata_file_path(LOG_DATABASE_DIR, info.machine_id()),
                         "", LogDataWindowHost{prompt, dialog, now ? static_cast<Clock&>(fixed_clock) : system_clock(),
                                               o.customer, "."});
    window.set_start_date(*from);
    window.set_end_date(*to);

    if (o.format == "text") {
        window.Button_generateReportClick();
        if (prompt.shown() == 0)
            window.SaveToTextFile1Click();
    } else if (o.format == "csv") {
        window.SaveToCSVFile1Click();
    } else if (o.format == "xml") {
        window.SaveToXMLFile1Click();
    } else {
        window.SaveasPDF1Click();
    }

    if (prompt.shown() == 0 && file_exists(dialog.path) &&
        std::rename(dialog.path.c_str(), output.string().c_str()) == 0)
        return 0;
    std::remove(dialog.path.c_str());
    if (prompt.shown() == 0)
        std::fprintf(stderr, "kt42r-report: cannot write %s\n", output.string().c_str());
    return 1;
}
