// The portal's JSON API under /api/v1 (docs/portal-api.json describes it):
// stations, machines, drives and single records for programs, with the
// same roles as the pages. Made without HTTP: portal_server.cpp hands
// every /api/v1 request to Api::get and sends back what it answers.
//
// Every call carries "Authorization: Bearer TOKEN" (kt42r-portal token
// add); without a valid one the answer is 401. Lists come in pages in a
// stable order: "limit" (1 to API_PAGE_MAX, default API_PAGE_DEFAULT) and
// the opaque "cursor" of the page before. Errors are
// {"error": {"status": N, "message": "..."}}.
#pragma once

#include "portal/pg_pool.h"

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace kt42r::portal {

inline constexpr int API_PAGE_DEFAULT = 100;
inline constexpr int API_PAGE_MAX = 1000;

// A cursor: the key of the last row of a page of one list, in a form
// that a client passes back untouched. A check sum refuses a damaged one.
std::string encode_cursor(std::string_view list, const std::vector<std::string>& key);
// The key of a cursor that encode_cursor made for the same list; false for
// any other text.
bool decode_cursor(std::string_view cursor, std::string_view list, std::vector<std::string>& key);

struct ApiRequest {
    std::string path;                                // percent escapes undone
    std::function<std::string(const char*)> param;   // a query value, "" when absent
    std::string authorization;                       // the header, "" when absent
    std::string address;                             // the client's, for the audit trail
};

struct ApiResponse {
    int status = 200;
    std::string body;  // JSON
};

// The paths the API serves, as its description writes them ("{machine}"
// stands for one part of the path).
std::vector<std::string> api_paths();

class Api {
public:
    Api(PgPool& pages, PgPool& accounts) : pages_(pages), accounts_(accounts) {}

    // Answers one GET request. Blocks on the database.
    ApiResponse get(const ApiRequest& req);

    // The answer to a method other than GET.
    static ApiResponse method_not_allowed();

private:
    PgPool& pages_;
    PgPool& accounts_;
};

}  // namespace kt42r::portal
