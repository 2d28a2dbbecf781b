// kt42r-report: the log data window's saves from the command line. It reads
// a known machine from the working directory's database and its log data
// file, and writes the same bytes the window's File menu saves for the same
// date range, in any format of reports/report_formats.h. With --sign it
// also writes OUTPUT.minisig, signed with the working directory's station
// key (made on first use); certificates then carry that key's id and sign
// their QR codes with it. A report that cannot be signed is not written.
//
// The working directory's intake (kt42r-intake) names each eraser drive's
// customer, lot, asset tag, media type and destination on its certificate
// and in the JSON export; --lot LOT makes the certificates of that lot's
// drives alone, with the lot's summary page (its verification sample).
//
// With --central URL the machine and its records come from the central
// database instead (records in record number order, the machine as last
// seen); the report is the one the station's own files give.
//
// Exit codes: 0 written; 1 the window would have shown a message (printed
// to standard error; no output file is written), the report cannot be
// signed (nothing is written) or the database cannot be read; 2 bad
// arguments or a machine the database does not know.
#include "central/central_link.h"
#include "certificate/renderer.h"
#include "intake/station_intake.h"
#include "logstore/log_data_file.h"
#include "logstore/log_database.h"
#include "model/vocabulary.h"
#include "reports/logdata_window.h"
#include "signing/certificate_qr.h"
#include "signing/report_signing.h"
#include "util/clock.h"
#include "util/file_io.h"
#include "util/flags.h"
#include "util/program_version.h"

#include <cstdio>
#include <filesystem>
#include <optional>
#include <memory>
#include <random>
#include <span>
#include <string>
#include <utility>
#include <vector>

using namespace kt42r;

