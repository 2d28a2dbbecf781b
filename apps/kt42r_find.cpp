// kt42r-find: every stored log record of every machine the station has
// seen that matches, newest first, from the search index in the working
// folder's DATABASE folder. The index is brought up to the log data files
// first (it is made anew when missing or damaged), so a record is never
// missing because the monitor was not running. With --central URL the same
// search is answered from the central database's records of every station,
// in the same formats.
//
// Exit codes: 0 matches were printed; 1 none matched; 2 bad arguments, a
// working folder that cannot be entered, or a central URL that does not
// parse or holds a password; 3 no answer: no DATABASE folder, no index
// could be had or brought up to date at all, or the central database
// cannot answer; 4 an incomplete answer: a log data file could not be read
// (standard error names it), the matches of the others were printed.
#include "station/find_central.h"
#include "index/record_index.h"
#include "intake/intake_store.h"
#include "logstore/log_database.h"
#include "model/machine_kind.h"
#include "model/record_codec.h"
#include "model/report_date.h"
#include "reports/json_export.h"
#include "reports/log_export.h"
#include "util/file_io.h"
#include "util/flags.h"
#include "util/text.h"
#include "util/program_version.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>

using namespace kt42r;
using kt42r::index::IndexMatch;
using kt42r::index::IndexQuery;

