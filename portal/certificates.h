// Erasure certificates from central's rows: the stored record bytes, the
// machine's information as central last saw it and the intake the
// stations sent, drawn by the same certificate code as kt42r-report. The
// portal holds no station's signing key, so its certificates say "Not
// signed", and no station's certificate settings, so the set's own
// fields (organisation, operator, verifier) read "not recorded".
#pragma once

#include "central/pg_connection.h"
#include "portal/drive_store.h"
#include "portal/lot_store.h"
#include "reports/certificate.h"

#include <optional>
#include <string>

namespace kt42r::portal {

// What intake says of a drive, as a certificate page reads it.
DriveIntake certificate_intake(const DriveIntakeRow& row);

// Where the record's drive goes, as its certificate says (an eraser's
// record; any other keeps the intake's words).
std::string drive_destination_text(const DriveRecord& r, const DriveIntakeRow& intake);

// The lot's figures, sample and checks for its summary page.
CertificateLot certificate_lot_of(const LotView& lot);

class CertificateMaker {
public:
    // renderer: the build's (certificate/renderer.h); program names the
    // program on every page.
    CertificateMaker(central::PgConnection& db, CertificateRenderer& renderer, std::string program)
        : db_(db), renderer_(renderer), program_(std::move(program))
    {
    }

    // The PDF of one eraser record; false with error().
    bool drive(const DriveRecord& r, const std::optional<DriveIntakeRow>& intake, std::string& pdf);
    // The lot's set: every eraser record central holds of the lot's
    // drives, by Machine ID, log generation and record number, then the
    // summary and the lot's page; false with error().
    bool lot(const LotView& lot, std::string& pdf);

    const std::string& error() const { return error_; }

private:
    bool render(const std::vector<const DriveRecord*>& records, DriveIntakeLookup intake,
                std::optional<CertificateLot> lot, std::string& pdf);

    central::PgConnection& db_;
    CertificateRenderer& renderer_;
    std::string program_;
    std::string error_;
};

}  // namespace kt42r::portal
