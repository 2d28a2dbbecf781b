// Signing a saved report with the station key: the trusted comment names
// what the report is, so that "minisign -V" shows it and no one can move a
// signature to another report without breaking it.
//
// Trusted comment (tab-separated, as minisign writes its own):
//   "kt42r report" TAB "machine:<ID>" TAB "range:<from>..<to>" TAB
//   "records:<n>" TAB "format:<text|csv|xml|pdf|json>" TAB
//   "made:<ISO 8601 with offset>" TAB "file:<name>"
#pragma once

#include "reports/logdata_window.h"
#include "signing/station_key.h"

#include <optional>
#include <string>
#include <string_view>

namespace kt42r::signing {

// The window's saves are signed when the working folder's settings file
// says so (off by default; kt42r-report signs when asked with --sign):
//   <folder>/signing.conf, a line "sign_window_saves = yes" (or "no").
inline constexpr const char* SIGNING_SETTINGS_FILE = "signing.conf";
bool window_saves_signed(const std::string& folder);

std::string report_trusted_comment(const SavedReport& report, int utc_offset_minutes,
                                   const std::string& file_name);

// A field as the trusted comment holds it, and the file name a trusted
// comment says was signed ("file:" field; minisign writes one too), if any.
std::string comment_field(std::string text);
std::optional<std::string> signed_file_name(std::string_view trusted_comment);

// The key certificates are signed with: the station key of folder (made
// first when the station has none). False, with error, when it cannot sign.
bool station_certificate_key(const std::string& folder, CertificateKey& key, std::string& error);

// The text of the signature file of report.path, made over the bytes of
// signed_path (the report under a temporary name, say).
std::optional<std::string> report_signature_text(const StationKey& key, const SavedReport& report,
                                                 const std::string& signed_path, int utc_offset_minutes,
                                                 std::string& error);

// Signs report.path with the station key of folder (made on first use),
// writing report.path + ".minisig". Returns "" or a one-line error.
std::string sign_saved_report(const std::string& folder, const SavedReport& report, int utc_offset_minutes);

}  // namespace kt42r::signing
