// kt42r-intake: the station's intake in the working folder (docs/intake.md):
// drives bound by serial to a customer, a lot, an asset tag, a media type
// and an intended destination, and each lot's verification sample.
//
//   kt42r-intake [--workdir DIR] import FILE.csv
//   kt42r-intake [--workdir DIR] list [--lot LOT] [--customer CUSTOMER]
//   kt42r-intake [--workdir DIR] set SERIAL FIELD=VALUE...
//   kt42r-intake [--workdir DIR] sample LOT
//   kt42r-intake [--workdir DIR] verify LOT SERIAL --by NAME --method TEXT
//                                --result PASS|FAIL [--when YYYY-MM-DDTHH:MM:SSZ]
//   kt42r-intake --version
//
// Exit codes: 0 done; 1 refused (a damaged store or import file, an unknown
// lot, a drive outside the sample, a verifier who is the operator, a file
// that cannot be written: one line on standard error says why, and the
// store is left as it was); 2 bad arguments.
#include "intake/csv_table.h"
#include "intake/intake_store.h"
#include "intake/lot_sample.h"
#include "intake/station_intake.h"
#include "reports/certificate.h"
#include "util/file_io.h"
#include "util/flags.h"
#include "util/program_version.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

using namespace kt42r;

namespace {

// Printed after every usage error, below the one-line reason, so it goes to standard error; --help
// is not handled here, so asking for it falls through as an unknown command or a bad flag.
const char* const kUsage =
    "usage: kt42r-intake [--workdir DIR] import FILE.csv\n"
    "       kt42r-intake [--workdir DIR] list [--lot LOT] [--customer CUSTOMER]\n"
    "       kt42r-intake [--workdir DIR] set SERIAL FIELD=VALUE...\n"
    "       kt42r-intake [--workdir DIR] sample LOT\n"
    "       kt42r-intake [--workdir DIR] verify LOT SERIAL --by NAME --method TEXT --result PASS|FAIL\n"
    "                    [--when YYYY-MM-DDTHH:MM:SSZ]\n"
    "       kt42r-intake --version\n"
    "FIELD: customer, lot, asset_tag, media (HDD, SSD, SSHD, unknown), destination.\n";

// Bad arguments: the reason and then the usage, exit code 2.
int usage_error(const std::string& message)
{
    std::fprintf(stderr, "kt42r-intake: %s\n%s", message.c_str(), kUsage);
    return 2;
}

// A refusal is one line with no usage, exit code 1; callers return it before anything is saved, so
// the store is left as it was.
int refused(const std::string& message)
{
    std::fprintf(stderr, "kt42r-intake: %s\n", message.c_str());
    return 1;
}

// The command's words before its first "--" option, and its options.
struct Command {
    // Handed to every load and save as the intake's folder; the process's current folder is never
    // changed.
    std::string folder = ".";
    std::string name;
    std::vector<std::string> words;
    int option_argc = 1;  // parse_flags' argc and argv for the options
    // Points at the argument just before the first option, which takes the argv[0] slot for
    // parse_flags; with no options option_argc is 1.
    char** option_argv = nullptr;
};

// Splits the arguments into an optional leading --workdir and its value, the command name, the
// plain words, and the options. For example, "--workdir W verify L S --by A" gives folder W, name
// verify, words L and S, and option_argc 3 over "S --by A". --workdir is only seen first and only
// with a value after it; a word after an option is left among the options. False when no command
// name is left.
bool split_command(int argc, char** argv, Command& c)
{
    int i = 1;
    if (i + 1 < argc && std::strcmp(argv[i], "--workdir") == 0) {
        c.folder = argv[i + 1];
        i += 2;
    }
    if (i >= argc)
        return false;
    c.name = argv[i++];
    while (i < argc && std::strncmp(argv[i], "--", 2) != 0)
        c.words.emplace_back(argv[i++]);
    c.option_argc = argc - i + 1;
    c.option_argv = argv + i - 1;
    return true;
}

bool load(const Command& c, IntakeStore& store)
{
    std::string error;
    if (load_intake(c.folder, store, error))
        return true;
    refused(error);
    return false;
}

int save(const Command& c, IntakeStore& store)
{
    std::string error;
    return save_intake_salted(c.folder, store, error) ? 0 : refused(error);
}

int import(const Command& c)
{
    // An option_argc of 1 means no options were given; import takes none.
    if (c.words.size() != 1 || c.option_argc != 1)
        return usage_error("import takes one file");
    IntakeStore store;
    if (!load(c, store))
        return 1;
    std::vector<std::uint8_t> bytes;
    constexpr std::size_t max_bytes = 16 * 1024 * 1024;
    // Reading one byte past the limit tells an oversize file apart: exactly 16 MiB is accepted,
    // one byte more is refused.
    if (!read_whole_file(c.words[0], bytes, max_bytes + 1) || bytes.size() > max_bytes)
        return refused(c.words[0] + ": cannot be read (or is over 16 MiB)");
    std::vector<IntakeDrive> drives;
    std::string error;
    // The whole file is parsed before the store is touched, so a bad row imports nothing.
    if (!parse_intake_drives(std::string(bytes.begin(), bytes.end()), drives, error))
        return refused(c.words[0] + ": " + error + "; nothing was imported");
    // The merge changes only the loaded copy; the store on disk changes only if the save succeeds.
    const IntakeMerge merged = merge_intake(store, std::move(drives));
    if (const int code = save(c, store); code != 0)
        return code;
    std::printf("%zu drives added, %zu replaced; the intake holds %zu\n", merged.added, merged.replaced,
                store.drives.size());
    return 0;
}

int list(const Command& c)
{
    std::string lot, customer, error;
    const ValueFlag flags[] = {{"--lot", &lot}, {"--customer", &customer}};
    // An empty error here means parse_flags was never reached because words were given.
    if (!c.words.empty() || !parse_flags(c.option_argc, c.option_argv, flags, {}, error))
        return usage_error(error.empty() ? "list takes no words" : error);
    IntakeStore store;
    if (!load(c, store))
        return 1;
    std::string out = "serial,customer,lot,asset_tag,media,destination\n";
    for (const IntakeDrive& d : store.drives) {
        // An empty filter matches every drive, so list with no options prints the whole intake.
        if ((!lot.empty() && !same_key(d.lot, lot)) || (!customer.empty() && !same_key(d.customer, customer)))
            continue;
        std::string line = csv_line({d.serial, d.customer, d.lot, d.asset_tag, media_type_name(d.media), d.destination});
        line.resize(line.size() - 2);  // standard output makes its own line ends
        out += line + "\n";
    }
    std::fputs(out.c_str(), stdout);
    return 0;
}

int set(const Command& c)
{
    if (c.words.size() < 2 || c.option_argc != 1)
        return usage_error("set takes a serial and FIELD=VALUE edits");
    std::vector<IntakeEdit> edits;
    for (std::size_t i = 1; i < c.words.size(); ++i) {
        // Splits at the first '=', so a value may itself hold '=': "destination=a=b" gives the
        // field destination and the value "a=b".
        const std::size_t eq = c.words[i].find('=');
        if (eq == std::string::npos)
            return usage_error("edits are written FIELD=VALUE");
        edits.push_back({c.words[i].substr(0, eq), c.words[i].substr(eq + 1)});
    }
    IntakeStore store;
    // The edits are all checked for form before the store is loaded; edited_intake_drive then
    // judges their fields and values.
    if (!load(c, store))
        return 1;
    IntakeDrive drive;
    std::string error;
    if (!edited_intake_drive(store, c.words[0], edits, drive, error))
        return refused(error);
    const IntakeMerge merged = merge_intake(store, {drive});
    if (const int code = save(c, store); code != 0)
        return code;
    std::printf("%s %s\n", drive.serial.c_str(), merged.added ? "added" : "changed");
    return 0;
}

// The lot's figures and its sample from the store and the station's logs.
bool lot_of(const Command& c, const std::string& lot, StationIntake& intake, LotStatus& status)
{
    std::string error;
    if (!load_station_intake(c.folder, intake, error)) {
        refused(error);
        return false;
    }
    // A store that holds drives but no salt is saved first, so the figures below come from the
    // store as saved; a failed save refuses the command.
    if (intake.store.salt.empty() && !intake.store.drives.empty()) {
        if (save(c, intake.store) != 0)
            return false;
    }
    status = lot_status(intake.store, lot, intake.outcomes);
    // No bound drive is how an unknown lot shows.
    if (status.drives == 0) {
        refused("no drive is bound to lot \"" + lot + "\"");
        return false;
    }
    return true;
}

int sample(const Command& c)
{
    if (c.words.size() != 1 || c.option_argc != 1)
        return usage_error("sample takes one lot");
    StationIntake intake;
    LotStatus status;
    if (!lot_of(c, c.words[0], intake, status))
        return 1;
    std::printf("lot %s: %zu drives, %zu PASS, %zu FAIL, %zu not erased yet\n", status.lot.c_str(), status.drives,
                status.pass, status.fail, status.not_erased);
    // "%%" prints a literal percent sign after SAMPLE_PERCENT.
    std::printf("sample: %zu of %zu PASS drives (%zu%%, at least one), seed %s\n", status.sample.size(), status.pass,
                SAMPLE_PERCENT, status.seed.c_str());
    for (const std::string& serial : status.sample)
        std::printf("%s  %s\n", serial.c_str(),
                    sample_check_text(intake.store.verification(status.lot, serial)).c_str());
    return 0;
}

// The station's operator (the certificate settings) may not check his own
// drives.
bool other_than_operator(const Command& c, const std::string& verifier)
{
    CertificateSettings settings;
    std::string error;
    // A settings file that cannot be read refuses the verification rather than letting it through
    // unchecked.
    if (!read_certificate_settings(join_path(c.folder, CERTIFICATE_SETTINGS_FILE), settings, error)) {
        refused(error);
        return false;
    }
    // The verifier is known only by the --by name, so that name with empty other fields is what
    // check_certificate_people compares against the operator.
    settings.verifier = {verifier, {}, {}};
    settings.operator_person.contact.clear();
    if (check_certificate_people(settings, error))
        return true;
    refused(error);
    return false;
}

int verify(const Command& c)
{
    SampleVerification v;
    std::string error;
    const ValueFlag flags[] = {
        {"--by", &v.verifier}, {"--method", &v.method}, {"--result", &v.result}, {"--when", &v.when}};
    // An empty error here means parse_flags was never reached because the word count was not two.
    if (c.words.size() != 2 || !parse_flags(c.option_argc, c.option_argv, flags, {}, error))
        return usage_error(error.empty() ? "verify takes a lot and a serial" : error);
    if (v.verifier.empty() || v.method.empty() || v.result.empty())
        return usage_error("--by, --method and --result are required");
    StationIntake intake;
    LotStatus status;
    if (!lot_of(c, c.words[0], intake, status))
        return 1;
    // The lot is stored as lot_status spells it, not as it was typed.
    v.lot = status.lot;
    v.serial = c.words[1];
    // Without --when the check is dated at the moment it is recorded.
    if (v.when.empty())
        v.when = check_time_now();
    // The record is checked as a whole before the sample is consulted.
    if (!check_verification(v, error))
        return refused(error);
    const auto sampled = std::find_if(status.sample.begin(), status.sample.end(),
                                      [&v](const std::string& s) { return same_key(s, v.serial); });
    if (sampled == status.sample.end())
        return refused(v.serial + " is not in the verification sample of lot " + status.lot);
    // The serial is kept as the sample spells it, so the stored check matches the sample's entry.
    v.serial = *sampled;
    if (!other_than_operator(c, v.verifier))
        return 1;
    IntakeStore& store = intake.store;
    // A new check replaces any held for the same lot and serial, so repeating verify leaves one.
    std::erase_if(store.verifications,
                  [&v](const SampleVerification& held) { return same_key(held.lot, v.lot) && same_key(held.serial, v.serial); });
    store.verifications.push_back(v);
    if (const int code = save(c, store); code != 0)
        return code;
    std::printf("%s  %s\n", v.serial.c_str(), sample_check_text(&v).c_str());
    return 0;
}

}  // namespace

// --version is answered before the arguments are split, so it works with or without a command.
int main(int argc, char** argv)
{
    if (kt42r::print_version_if_asked(argc, argv, "kt42r-intake"))
        return 0;
    Command c;
    if (!split_command(argc, argv, c))
        return usage_error("no command");
    const struct {
        const char* name;
        int (*run)(const Command&);
    } commands[] = {{"import", import}, {"list", list}, {"set", set}, {"sample", sample}, {"verify", verify}};
    for (const auto& command : commands)
        if (c.name == command.name)
            return command.run(c);
    // Any other name, including "--workdir" left without a value, is a usage error.
    return usage_error("unknown command \"" + c.name + "\"");
}
