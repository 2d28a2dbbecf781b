// The certificate renderer of this build: the PDF one where libharu and
// libqrencode were found (certificate_pdf.cpp), none otherwise
// (certificate_none.cpp); the choice is CMake's.
#pragma once

#include "reports/certificate.h"

#include <memory>
#include <string>

namespace kt42r {

// Null when this build has no certificates. Logo paths are taken from
// work_dir.
std::unique_ptr<CertificateRenderer> make_certificate_renderer(const std::string& work_dir);

// Why there is none, for the message that says so.
inline constexpr const char* NO_CERTIFICATES_TEXT =
    "Certificates are not in this build (it was made without libharu, libqrencode and libpng).";

}  // namespace kt42r
