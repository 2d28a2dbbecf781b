// Small pieces of the portal's server-made HTML: escaping every text that
// comes from outside (records, form fields, the database), query strings,
// and the one page frame every page sits in.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kt42r::portal {

// Text for HTML element content and attribute values (quoted with '"').
std::string html_escape(std::string_view text);

// One value of a query string: unreserved characters as they are, every
// other byte as %XX.
std::string url_encode(std::string_view text);
// "?a=1&b=x%20y" of the pairs given, in their order; empty values left out.
std::string query_string(const std::vector<std::pair<std::string, std::string>>& pairs);

// Who is looking: empty account on the login page.
struct PageFrame {
    std::string title;
    std::string account;
    std::string role;
    std::string csrf;  // the session's token, for the log-out form
    std::string head = {};  // more of the head, made by the page (never outside text)
};

// The whole document: head (viewport for phones, the one style sheet, no
// script), the header with the navigation and log-out form, then body
// inside <main>.
std::string html_page(const PageFrame& frame, std::string_view body);

// A labelled input of a form; value shown escaped.
std::string text_input(const char* name, const char* label, const std::string& value, const char* type = "text");
// A message above a form; "" for none.
std::string error_box(const std::string& error);

// The hidden field every state-changing form carries.
std::string csrf_field(std::string_view token);

}  // namespace kt42r::portal
