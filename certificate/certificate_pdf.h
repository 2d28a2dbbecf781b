// The erasure certificates as a PDF: one page per drive, then the summary
// pages, drawn with libharu; the QR code of each page with libqrencode,
// drawn as vector squares. Text is set in an embedded TrueType font
// (Liberation Sans, else DejaVu Sans, else Arial on Windows), so that every
// field can be selected and searched.
#pragma once

#include "reports/certificate.h"

#include <string>

namespace kt42r {

struct CertificatePdfOptions {
    // Folder holding the fonts; empty: $KT42R_FONT_DIR, then the system's.
    std::string font_dir;
    // The folder the settings' logo path is taken from (the working folder).
    std::string logo_folder = ".";
};

// Writes the document to path. False with a message when a font or the
// logo cannot be used or the file cannot be written; path may then be left
// incomplete (callers write to a temporary name and rename).
bool write_certificate_pdf(const CertificateDocument& document, const std::string& path,
                           const CertificatePdfOptions& options, std::string& error);

class PdfCertificateRenderer final : public CertificateRenderer {
public:
    explicit PdfCertificateRenderer(CertificatePdfOptions options = {}) : options_(std::move(options)) {}
    bool write(const CertificateDocument& document, const std::string& path,
               std::string& error) override
    {
        return write_certificate_pdf(document, path, options_, error);
    }

private:
    CertificatePdfOptions options_;
};

// The text in the fonts' single-byte encoding (Windows-1252): UTF-8 that
// it cannot show, and bytes that are not UTF-8, become '?'.
std::string to_winansi(std::string_view utf8);

}  // namespace kt42r
