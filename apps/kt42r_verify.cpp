// kt42r-verify: checks the signature beside a report (FILE.minisig) with
// the station's public key, every signed report below a folder, or the
// signed QR text of a certificate page.
//
//   kt42r-verify FILE [--pub KEY] [--accept-renamed]
//   kt42r-verify DIR [--pub KEY] [--accept-renamed]
//   kt42r-verify --qr TEXT [--pub KEY]     TEXT: the QR code's text, or "-"
//                                          to read it from standard input
//   KEY: a minisign public key file, by default station.pub in the current
//   folder.
//
// A file prints "GOOD SIGNATURE key <id>", "BAD SIGNATURE" or "UNSIGNED";
// for a text report (*.txt) "; watermark OK|TAMPERED|NO WATERMARK" follows.
// A good signature is followed by the line "trusted comment: <text>" (what
// was signed: for a report the machine, the range and the file's name).
// A file whose name is not the one the trusted comment names prints
// "RENAMED key <id>: signed as "<name>"" and fails, unless --accept-renamed
// is given ("GOOD SIGNATURE key <id> (signed as "<name>")").
// A folder prints that for every file below it that has a signature, as
// "<path>: <verdict>", a signature without its file as "<path>: MISSING
// FILE", and a summary "<n> signed files: <g> good[, <b> bad][, <r>
// renamed][, <m> missing]".
// A QR text prints "GOOD SIGNATURE key <id>" and the signed lines, each
// indented by two blanks, or "BAD SIGNATURE" or "UNSIGNED".
// Why a signature is bad goes to standard error.
// Exit codes: 0 every signature good; 1 a bad, renamed or missing one, or
// none at all; 2 bad arguments, or a public key that is missing or malformed.
#include "reports/watermark.h"
#include "signing/certificate_qr.h"
#include "signing/report_signing.h"
#include "signing/signer.h"
#include "signing/station_key.h"
#include "util/file_io.h"
#include "util/program_version.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

using namespace kt42r;
using namespace kt42r::signing;
namespace fs = std::filesystem;

namespace {

struct Options {
    std::string target, pub = STATION_PUBLIC_KEY_FILE, qr;
    bool accept_renamed = false, qr_given = false;
};

enum class Kind { Good, Bad, Renamed, Missing, Unsigned };

struct Check {
    Kind kind = Kind::Bad;
    std::string line;             // the verdict
    std::string trusted_comment;  // shown for a signature that is good
    std::string why;              // for standard error
};

bool ends_with(const std::string& text, const char* tail)
{
    const std::size_t n = std::strlen(tail);
    return text.size() >= n && text.compare(text.size() - n, n, tail) == 0;
}

// "; watermark ..." for a text report, "" for any other file.
std::string watermark_verdict(const std::string& path)
{
    if (!ends_with(path, ".txt") && !ends_with(path, ".TXT"))
        return {};
    std::vector<std::uint8_t> bytes;
    if (!read_whole_file(path, bytes))
        return "; watermark unreadable";
    switch (verify_watermark(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()))) {
    case WatermarkCheck::ok: return "; watermark OK";
    case WatermarkCheck::tampered: return "; watermark TAMPERED";
    case WatermarkCheck::no_watermark: break;
    }
    return "; watermark NO WATERMARK";
}

std::optional<Signature> read_signature(const std::string& sig_path, std::string& error)
{
    std::vector<std::uint8_t> bytes;
    if (!read_whole_file(sig_path, bytes, SIGNATURE_FILE_MAX)) {
        error = sig_path + ": cannot be read, or too long to be a signature";
        return std::nullopt;
    }
    std::optional<Signature> signature =
        parse_signature_file(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), error);
    if (!signature)
        error = sig_path + ": " + error;
    return signature;
}

// A good signature of a file under another name than the one signed.
Check named(const std::string& path, const Signature& signature, const PublicKey& key, bool accept_renamed)
{
    const std::string id = key_id_text(key.key_id);
    Check c{Kind::Good, "GOOD SIGNATURE key " + id, signature.trusted_comment, {}};
    const std::optional<std::string> signed_as = signed_file_name(signature.trusted_comment);
    const std::string name = fs::path(path).filename().string();
    if (!signed_as || *signed_as == comment_field(name))
        return c;
    const std::string as = "signed as \"" + *signed_as + "\"";
    if (accept_renamed) {
        c.line += " (" + as + ")";
        return c;
    }
    c.kind = Kind::Renamed;
    c.line = "RENAMED key " + id + ": " + as;
    c.why = "the file is named \"" + name + "\" but was " + as + " (--accept-renamed accepts it)";
    return c;
}

Check check_file(const PublicKey& key, const std::string& path, bool accept_renamed)
{
    const std::string sig_path = path + ".minisig";
    if (!file_exists(sig_path))
        return {Kind::Unsigned, "UNSIGNED", {}, {}};
    Check bad{Kind::Bad, "BAD SIGNATURE", {}, {}};
    const std::optional<Signature> signature = read_signature(sig_path, bad.why);
    if (!signature || verify_file(key, *signature, path, bad.why) != Verdict::Good)
        return bad;
    return named(path, *signature, key, accept_renamed);
}