namespace {

const char* const kUsage =
    "usage: kt42r-find [--workdir DIR] [--serial TEXT] [--model TEXT] [--exact] [--machine ID]\n"
    "                  [--from YYYY-MM-DD] [--to YYYY-MM-DD] [--result PASS|FAIL|ABORT]\n"
    "                  [--job NAME] [--customer NAME] [--lot LOT] [--asset TAG]\n"
    "                  [--format table|csv|json] [--central URL]\n"
    "--serial and --model match a part of the drive's serial or model, letter case\n"
    "ignored; with --exact, the whole of it. --job is the whole job name (COPY, DoD ERASE).\n"
    "--customer, --lot and --asset find the drives the working folder's intake\n"
    "(kt42r-intake) binds to them, the whole text, letter case ignored; with\n"
    "--central, the drives any station's intake binds to them.\n"
    "--central searches the central database at URL (a libpq connection string)\n"
    "instead of the working folder's log.\n";

struct Options {
    std::string workdir;
    IntakeFilter intake;
    std::string format = "table";
    std::string central;
    IndexQuery query;
};

int usage_error(const std::string& message)
{
    std::fprintf(stderr, "kt42r-find: %s\n%s", message.c_str(), kUsage);
    return 2;
}

bool day_option(const std::string& text, int& out)
{
    const std::optional<DayDate> d = parse_day(text);
    if (d)
        out = d->year * 10000 + d->month * 100 + d->day;
    return d.has_value();
}

bool parse_options(int argc, char** argv, Options& o, std::string& error)
{
    std::string from, to;
    IndexQuery& q = o.query;
    const ValueFlag flags[] = {{"--workdir", &o.workdir}, {"--serial", &q.serial},
                               {"--model", &q.model},     {"--machine", &q.machine_id},
                               {"--from", &from},         {"--to", &to},
                               {"--result", &q.result},   {"--job", &q.job},
                               {"--format", &o.format},   {"--central", &o.central},
                               {"--customer", &o.intake.customer}, {"--lot", &o.intake.lot},
                               {"--asset", &o.intake.asset_tag}};
    const SwitchFlag switches[] = {{"--exact", &q.exact}};
    if (!parse_flags(argc, argv, flags, switches, error))
        return false;
    if ((!from.empty() && !day_option(from, q.from_day)) || (!to.empty() && !day_option(to, q.to_day))) {
        error = "dates are written YYYY-MM-DD";
        return false;
    }
    if (q.from_day && q.to_day && q.from_day > q.to_day) {
        error = "--from is after --to";
        return false;
    }
    if (!q.result.empty() && q.result != "PASS" && q.result != "FAIL" && q.result != "ABORT") {
        error = "--result must be PASS, FAIL or ABORT";
        return false;
    }
    if (o.format != "table" && o.format != "csv" && o.format != "json") {
        error = "--format must be table, csv or json";
        return false;
    }
    return true;
}

// The serials the intake binds to the filter's customer, lot and asset
// tag; false after saying why the intake cannot be read.
bool intake_serials(Options& o)
{
    if (o.intake.empty())
        return true;
    IntakeStore store;
    std::string error;
    if (!load_intake(".", store, error)) {
        std::fprintf(stderr, "kt42r-find: %s\n", error.c_str());
        return false;
    }
    o.query.serial_in = matching_serials(store, o.intake);
    return true;
}

// Indexing a big log shows how far it got, once it has taken a second.
class Progress {
public:
    void operator()(std::uint64_t done, std::uint64_t total)
    {
        const auto now = std::chrono::steady_clock::now();
        if (now - start_ < std::chrono::seconds(1) || now - last_ < std::chrono::seconds(1))
            return;
        last_ = now;
        shown_ = true;
        std::fprintf(stderr, "kt42r-find: indexing log records: %llu of %llu\n",
                     static_cast<unsigned long long>(done), static_cast<unsigned long long>(total));
    }
    bool shown() const { return shown_; }

private:
    std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
    std::chrono::steady_clock::time_point last_{};
    bool shown_ = false;
};

// A shown text as a JSON string (machine_text form: no control
// characters are left to escape).
std::string json_string(const std::string& shown)
{
    std::string out = "\"";
    for (char c : shown) {
        if (c == '"' || c == '\\')
            out += '\\';
        out += c;
    }
    return out + '"';
}

// A match as a JSON object (one line): the machine it belongs to and the
// record as the JSON export writes it, from its stored bytes. "record" is
// null when they are not at hand.
std::string json_match_object(const FoundRecord& m)
{
    const std::string record =
        m.stored.size() == LOG_RECORD_SIZE
            ? json_stored_record_text(machine_traits(m.row.kind).records, m.stored.data(), m.row.generation)
            : "null";
    return "{\"machine_id\":" + json_string(m.machine_id) + ",\"machine_name\":" +
           json_string(m.machine_name) + ",\"record\":" + record + "}";
}

// The start time, or "undated" for a record whose date cannot be read.
std::string shown_time(const index::IndexRow& r)
{
    return r.time.empty() ? "undated" : r.time;
}

const char* const kCsvHeader = "Machine ID,Machine Name,Record,Generation,Date,Port,Job,Result,Capacity,Model,Firmware,Serial";

std::string csv_line(const FoundRecord& m)
{
    const index::IndexRow& r = m.row;
    std::string line;
    for (const std::string& f :
         {m.machine_id, m.machine_name, std::to_string(static_cast<unsigned long>(r.record_no) + 1),
          std::to_string(r.generation), shown_time(r), std::to_string(r.port), r.job, r.result,
          r.capacity_text, r.model, r.firmware, r.serial})
        line += (line.empty() ? "" : ",") + csv_field(f);
    return line;
}

const char* const kTableFormat = "%-16s %-12s %8s %3s %-19s %4s %-24s %-6s %-8s %-30s %-8s %s\n";

std::string table_line(const FoundRecord& m)
{
    const index::IndexRow& r = m.row;
    return strprintf(kTableFormat, m.machine_id.c_str(), m.machine_name.c_str(),
                     std::to_string(static_cast<unsigned long>(r.record_no) + 1).c_str(),
                     std::to_string(r.generation).c_str(), shown_time(r).c_str(),
                     std::to_string(r.port).c_str(), r.job.c_str(), r.result.c_str(),
                     r.capacity_text.c_str(), r.model.c_str(), r.firmware.c_str(), r.serial.c_str());
}

// Prints the matches in one format, the heading first and the end last.
class Printer {
public:
    explicit Printer(const std::string& format) : format_(format)
    {
        if (format_ == "table")
            std::printf(kTableFormat, "MACHINE", "NAME", "RECORD", "GEN", "DATE", "PORT", "JOB", "RESULT",
                        "CAPACITY", "MODEL", "FIRMWARE", "SERIAL");
        else if (format_ == "csv")
            std::printf("%s\n", kCsvHeader);
        else
            std::fputs("[", stdout);
    }
    void operator()(const FoundRecord& m)
    {
        if (format_ == "table")
            std::fputs(table_line(m).c_str(), stdout);
        else if (format_ == "csv")
            std::printf("%s\n", csv_line(m).c_str());
        else
            std::printf("%s\n%s", matches_ ? "," : "", json_match_object(m).c_str());
        ++matches_;
    }
    // Ends the output; the number of matches printed.
    std::size_t finish()
    {
        if (format_ == "json")
            std::fputs(matches_ ? "\n]\n" : "]\n", stdout);
        return matches_;
    }

private:
    std::string format_;
    std::size_t matches_ = 0;
};

// The stored bytes of an indexed record, from the machine's log data file
// (the index has just been brought up to it); empty when the file no
// longer holds the record where it was indexed.
std::vector<std::uint8_t> stored_bytes(const IndexMatch& m)
{
    LogDataRecords one;
    std::size_t file_count = 0;
    if (read_logdata_records(logdata_file_path(LOG_DATABASE_DIR, m.machine_id), m.row.position, 1, one,
                             file_count) != DATABASE_PASS ||
        one.count != 1 || one.record_size < LOG_RECORD_SIZE)
        return {};
    return {one.record(0), one.record(0) + LOG_RECORD_SIZE};
}

void print_messages(index::RecordIndex& index)
{
    for (const std::string& m : index.take_messages())
        std::fprintf(stderr, "kt42r-find: %s\n", m.c_str());
}

int search_local(const Options& o)
{
    index::RecordIndex index;
    Progress progress;
    const bool ready = index::open_working_index(
        LOG_DATABASE_DIR, index, [&](std::uint64_t done, std::uint64_t total) { progress(done, total); });
    print_messages(index);
    if (progress.shown())
        std::fprintf(stderr, "kt42r-find: indexing done\n");
    if (!ready)
        return 3;
    Printer print(o.format);
    const bool json = o.format == "json";
    const bool searched = index.search(o.query, [&](const IndexMatch& m) {
        print({machine_text(m.machine_id), machine_text(m.machine_name), m.row,
               json ? stored_bytes(m) : std::vector<std::uint8_t>{}});
        return true;
    });
    const std::size_t matches = print.finish();
    print_messages(index);
    if (!searched)
        return 3;
    if (!index.unread_files().empty())
        return 4;
    return matches ? 0 : 1;
}

int search_central(const Options& o)
{
    std::string message;
    std::optional<Printer> print;
    // Nothing is printed when the database cannot be reached at all.
    const int code = find_central(
        o.central, o.query, o.intake, [&] { print.emplace(o.format); }, [&](const FoundRecord& m) { (*print)(m); },
        message);
    const std::size_t matches = print ? print->finish() : 0;
    if (!message.empty())
        std::fprintf(stderr, "kt42r-find: %s\n", message.c_str());
    if (code)
        return code;
    return matches ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv)
{
    if (kt42r::print_version_if_asked(argc, argv, "kt42r-find"))
        return 0;
    Options o;
    std::string error;
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (!parse_options(argc, argv, o, error))
        return usage_error(error);
    if (!o.central.empty())
        return search_central(o);
    std::error_code ec;
    if (!o.workdir.empty())
        std::filesystem::current_path(o.workdir, ec);
    if (ec) {
        std::fprintf(stderr, "kt42r-find: cannot change into %s\n", o.workdir.c_str());
        return 2;
    }
    if (!intake_serials(o))
        return 3;
    return search_local(o);
}
