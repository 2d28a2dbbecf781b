/*
 * Turns drive records and their intake data into certificate PDFs held in memory. drive and lot
 * each build a record list and an intake lookup, then call render. render reads each machine's
 * info from central, builds the document with certificate_set, and has render_to_memory write it
 * to a temporary file, read it back and remove it. error_ holds the message of the last failure.
 */
#include "portal/certificates.h"

#include "central/central_store.h"
#include "intake/station_intake.h"
#include "portal/accounts.h"
#include "util/clock.h"
#include "util/file_io.h"

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <map>
#include <memory>
#include <tuple>

namespace kt42r::portal {

namespace {

// Certificates of the portal are dated in UTC: it serves every station.
LocalTime utc_now()
{
    return civil_from_seconds(static_cast<std::int64_t>(std::time(nullptr)));
}

// The renderer writes a file: a private name in the temporary folder,
// read back and removed.
bool render_to_memory(CertificateRenderer& renderer, const CertificateDocument& doc, std::string& pdf,
                      std::string& error)
{
    std::error_code ec;
    const std::filesystem::path dir = std::filesystem::temp_directory_path(ec);
    if (ec) {
        error = "no temporary folder: " + ec.message();
        return false;
    }
    // random_token in the name keeps renders that run at once from sharing a file.
    const std::string path = (dir / ("kt42r-portal-" + random_token() + ".pdf")).string();
    std::vector<std::uint8_t> bytes;
    const bool ok = renderer.write(doc, path, error) && read_whole_file(path, bytes);
    // The file is removed whether writing and reading succeeded or not.
    remove_file(path);
    // A failure that left error empty, such as a failed read back, gets a message of its own.
    if (!ok && error.empty())
        error = "the certificate file could not be read back";
    pdf.assign(bytes.begin(), bytes.end());
    return ok;
}

}  // namespace

DriveIntake certificate_intake(const DriveIntakeRow& row)
{
    DriveIntake out{row.customer, row.lot, row.asset_tag, row.destination, MediaType::Unknown, {}};
    // A media name that media_type_named does not know falls back to Unknown.
    if (!media_type_named(row.media, out.media))
        out.media = MediaType::Unknown;
    // Sample check text is made only for sampled drives; a missing check is passed as nullptr.
    if (row.sampled)
        out.sample_check = sample_check_text(row.check ? &*row.check : nullptr);
    return out;
}

std::string drive_destination_text(const DriveRecord& r, const DriveIntakeRow& intake)
{
    // Only Clear-layout records have their destination worked out from the summary; any other
    // layout shows the destination given at intake.
    if (r.layout != RecordLayout::Clear)
        return intake.destination;
    return drive_destination(r.summary, certificate_intake(intake), CertificateSettings{});
}

CertificateLot certificate_lot_of(const LotView& lot)
{
    CertificateLot out;
    out.name = lot.lot;
    out.seed = lot.seed;
    for (const std::string& c : lot.customers)
        out.customer += (out.customer.empty() ? "" : ", ") + c;
    out.drives = lot.figures.drives;
    out.pass = lot.figures.pass;
    out.fail = lot.figures.fail;
    out.not_erased = lot.figures.not_erased;
    for (const std::string& serial : lot.sample) {
        const LotDrive* d = lot.drive(serial);
        const std::optional<SampleVerification>& v = d ? d->intake.check : std::nullopt;
        // A sample drive that is not in the lot, or has no check, still gets a line, with empty
        // check fields.
        out.sample.push_back(v ? CertificateLotCheck{serial, v->verifier, v->method, v->when, v->result,
                                                     d->intake.recorded}
                               : CertificateLotCheck{serial, {}, {}, {}, {}});
    }
    return out;
}

bool CertificateMaker::render(const std::vector<const DriveRecord*>& records, DriveIntakeLookup intake,
                              std::optional<CertificateLot> lot, std::string& pdf)
{
    std::map<std::string, MachineInfo> machines;
    std::vector<CertificateRecord> chosen;
    for (const DriveRecord* r : records) {
        // Each machine's info is read once per call and cached by machine_id. std::map keeps node
        // addresses stable, so &at->second stays valid in chosen while more machines are added.
        auto at = machines.find(r->machine_id);
        if (at == machines.end()) {
            MachineInfo info{};
            bool found = false;
            if (!central::read_machine_info(db_, r->machine_id, info, found, error_))
                return false;
            if (!found) {
                error_ = "central holds no machine " + r->machine_id;
                return false;
            }
            at = machines.emplace(r->machine_id, info).first;
        }
        chosen.push_back({r->stored.data(), r->generation, &at->second});
    }
    const CertificateDocument doc =
        certificate_set(chosen, CertificateSettings{}, CertificateKey{}, utc_now(), program_, std::move(intake),
                        std::move(lot));
    // Cleared here so that render_to_memory's test for an empty message sees only its own failure.
    error_.clear();
    return render_to_memory(renderer_, doc, pdf, error_);
}

bool CertificateMaker::drive(const DriveRecord& r, const std::optional<DriveIntakeRow>& intake, std::string& pdf)
{
    DriveIntakeLookup lookup;
    if (intake)
        lookup = [drive = certificate_intake(*intake)](const std::string&) { return drive; };
    return render({&r}, std::move(lookup), std::nullopt, pdf);
}

bool CertificateMaker::lot(const LotView& lot, std::string& pdf)
{
    std::vector<std::string> serials;
    // Shared so that the lookup copied into render sees the same map.
    auto drives = std::make_shared<std::map<std::string, DriveIntake>>();
    for (const LotDrive& d : lot.drives) {
        serials.push_back(d.intake.serial);
        drives->emplace(intake_key(d.intake.serial), certificate_intake(d.intake));
    }
    std::vector<DriveRecord> records;
    if (!DriveReader(db_).by_serials(serials, records)) {
        error_ = db_.error();
        return false;
    }
    std::vector<const DriveRecord*> erased;
    for (const DriveRecord& r : records)
        if (r.layout == RecordLayout::Clear && drives->count(intake_key(r.summary.serial)))
            erased.push_back(&r);
    // Sorted by machine, generation and record number, so the certificate's order does not depend
    // on the order the records were read in.
    std::sort(erased.begin(), erased.end(), [](const DriveRecord* a, const DriveRecord* b) {
        return std::tie(a->machine_id, a->generation, a->record_no) < std::tie(b->machine_id, b->generation, b->record_no);
    });
    const DriveIntakeLookup lookup = [drives](const std::string& serial) {
        const auto d = drives->find(intake_key(serial));
        return d == drives->end() ? DriveIntake{} : d->second;
    };
    return render(erased, lookup, certificate_lot_of(lot), pdf);
}

}  // namespace kt42r::portal
