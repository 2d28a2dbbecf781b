/*
 * Builds the portal's HTML by joining strings. Escaping and URL-encoding helpers feed the form
 * pieces, and html_page wraps a body in the head, the header navigation and a main element.
 * Outside text goes through html_escape. Names, labels, types and PageFrame::head are inserted as
 * given.
 */
#include "portal/html.h"

#include "portal/accounts.h"
#include "util/hex.h"

namespace kt42r::portal {

std::string html_escape(std::string_view text)
{
    std::string out;
    // Reserving the input size covers text with nothing to escape; each escaped character grows
    // the string past it.
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&#39;"; break;
        default: out += c;
        }
    }
    return out;
}

std::string url_encode(std::string_view text)
{
    std::string out;
    // Reading unsigned bytes makes each byte of a multi-byte UTF-8 character its own %XX, and "x
    // y" becomes "x%20y".
    for (unsigned char c : text) {
        const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                           c == '-' || c == '_' || c == '.' || c == '~';
        if (plain) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            append_hex_byte(out, c, true);
        }
    }
    return out;
}

std::string query_string(const std::vector<std::pair<std::string, std::string>>& pairs)
{
    std::string out;
    for (const auto& [key, value] : pairs) {
        // An empty value drops its whole pair; if every value is empty the result is "", so a link
        // is just its path.
        if (value.empty())
            continue;
        out += out.empty() ? '?' : '&';
        // Keys go in unencoded, so they must be plain names; {{"lot","A B"},{"x",""}} gives
        // "?lot=A%20B".
        out += key + '=' + url_encode(value);
    }
    return out;
}

std::string text_input(const char* name, const char* label, const std::string& value, const char* type)
{
    // Only value is escaped, so callers pass fixed text for name, label and type. name is both the
    // id the label points to and the submitted field name.
    return std::string("<p><label for=\"") + name + "\">" + label + "</label><input id=\"" + name +
           "\" name=\"" + name + "\" type=\"" + type + "\" value=\"" + html_escape(value) + "\"></p>";
}

std::string error_box(const std::string& error)
{
    return error.empty() ? "" : "<p class=\"error\" role=\"alert\">" + html_escape(error) + "</p>";
}

std::string csrf_field(std::string_view token)
{
    return "<input type=\"hidden\" name=\"csrf\" value=\"" + html_escape(token) + "\">";
}

namespace {

// The navigation: the drive search and the charts; the fleet board and
// lots take their places here as they come.
std::string page_header(const PageFrame& f)
{
    std::string out = "<header><p class=\"brand\">KT42R fleet</p>";
    // An empty account, as on the login page, gives only the brand, with no navigation or log-out
    // form.
    if (!f.account.empty()) {
        out += "<nav aria-label=\"Pages\"><ul><li><a href=\"/search\">Drive search</a></li>";
        // The fleet board link needs a role string that parses and may see the board; an unknown
        // role just loses the link.
        if (const auto role = parse_role(f.role); role && sees_fleet_board(*role))
            out += "<li><a href=\"/board\">Fleet board</a></li>";
        out += "<li><a href=\"/customers\">Lots and customers</a></li><li><a href=\"/charts\">Charts</a></li></ul></nav>";
        out += "<form class=\"who\" method=\"post\" action=\"/logout\">" + csrf_field(f.csrf) +
               "<span>" + html_escape(f.account) + " (" + html_escape(f.role) +
               ")</span> <button type=\"submit\">Log out</button></form>";
    }
    return out + "</header>";
}

}  // namespace

std::string html_page(const PageFrame& frame, std::string_view body)
{
    std::string out =
        "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
        "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"
        "<link rel=\"stylesheet\" href=\"/style.css\"><title>";
    // frame.head goes in unescaped, after the escaped title.
    out += html_escape(frame.title) + " - KT42R fleet</title>" + frame.head + "</head><body>";
    out += page_header(frame);
    out += "<main><h1>" + html_escape(frame.title) + "</h1>";
    out.append(body);
    out += "</main></body></html>\n";
    return out;
}

}  // namespace kt42r::portal
