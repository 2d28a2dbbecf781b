// kt42r-portal: the fleet portal, a web server over the central database
// (docs/portal.md). A Linux server program; the stations feed it.
//
//   kt42r-portal serve --pages URL --accounts URL [--listen ADDR:PORT]
//                [--tls-cert FILE --tls-key FILE]
//   kt42r-portal init-roles URL | --print   makes the portal's two roles
//   kt42r-portal user add NAME ROLE URL [--customer NAME]...
//                                           ROLE: manager, auditor, customer;
//                                           a customer account names its customers
//   kt42r-portal user reset NAME URL
//   kt42r-portal user remove NAME URL
//   kt42r-portal token add NAME URL         prints a new API token, once
//   kt42r-portal token revoke NAME URL      ends every API token of NAME
//   kt42r-portal --version                  the version its certificates name
//
// URLs are libpq connection strings without a password. user add and reset
// read the new password from the terminal (not echoed) or, piped, from the
// first line of standard input. Exit codes: 0 done; 1 the database or the
// server failed; 2 bad arguments.
#include "central/central_store.h"
#include "central/pg_connection.h"
#include "portal/accounts.h"
#include "portal/api_tokens.h"
#include "portal/portal_server.h"
#include "portal/roles.h"
#include "util/program_version.h"

#include <termios.h>
#include <unistd.h>

#include <charconv>
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

using namespace kt42r;
using namespace kt42r::portal;

