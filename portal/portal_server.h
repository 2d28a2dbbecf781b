// The portal's HTTP server (cpp-httplib: a pool of worker threads, TLS
// through OpenSSL). It keeps no state of its own: sessions, the login
// throttle and the audit trail are rows of the central database, so that
// several portals can serve behind one proxy.
//
// Two connection strings: pages reads records through a read-only role;
// accounts reaches only the portal_* tables. Neither carries a password
// (libpq's password file or service file gives it).
#pragma once

#include "portal/accounts.h"

#include <string>

namespace kt42r::portal {

struct PortalSettings {
    std::string pages_url;
    std::string accounts_url;
    std::string host = "127.0.0.1";
    int port = 8042;  // 0: any free port (printed)
    std::string tls_cert, tls_key;  // both given: HTTPS, cookies marked Secure
    LoginPolicy policy;
};

// Serves until SIGINT or SIGTERM. Prints "listening on URL" once it
// accepts. Returns the exit code (0 after a signal, 1 when it cannot
// listen), error says why.
int serve_portal(const PortalSettings& settings, std::string& error);

}  // namespace kt42r::portal
