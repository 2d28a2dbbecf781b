// The portal's pages as HTML text, made without a server or a database so
// that what they show is tested on its own. Every outside text goes
// through html_escape; record words come from the record codec.
#pragma once

#include "portal/drive_query.h"
#include "portal/drive_store.h"
#include "portal/html.h"
#include "portal/lot_store.h"

#include <string>
#include <vector>

namespace kt42r::portal {

// error: a message shown above the form ("" for none).
std::string login_page(const std::string& csrf, const std::string& error);

struct SearchView {
    DriveFilter filter;
    std::string qr;     // the pasted certificate text, shown again
    std::string error;  // a form or database problem
    bool searched = false;
    bool customer = false;  // sees only its own customers' drives
    std::vector<DriveRecord> rows;
};
std::string search_page(const PageFrame& frame, const SearchView& view);

// The link of one record's page, and of its JSON download.
std::string record_link(const DriveRecord& r, const char* path = "/drive");
std::string record_link(const std::string& machine_id, std::uint32_t generation, std::uint32_t record_no,
                        const char* path = "/drive");

std::string record_page(const PageFrame& frame, const DriveRecord& record,
                        const std::optional<DriveIntakeRow>& intake = std::nullopt);

// A lot: its figures, its drives with their latest record, its sample and
// each drive's latest check. record_checks: each sampled drive has the
// form that records a check (auditors and managers), carrying the frame's
// CSRF token; error: why the last check was refused ("" for none).
std::string lot_page(const PageFrame& frame, const LotView& lot, bool record_checks = false,
                     const std::string& error = {});
// The lots the account may see, by customer.
std::string customers_page(const PageFrame& frame, const std::vector<LotRow>& lots);

// A page with one message, for "not found" and refusals.
std::string message_page(const PageFrame& frame, const std::string& title, const std::string& text);

// The one style sheet: readable on a phone, contrast of at least 7:1.
const char* style_sheet();

}  // namespace kt42r::portal
