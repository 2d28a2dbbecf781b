// Serves the JSON API (portal/api.h) on the portal's HTTP server.
#pragma once

#include "portal/pg_pool.h"

namespace httplib {
class Server;
}

namespace kt42r::portal {

// Every request below /api/v1 goes to the API; the pools outlive svr.
void add_api_routes(httplib::Server& svr, PgPool& pages, PgPool& accounts);

}  // namespace kt42r::portal
