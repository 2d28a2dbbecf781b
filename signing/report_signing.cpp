#include "signing/report_signing.h"

#include "signing/station_key.h"
#include "util/clock.h"
#include "util/file_io.h"
#include "util/text.h"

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
    for (std::size_t i = 0; i <= bytes.size(); ++i) {
        if (i < bytes.size() && bytes[i] != '\n' && bytes[i] != '\r') {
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

std::string report_trusted_comment(const SavedReport& r, int utc_offset_minutes, const std::string& file_name)
{
    // A Machine ID or file name with a tab would make a field of its own.
    auto field = [](std::string text) {
        for (char& c : text)
            if (c == '\t')
                c = ' ';
        return one_line_comment(text, 256);
    };
    return strprintf("kt42r report\tmachine:%s\trange:%04d-%02d-%02d..%04d-%02d-%02d\trecords:%llu\tformat:%s\t"
                     "made:%s\tfile:%s",
                     field(r.machine_id).c_str(), r.from.year, r.from.month, r.from.day, r.to.year, r.to.month,
                     r.to.day, static_cast<unsigned long long>(r.record_count), r.format.c_str(), iso8601_with_offset(r.made, utc_offset_minutes).c_str(),
                     field(file_name).c_str());
}

std::string station_signing_key_id(const std::string& folder, std::string& error)
{
    bool created = false;
    if (!init_station_key(folder, created, error))
        return {};
    return station_key_id(folder, error).value_or(std::string());
}

std::string sign_saved_report(const std::string& folder, const SavedReport& report, int utc_offset_minutes)
{
    const std::string name = std::filesystem::path(report.path).filename().string();
    std::string error;
    if (!sign_with_station_key(folder, report.path, report_trusted_comment(report, utc_offset_minutes, name), error))
        return "Signing failed: " + error;
    return {};
}

}  // namespace kt42r::signing
