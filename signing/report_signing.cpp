#include "signing/report_signing.h"

#include "reports/json_export.h"
#include "signing/station_key.h"
#include "util/text.h"

#include <filesystem>

namespace kt42r::signing {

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

std::string sign_saved_report(const std::string& folder, const SavedReport& report, int utc_offset_minutes)
{
    const std::string name = std::filesystem::path(report.path).filename().string();
    std::string error;
    if (!sign_with_station_key(folder, report.path, report_trusted_comment(report, utc_offset_minutes, name), error))
        return "Signing failed: " + error;
    return {};
}

}  // namespace kt42r::signing
