/*
 * Connects the HTTP server to Api: each GET at or below /api/v1 becomes an ApiRequest whose answer
 * goes back as JSON, and POST, PUT, PATCH and DELETE there get the method-not-allowed answer.
 */
#include <httplib.h>

#include "portal/api_server.h"

#include "portal/api.h"

namespace kt42r::portal {

namespace {

void send(httplib::Response& res, const ApiResponse& a)
{
    res.status = a.status;
    // A 401 carries the Bearer challenge so a client learns which kind of credential is expected.
    if (a.status == 401)
        res.set_header("WWW-Authenticate", "Bearer realm=\"kt42r-portal\"");
    res.set_content(a.body + "\n", "application/json");
}

}  // namespace

void add_api_routes(httplib::Server& svr, PgPool& pages, PgPool& accounts)
{
    const char* const below = R"(/api/v1(/.*)?)";
    svr.Get(below, [api = Api(pages, accounts)](const httplib::Request& req, httplib::Response& res) mutable {
        ApiRequest a{req.path, [&req](const char* name) { return req.get_param_value(name); },
                     req.get_header_value("Authorization"), req.remote_addr};
        send(res, api.get(a));
    });
    const auto refuse = [](const httplib::Request&, httplib::Response& res) { send(res, Api::method_not_allowed()); };
    svr.Post(below, refuse);
    svr.Put(below, refuse);
    svr.Patch(below, refuse);
    svr.Delete(below, refuse);
}

}  // namespace kt42r::portal
