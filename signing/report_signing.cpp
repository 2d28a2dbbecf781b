/*
 * Ties report saving to the station key. It reads whether window saves are signed, builds the
 * tab-separated trusted comment that names a report, and either signs a report file or returns the
 * text of its signature file. comment_field cleans each value put into that comment, and
 * signed_file_name reads the "file:" field back out of one.
 */
#include "signing/report_signing.h"

#include "reports/json_export.h"
#include "signing/certificate_qr.h"
#include "signing/station_key.h"
#include "util/clock.h"
#include "util/file_io.h"
#include "util/text.h"

#include <algorithm>
#include <filesystem>

namespace kt42r::signing {

bool window_saves_signed(const std::string& folder)
{
    std::vector<std::uint8_t> bytes;
    if (!read_whole_file(join_path(folder, SIGNING_SETTINGS_FILE), bytes, 4096))
        return false;
    // The last "sign_window_saves" line counts; blanks around the words are ignored.
    bool on = false;
    std::string line;
    // i runs one past the end, so a last line without a line end is still checked; both CR and LF
    // end a line.
    for (std::size_t i = 0; i <= bytes.size(); ++i) {
        if (i < bytes.size() && bytes[i] != '\n' && bytes[i] != '\r') {
            // Spaces and tabs are dropped anywhere in the line, so "sign_window_saves = yes"
            // becomes "sign_window_saves=yes"; 18 is the length of "sign_window_saves=". Keys and
            // values are matched case-sensitively.
            if (bytes[i] != ' ' && bytes[i] != '\t')
                line += static_cast<char>(bytes[i]);
            continue;
        }
        if (line.rfind("sign_window_saves=", 0) == 0)
            on = line.substr(18) == "yes";
        line.clear();
    }
    return on;
}

std::string comment_field(std::string text)
{
    // A Machine ID or file name with a tab would make a field of its own.
    for (char& c : text)
        if (c == '\t')
            c = ' ';
    // Other control bytes become spaces too, and the field is cut at 256 bytes.
    return one_line_comment(text, 256);
}

std::optional<std::string> signed_file_name(std::string_view comment)
{
    constexpr std::string_view tag = "file:";
    // at may equal size, so an empty last field is still looked at; after the last field at
    // becomes size + 1 and the loop ends. Example: "kt42r report\tmachine:A\tfile:r.csv" gives
    // "r.csv". Because comment_field turns tabs into spaces, a file name can never split this
    // field in two.
    for (std::size_t at = 0; at <= comment.size();) {
        const std::size_t tab = std::min(comment.find('\t', at), comment.size());
        const std::string_view field = comment.substr(at, tab - at);
        if (field.substr(0, tag.size()) == tag)
            return std::string(field.substr(tag.size()));
        at = tab + 1;
    }
    return std::nullopt;
}

std::string report_trusted_comment(const SavedReport& r, int utc_offset_minutes, const std::string& file_name)
{
    // The record count is cast to unsigned long long so that it matches %llu.
    return strprintf("kt42r report\tmachine:%s\trange:%04d-%02d-%02d..%04d-%02d-%02d\trecords:%llu\tformat:%s\t"
                     "made:%s\tfile:%s",
                     comment_field(r.machine_id).c_str(), r.from.year, r.from.month, r.from.day, r.to.year,
                     r.to.month, r.to.day, static_cast<unsigned long long>(r.record_count), r.format.c_str(),
                     iso8601_with_offset(r.made, utc_offset_minutes).c_str(), comment_field(file_name).c_str());
}

bool station_certificate_key(const std::string& folder, CertificateKey& key, std::string& error)
{
    std::shared_ptr<const StationKey> station = open_station_key(folder, KeyMaking::WhenNone, error);
    if (!station)
        return false;
    key = certificate_key(std::move(station));
    return true;
}

std::optional<std::string> report_signature_text(const StationKey& key, const SavedReport& report,
                                                 const std::string& signed_path, int utc_offset_minutes,
                                                 std::string& error)
{
    // The file: field names report.path's file, not signed_path, so a signature made over a
    // temporary copy carries the report's final name.
    const std::string name = std::filesystem::path(report.path).filename().string();
    Signature signature;
    if (!key.sign_file(signed_path, report_trusted_comment(report, utc_offset_minutes, name), signature, error))
        return std::nullopt;
    return signature_file_text(signature);
}

std::string sign_saved_report(const std::string& folder, const SavedReport& report, int utc_offset_minutes)
{
    const std::string name = std::filesystem::path(report.path).filename().string();
    std::string error;
    if (!sign_with_station_key(folder, report.path, report_trusted_comment(report, utc_offset_minutes, name), error)) {
        // A signature left from an earlier file of this name is not this file's.
        remove_file(report.path + ".minisig");
        return "Signing failed: " + error;
    }
    // An empty string means the report was signed.
    return {};
}

}  // namespace kt42r::signing
