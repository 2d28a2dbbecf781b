// What the station's log data windows do beyond the report itself, the
// same wherever a window is opened from (a machine's page, the Find
// window): draw certificates, read the working folder's intake for the
// certificates and the JSON export, and sign each save with the station key
// when the working folder's signing.conf asks for it (read at each save).
#pragma once

#include "reports/logdata_window.h"

#include <memory>
#include <string>

namespace kt42r {

class CertificateRenderer;

class ReportServices {
public:
    explicit ReportServices(std::string work_dir);
    ~ReportServices();
    ReportServices(const ReportServices&) = delete;
    ReportServices& operator=(const ReportServices&) = delete;

    // Sets host's certificates, certificate_key, intake and saved; host.clock must
    // outlive the window (it dates the signatures).
    void serve(LogDataWindowHost& host) const;

private:
    std::string work_dir_;
    std::unique_ptr<CertificateRenderer> certificates_;
};

}  // namespace kt42r