namespace {

const char* const kUsage =
    "usage: kt42r-portal serve --pages URL --accounts URL [--listen ADDR:PORT] [--tls-cert FILE --tls-key FILE]\n"
    "       kt42r-portal init-roles URL|--print\n"
    "       kt42r-portal user add NAME manager|auditor|customer URL [--customer NAME]...\n"
    "       kt42r-portal user reset NAME URL\n"
    "       kt42r-portal user remove NAME URL\n"
    "       kt42r-portal token add|revoke NAME URL\n"
    "       kt42r-portal --version\n";

int usage()
{
    std::fputs(kUsage, stderr);
    return 2;
}

int fail(const std::string& message)
{
    std::fprintf(stderr, "kt42r-portal: %s\n", message.c_str());
    return 1;
}

// 0 connected; 2 a URL that holds a password; 1 the connection failed.
int connect(central::PgConnection& db, const std::string& url)
{
    if (central::url_has_password(url)) {
        fail("the URL holds a password: give it through ~/.pgpass, PGPASSFILE or a service file");
        return 2;
    }
    return db.connect(url) ? 0 : fail(central::connection_message(db, url));
}

// "ADDR:PORT", the port 0 to 65535 (0: any free port).
bool parse_listen(const std::string& text, PortalSettings& s)
{
    const std::size_t colon = text.rfind(':');
    if (colon == std::string::npos || colon == 0)
        return false;
    int port = -1;
    const char* first = text.data() + colon + 1;
    const char* last = text.data() + text.size();
    if (first == last || std::from_chars(first, last, port).ptr != last || port < 0 || port > 65535)
        return false;
    s.host = text.substr(0, colon);
    s.port = port;
    return true;
}

int serve(const std::vector<std::string>& args)
{
    PortalSettings s;
    for (std::size_t i = 0; i + 1 < args.size(); i += 2) {
        const std::string& key = args[i];
        const std::string& value = args[i + 1];
        if (key == "--pages")
            s.pages_url = value;
        else if (key == "--accounts")
            s.accounts_url = value;
        else if (key == "--listen" && parse_listen(value, s))
            continue;
        else if (key == "--tls-cert")
            s.tls_cert = value;
        else if (key == "--tls-key")
            s.tls_key = value;
        else
            return usage();
    }
    if (args.size() % 2 != 0 || s.pages_url.empty() || s.accounts_url.empty() ||
        s.tls_cert.empty() != s.tls_key.empty())
        return usage();
    for (const std::string* url : {&s.pages_url, &s.accounts_url}) {
        central::PgConnection db;
        if (const int code = connect(db, *url))
            return code;
    }
    std::string error;
    const int code = serve_portal(s, error);
    return code == 0 ? 0 : fail(error);
}

int init_roles(const std::string& url)
{
    if (url == "--print") {
        std::fputs(PORTAL_ROLES_SQL, stdout);
        return 0;
    }
    central::PgConnection db;
    if (const int code = connect(db, url))
        return code;
    if (!db.exec(PORTAL_ROLES_SQL))
        return fail(db.error() + " (run kt42r-central init first, as a user that may create roles)");
    std::printf("%s: roles kt42r_portal_read and kt42r_portal_accounts ready\n",
                central::describe_url(url).c_str());
    return 0;
}

// The new password, not echoed when typed at a terminal.
std::string read_password()
{
    const bool tty = isatty(STDIN_FILENO);
    termios old{};
    if (tty) {
        std::fputs("New password: ", stderr);
        tcgetattr(STDIN_FILENO, &old);
        termios quiet = old;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        tcsetattr(STDIN_FILENO, TCSANOW, &quiet);
    }
    std::string password;
    std::getline(std::cin, password);
    if (tty) {
        tcsetattr(STDIN_FILENO, TCSANOW, &old);
        std::fputs("\n", stderr);
    }
    if (!password.empty() && password.back() == '\r')
        password.pop_back();
    return password;
}

// The --customer NAME pairs after a user add's four words; false when
// anything else follows them.
bool customer_options(const std::vector<std::string>& a, std::vector<std::string>& customers)
{
    for (std::size_t i = 4; i < a.size(); i += 2) {
        if (a[i] != "--customer" || i + 1 >= a.size())
            return false;
        customers.push_back(a[i + 1]);
    }
    return true;
}

int user(std::vector<std::string> a)
{
    std::vector<std::string> customers;
    const bool add = a.size() >= 4 && a[0] == "add" && customer_options(a, customers);
    if (add)
        a.resize(4);
    const bool other = a.size() == 3 && (a[0] == "reset" || a[0] == "remove");
    if (!add && !other)
        return usage();
    const std::optional<Role> role = add ? parse_role(a[2]) : Role::Customer;
    if (!role)
        return usage();
    central::PgConnection db;
    if (const int code = connect(db, a.back()))
        return code;
    AccountStore store(db);
    std::string message;
    bool done = false;
    if (a[0] == "remove")
        done = store.remove(a[1], message);
    else if (add)
        done = store.add(a[1], *role, read_password(), message, customers);
    else
        done = store.reset(a[1], read_password(), message);
    if (!done)
        return fail(message);
    std::printf("%s\n", message.c_str());
    return 0;
}

// The token goes to standard output alone, the message to standard error,
// so that a script can keep the token.
int token(const std::vector<std::string>& a)
{
    if (a.size() != 3 || (a[0] != "add" && a[0] != "revoke"))
        return usage();
    central::PgConnection db;
    if (const int code = connect(db, a[2]))
        return code;
    TokenStore store(db);
    std::string message, made;
    if (!(a[0] == "add" ? store.add(a[1], made, message) : store.revoke(a[1], message)))
        return fail(message);
    if (!made.empty())
        std::printf("%s\n", made.c_str());
    std::fprintf(stderr, "kt42r-portal: %s\n", message.c_str());
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    // The version its certificates name.
    if (kt42r::print_version_if_asked(argc, argv, "kt42r-portal"))
        return 0;
    if (argc < 2)
        return usage();
    const std::string command = argv[1];
    const std::vector<std::string> rest(argv + 2, argv + argc);
    if (command == "serve")
        return serve(rest);
    if (command == "init-roles" && rest.size() == 1)
        return init_roles(rest[0]);
    if (command == "user")
        return user(rest);
    if (command == "token")
        return token(rest);
    return usage();
}
