// kt42r-verify: checks the signature beside a report (FILE.minisig) with
// the station's public key.
//
//   kt42r-verify FILE [--pub KEY]   KEY: a minisign public key file, by
//                                   default station.pub in the current folder
//
// Prints one line: "GOOD SIGNATURE key <id>", "BAD SIGNATURE" or
// "UNSIGNED"; for a text report (*.txt) "; watermark OK|TAMPERED|NO
// WATERMARK" follows. Why a signature is bad goes to standard error.
// Exit codes: 0 good signature; 1 bad or none; 2 bad arguments, or a public
// key that is missing or malformed.
#include "reports/watermark.h"
#include "signing/signer.h"
#include "signing/station_key.h"
#include "util/file_io.h"
#include "util/program_version.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

using namespace kt42r;
using namespace kt42r::signing;

namespace {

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

int verdict(const char* line, const std::string& file, const std::string& why, int code)
{
    std::printf("%s%s\n", line, watermark_verdict(file).c_str());
    if (!why.empty())
        std::fprintf(stderr, "kt42r-verify: %s\n", why.c_str());
    return code;
}

}  // namespace

int main(int argc, char** argv)
{
    if (kt42r::print_version_if_asked(argc, argv, "kt42r-verify"))
        return 0;
    std::string file, pub = STATION_PUBLIC_KEY_FILE;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--pub") == 0 && i + 1 < argc)
            pub = argv[++i];
        else if (file.empty() && argv[i][0] != '-')
            file = argv[i];
        else
            file.clear(), i = argc;
    }
    if (file.empty()) {
        std::fprintf(stderr, "usage: kt42r-verify FILE [--pub KEY]\n");
        return 2;
    }
    if (!file_exists(file)) {
        std::fprintf(stderr, "kt42r-verify: %s: no such file\n", file.c_str());
        return 2;
    }
    std::string error;
    const std::optional<PublicKey> key = load_public_key(pub, error);
    if (!key) {
        std::fprintf(stderr, "kt42r-verify: %s\n", error.c_str());
        return 2;
    }
    const std::string sig_path = file + ".minisig";
    if (!file_exists(sig_path))
        return verdict("UNSIGNED", file, "", 1);
    std::vector<std::uint8_t> bytes;
    if (!read_whole_file(sig_path, bytes, SIGNATURE_FILE_MAX))
        return verdict("BAD SIGNATURE", file, sig_path + ": cannot be read, or too long to be a signature", 1);
    const std::optional<Signature> signature =
        parse_signature_file(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), error);
    if (!signature)
        return verdict("BAD SIGNATURE", file, sig_path + ": " + error, 1);
    if (!crypto_ready()) {
        std::fprintf(stderr, "kt42r-verify: the cryptography library cannot start\n");
        return 2;
    }
    if (verify_file(*key, *signature, file, error) != Verdict::Good)
        return verdict("BAD SIGNATURE", file, error, 1);
    const std::string good = "GOOD SIGNATURE key " + key_id_text(key->key_id);
    return verdict(good.c_str(), file, "", 0);
}
