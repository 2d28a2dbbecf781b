/*
 * Builds without certificate output: no renderer is made.
 */
#include "certificate/renderer.h"

namespace kt42r {

std::unique_ptr<CertificateRenderer> make_certificate_renderer(const std::string&)
{
    return nullptr;
}

}  // namespace kt42r
