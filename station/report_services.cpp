/*
 * Gives a log data window the station's hooks: one renderer owned for this object's life, and
 * callbacks that each hold their own copy of the working folder. signing.conf and the intake are
 * therefore read again at every save or lookup. host.certificates is a raw pointer into
 * certificates_, so this object must outlive the windows it served.
 */
#include "station/report_services.h"

#include "certificate/renderer.h"
#include "intake/station_intake.h"
#include "signing/report_signing.h"

namespace kt42r {

ReportServices::ReportServices(std::string work_dir)
    : work_dir_(std::move(work_dir)), certificates_(make_certificate_renderer(work_dir_))
{
}

ReportServices::~ReportServices() = default;

void ReportServices::serve(LogDataWindowHost& host) const
{
    // The clock is held by reference and read at each save for the signature's UTC offset; an
    // unsigned save returns an empty string.
    host.saved = [dir = work_dir_, &clock = host.clock](const SavedReport& report) {
        if (!signing::window_saves_signed(dir))
            return std::string();
        return signing::sign_saved_report(dir, report, clock.utc_offset_minutes());
    };
    // Certificates that will be signed carry the key's id and sign their QR codes.
    host.certificates = certificates_.get();
    // Without signing, the key is left as the caller passed it and the call succeeds.
    host.certificate_key = [dir = work_dir_](CertificateKey& key, std::string& error) {
        if (!signing::window_saves_signed(dir))
            return true;
        return signing::station_certificate_key(dir, key, error);
    };
    host.intake = [dir = work_dir_](DriveIntakeLookup& lookup, std::string& error) {
        return station_intake_lookup(dir, lookup, error);
    };
}

}  // namespace kt42r