void print(const Check& c, const std::string& path, const std::string& prefix)
{
    std::printf("%s%s%s\n", prefix.c_str(), c.line.c_str(), watermark_verdict(path).c_str());
    if (!c.trusted_comment.empty())
        std::printf("%strusted comment: %s\n", prefix.empty() ? "" : "  ", c.trusted_comment.c_str());
    if (!c.why.empty())
        std::fprintf(stderr, "kt42r-verify: %s%s\n", prefix.c_str(), c.why.c_str());
}

int one_file(const PublicKey& key, const Options& o)
{
    const Check c = check_file(key, o.target, o.accept_renamed);
    print(c, o.target, "");
    return c.kind == Kind::Good ? 0 : 1;
}

// Every "*.minisig" below dir, in name order (links to folders not followed).
std::vector<fs::path> signatures_below(const std::string& dir)
{
    std::vector<fs::path> found;
    std::error_code ec;
    fs::recursive_directory_iterator it(dir, fs::directory_options::skip_permission_denied, ec), end;
    for (; !ec && it != end; it.increment(ec))
        if (it->path().extension() == ".minisig" && it->is_regular_file(ec))
            found.push_back(it->path());
    std::sort(found.begin(), found.end());
    return found;
}

int folder(const PublicKey& key, const Options& o)
{
    std::map<Kind, std::size_t> count;
    const std::vector<fs::path> signatures = signatures_below(o.target);
    for (const fs::path& sig : signatures) {
        fs::path file = sig;
        file.replace_extension();
        const std::string shown = file.lexically_relative(o.target).generic_string() + ": ";
        const Check c = file_exists(file.string()) ? check_file(key, file.string(), o.accept_renamed)
                                                   : Check{Kind::Missing, "MISSING FILE", {}, {}};
        print(c, file.string(), shown);
        ++count[c.kind];
    }
    std::string summary = std::to_string(signatures.size()) + " signed files: " + std::to_string(count[Kind::Good]) +
                          " good";
    for (const auto& [kind, word] : {std::pair{Kind::Bad, " bad"}, {Kind::Renamed, " renamed"}, {Kind::Missing, " missing"}})
        if (count[kind])
            summary += ", " + std::to_string(count[kind]) + word;
    std::printf("%s\n", summary.c_str());
    return !signatures.empty() && count[Kind::Good] == signatures.size() ? 0 : 1;
}

bool read_qr_text(const Options& o, std::string& text)
{
    if (o.qr != "-") {
        text = o.qr;
        return true;
    }
    char piece[1024];
    std::size_t n;
    while (text.size() <= QR_TEXT_MAX && (n = std::fread(piece, 1, sizeof piece, stdin)) > 0)
        text.append(piece, n);
    return !std::ferror(stdin);
}

int qr(const PublicKey& key, const Options& o)
{
    std::string text;
    if (!read_qr_text(o, text)) {
        std::fprintf(stderr, "kt42r-verify: cannot read the QR text from standard input\n");
        return 2;
    }
    const QrCheck c = check_qr_text(key, text);
    if (c.verdict == QrVerdict::Unsigned) {
        std::printf("UNSIGNED\n");
        return 1;
    }
    if (c.verdict == QrVerdict::Bad) {
        std::printf("BAD SIGNATURE\n");
        std::fprintf(stderr, "kt42r-verify: %s\n", c.why.c_str());
        return 1;
    }
    std::printf("GOOD SIGNATURE key %s\n", key_id_text(key.key_id).c_str());
    for (std::size_t at = 0; at < c.signed_text.size();) {
        const std::size_t lf = std::min(c.signed_text.find('\n', at), c.signed_text.size());
        std::printf("  %s\n", c.signed_text.substr(at, lf - at).c_str());
        at = lf + 1;
    }
    return 0;
}

bool parse(int argc, char** argv, Options& o)
{
    for (int i = 1; i < argc; ++i) {
        const bool has_value = i + 1 < argc;
        if (std::strcmp(argv[i], "--pub") == 0 && has_value)
            o.pub = argv[++i];
        else if (std::strcmp(argv[i], "--qr") == 0 && has_value)
            o.qr = argv[++i], o.qr_given = true;
        else if (std::strcmp(argv[i], "--accept-renamed") == 0)
            o.accept_renamed = true;
        else if (o.target.empty() && argv[i][0] != '-' && argv[i][0] != '\0')
            o.target = argv[i];
        else
            return false;
    }
    return o.target.empty() == o.qr_given;
}

}  // namespace

int main(int argc, char** argv)
{
    if (kt42r::print_version_if_asked(argc, argv, "kt42r-verify"))
        return 0;
    Options o;
    if (!parse(argc, argv, o)) {
        std::fprintf(stderr, "usage: kt42r-verify FILE|DIR [--pub KEY] [--accept-renamed]\n"
                             "       kt42r-verify --qr TEXT|- [--pub KEY]\n");
        return 2;
    }
    std::error_code ec;
    if (!o.qr_given && !fs::exists(o.target, ec)) {
        std::fprintf(stderr, "kt42r-verify: %s: no such file\n", o.target.c_str());
        return 2;
    }
    std::string error;
    const std::optional<PublicKey> key = load_public_key(o.pub, error);
    if (!key || !crypto_ready()) {
        std::fprintf(stderr, "kt42r-verify: %s\n", key ? "the cryptography library cannot start" : error.c_str());
        return 2;
    }
    if (o.qr_given)
        return qr(*key, o);
    return fs::is_directory(o.target, ec) ? folder(*key, o) : one_file(*key, o);
}