namespace {

// The report formats' ids: "a|b|c" with "|", "a, b or c" with ", " and " or ".
std::string format_ids(const char* separator, const char* last_separator)
{
    std::string ids;
    const std::span<const ReportFormat> formats = report_formats();
    for (std::size_t i = 0; i < formats.size(); ++i) {
        if (i > 0)
            ids += i + 1 == formats.size() ? last_separator : separator;
        ids += formats[i].id;
    }
    return ids;
}

std::string usage()
{
    return "usage: kt42r-report [--workdir DIR] --machine ID --from YYYY-MM-DD --to YYYY-MM-DD\n"
           "                    --format " + format_ids("|", "|") + " --output FILE\n"
           "                    [--customer CODE] [--now \"YYYY-MM-DD HH:MM:SS\"] [--utc-offset +HH:MM]\n"
           "                    [--sign] [--cert KEY=VALUE]...  (certificate settings, over kt42r-certificate.conf)\n"
           "                    [--central URL] [--lot LOT]  (certificates of one lot)\n"
           "       kt42r-report --version\n";
}

struct Options {
    std::string workdir;
    std::string machine;
    std::string from, to;
    std::string format;
    std::string output;
    std::string customer = "00001";
    std::string now;
    std::string utc_offset;
    bool sign = false;
    std::string central;
    std::string lot;
    std::vector<std::pair<std::string, std::string>> cert;
};

// "--cert operator=J. Doe": checked here, applied over the settings file.
bool take_cert_setting(const std::string& text, Options& o, std::string& error)
{
    const std::size_t eq = text.find('=');
    CertificateSettings scratch;
    if (eq == std::string::npos || !set_certificate_setting(scratch, text.substr(0, eq), text.substr(eq + 1), error)) {
        error = "--cert " + (eq == std::string::npos ? std::string("is written KEY=VALUE") : error);
        return false;
    }
    o.cert.emplace_back(text.substr(0, eq), text.substr(eq + 1));
    return true;
}

int usage_error(const std::string& message)
{
    std::fprintf(stderr, "kt42r-report: %s\n%s", message.c_str(), usage().c_str());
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
    const ValueFlag flags[] = {
        {"--workdir", &o.workdir}, {"--machine", &o.machine}, {"--from", &o.from}, {"--to", &o.to},
        {"--format", &o.format},   {"--output", &o.output},   {"--customer", &o.customer},
        {"--now", &o.now},         {"--utc-offset", &o.utc_offset}, {"--central", &o.central},
        {"--lot", &o.lot},
        {"--cert", nullptr, [&o](const char* text, std::string& why) { return take_cert_setting(text, o, why); }}};
    const SwitchFlag switches[] = {{"--sign", &o.sign}};
    if (!parse_flags(argc, argv, flags, switches, error))
        return false;
    for (const auto* required : {&o.machine, &o.from, &o.to, &o.format, &o.output})
        if (required->empty()) {
            error = "--machine, --from, --to, --format and --output are required";
            return false;
        }
    if (!find_report_format(o.format)) {
        error = "--format must be " + format_ids(", ", " or ");
        return false;
    }
    if (!o.lot.empty() && o.format != "certificate") {
        error = "--lot goes with --format certificate";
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

// "+HH:MM" or "-HH:MM" in minutes.
std::optional<int> parse_utc_offset(const std::string& text)
{
    int hours = 0, minutes = 0;
    char sign = 0, tail = 0;
    if (text.size() != 6 || std::sscanf(text.c_str(), "%c%2d:%2d%c", &sign, &hours, &minutes, &tail) != 3 ||
        (sign != '+' && sign != '-') || hours > 14 || minutes > 59 || hours < 0 || minutes < 0)
        return std::nullopt;
    const int total = hours * 60 + minutes;
    return sign == '-' ? -total : total;
}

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

// Writes OUTPUT.minisig for the report written at temp, which is to be
// named output; false (with a message) when it cannot be signed.
bool write_signature(const signing::StationKey& key, const std::string& temp, const std::string& output,
                     std::optional<SavedReport> saved, int offset_minutes)
{
    std::string error = "the window did not report the file it wrote";
    if (saved) {
        saved->path = output;
        const std::optional<std::string> text =
            signing::report_signature_text(key, *saved, temp, offset_minutes, error);
        if (text && write_file_atomic(output + ".minisig", text->data(), text->size()))
            return true;
        if (text)
            error = "cannot write " + output + ".minisig";
    }
    std::fprintf(stderr, "kt42r-report: Signing failed: %s\n", error.c_str());
    return false;
}

// Gives the report written at temp its name; a signed one only once its
// signature is beside that name, so that a report that says it is signed
// never stands alone.
int publish_report(const std::string& temp, const std::string& output, const signing::StationKey* key,
                   const std::optional<SavedReport>& saved, int offset_minutes)
{
    if (key && !write_signature(*key, temp, output, saved, offset_minutes)) {
        std::remove(temp.c_str());
        return 1;
    }
    // std::filesystem::rename replaces a file of that name on every
    // platform (the C library's rename does not on Windows).
    std::error_code ec;
    std::filesystem::rename(temp, output, ec);
    if (!ec)
        return 0;
    std::remove(temp.c_str());
    if (key)
        std::remove((output + ".minisig").c_str());
    std::fprintf(stderr, "kt42r-report: cannot write %s\n", output.c_str());
    return 1;
}

// The machine and its log data file from the local database.
int local_machine(const Options& o, MachineInfo& info, std::string& logdata_path)
{
    const std::string db_path = join_path(LOG_DATABASE_DIR, LOG_DATABASE_FILE_NAME);
    LogDatabase db;
    if (int code = db.open_database(db_path); code != 0) {
        std::fprintf(stderr, "kt42r-report: %s: %s\n", db_path.c_str(),
                     database_error_text(code).c_str());
        return 1;
    }
    if (!find_machine(db, o.machine, info)) {
        std::fprintf(stderr, "kt42r-report: unknown machine \"%s\": it is not in %s\n",
                     o.machine.c_str(), db_path.c_str());
        return 2;
    }
    logdata_path = logdata_file_path(LOG_DATABASE_DIR, info.machine_id());
    return 0;
}

// The machine and a copy of its records from the central database, in a
// folder of its own that the caller removes.
int central_machine(const Options& o, const std::filesystem::path& folder, MachineInfo& info,
                    std::string& logdata_path)
{
    logdata_path = logdata_file_path(folder.string(), o.machine);
    std::string message;
    const int code = central_log_copy(o.central, o.machine, logdata_path, info, message);
    if (code != 0)
        std::fprintf(stderr, "kt42r-report: %s\n", message.c_str());
    return code;
}

// A new empty folder for the central records.
std::filesystem::path scratch_folder()
{
    std::error_code ec;
    const std::filesystem::path base = std::filesystem::temp_directory_path(ec);
    std::random_device random;
    for (unsigned i = 0; i < 100; ++i) {
        const auto dir = base / ("kt42r-report-" + std::to_string(random()));
        if (std::filesystem::create_directory(dir, ec))
            return dir;
    }
    return {};
}

// The working directory's intake for the host, and the lot of --lot;
// false after saying why.
bool intake_for(const Options& o, LogDataWindowHost& host)
{
    host.intake = [](DriveIntakeLookup& lookup, std::string& error) {
        return station_intake_lookup(".", lookup, error);
    };
    if (o.lot.empty())
        return true;
    StationIntake intake;
    std::string error;
    if (!load_station_intake(".", intake, error)) {
        std::fprintf(stderr, "kt42r-report: %s\n", error.c_str());
        return false;
    }
    if (!(host.certificate_lot = certificate_lot(intake, o.lot))) {
        std::fprintf(stderr, "kt42r-report: no drive is bound to lot \"%s\" (kt42r-intake)\n", o.lot.c_str());
        return false;
    }
    return true;
}

// Runs the log data window's action for the format, as the window would,
// on the machine and its log data file; signs the report with key, if any.
int write_report(const Options& o, const MachineInfo& info, const std::string& logdata_path,
                 const DayDate& from, const DayDate& to, const std::optional<LocalTime>& now,
                 const std::optional<int>& utc_offset, const std::filesystem::path& output,
                 const std::shared_ptr<const signing::StationKey>& key)
{
    select_erase_names(o.customer);
    ManualClock fixed_clock;
    if (now)
        fixed_clock.set_local_time(now->year, now->month, now->day, now->hour, now->minute,
                                   now->second);
    // --now without --utc-offset gives a station on UTC.
    fixed_clock.set_utc_offset_minutes(utc_offset ? *utc_offset : 0);
    Clock& clock = now ? static_cast<Clock&>(fixed_clock) : system_clock();
    const int offset_minutes = clock.utc_offset_minutes();
    // Message boxes become lines on standard error; the tool then fails.
    StderrPrompt prompt(StderrPrompt::Line::TextOnly);
    FixedPath dialog;
    // Written next to the output and renamed over it only when complete.
    dialog.path = output.string() + ".kt42r-report.tmp";
    const std::unique_ptr<CertificateRenderer> certificates = make_certificate_renderer(".");
    // The signature is made once the output has its own name.
    std::optional<SavedReport> saved;
    LogDataWindowHost host{prompt, dialog, clock, o.customer, "."};
    host.program = "kt42r-report";
    host.saved = [&saved](const SavedReport& report) {
        saved = report;
        return std::string();
    };
    host.certificates = certificates.get();
    host.certificate_settings = o.cert;
    if (!intake_for(o, host))
        return 1;
    if (key)
        host.certificate_key = [&key](CertificateKey& chosen, std::string&) {
            chosen = signing::certificate_key(key);
            return true;
        };
    LogDataWindow window(info, "Log Report", logdata_path, "", host);
    window.set_start_date(from);
    window.set_end_date(to);
    const ReportFormat& format = *find_report_format(o.format);
    if (format.only_where_offered && !window.offers(format)) {
        const bool no_renderer = format.needs_renderer && !certificates;
        std::fprintf(stderr, "kt42r-report: %s\n", no_renderer ? NO_CERTIFICATES_TEXT : format.only_where_offered);
        return 1;
    }
    // A save of the report shown is made for the dates given and written
    // as it is made: nothing shows it here.
    if (format.saves_shown_report)
        window.save_unshown(format);
    else
        window.save(format);

    if (!window.undated_notice().empty())
        std::fprintf(stderr, "kt42r-report: %s\n", window.undated_notice().c_str());
    if (prompt.shown() == 0 && file_exists(dialog.path))
        return publish_report(dialog.path, output.string(), key.get(), saved, offset_minutes);
    std::remove(dialog.path.c_str());
    if (prompt.shown() == 0)
        std::fprintf(stderr, "kt42r-report: cannot write %s\n", output.string().c_str());
    return 1;
}

}  // namespace

int main(int argc, char** argv)
{
    if (kt42r::print_version_if_asked(argc, argv, "kt42r-report"))
        return 0;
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
    std::optional<int> utc_offset;
    if (!o.utc_offset.empty() && !(utc_offset = parse_utc_offset(o.utc_offset)))
        return usage_error("--utc-offset is written +HH:MM or -HH:MM");
    if (utc_offset && !now)
        return usage_error("--utc-offset goes with --now (without it the system's time and offset are used)");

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

    MachineInfo info;
    std::string logdata_path;
    std::filesystem::path scratch;
    if (!o.central.empty()) {
        scratch = scratch_folder();
        if (scratch.empty()) {
            std::fprintf(stderr, "kt42r-report: cannot make a temporary folder\n");
            return 1;
        }
    }
    int code = o.central.empty() ? local_machine(o, info, logdata_path)
                                 : central_machine(o, scratch, info, logdata_path);
    // The station key is checked before anything is written: a report that
    // cannot be signed is not made.
    std::shared_ptr<const signing::StationKey> key;
    if (code == 0 && o.sign && !(key = signing::open_station_key(".", signing::KeyMaking::WhenNone, error))) {
        std::fprintf(stderr, "kt42r-report: Signing failed: %s\n", error.c_str());
        code = 1;
    }
    if (code == 0)
        code = write_report(o, info, logdata_path, *from, *to, now, utc_offset, output, key);
    if (!scratch.empty())
        std::filesystem::remove_all(scratch, ec);
    return code;
}
