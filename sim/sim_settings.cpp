/*
 * Parses a machine description such as "eraser,ports=16,faults=0.1". The text is split at commas:
 * the first part names the kind, and each further key=value part is looked up in a static key
 * table whose setter checks the value and writes one SimSettings field. Everything goes into a
 * local copy that is handed back only when every part and the cross-field checks pass, so the
 * caller's settings are left untouched on failure.
 */
#include "sim/sim_settings.h"

#include "model/machine_kind.h"
#include "util/text.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace kt42r {

namespace {

bool parse_unsigned(const std::string& v, std::uint64_t lo, std::uint64_t hi, std::uint64_t& out)
{
    // Digits only, so a sign, spaces or an empty text are refused before strtoull sees them.
    if (v.empty() || v.find_first_not_of("0123456789") != std::string::npos)
        return false;
    errno = 0;
    char* end = nullptr;
    unsigned long long n = std::strtoull(v.c_str(), &end, 10);
    // errno catches values past 64 bits, such as 18446744073709551616.
    if (errno != 0 || *end != '\0' || n < lo || n > hi)
        return false;
    out = n;
    return true;
}

bool parse_number(const std::string& v, double lo, double hi, double& out)
{
    // Digits and dots only: no sign or exponent. strtod stops at a second dot, so "1.2.3" fails
    // the end check.
    if (v.empty() || v.find_first_not_of("0123456789.") != std::string::npos)
        return false;
    char* end = nullptr;
    double d = std::strtod(v.c_str(), &end);
    if (*end != '\0' || !std::isfinite(d) || d < lo || d > hi)
        return false;
    out = d;
    return true;
}

bool parse_version(const std::string& v)
{
    int a = 0, b = 0, c = 0, n = 0;
    // %n records how much was read, so trailing text such as "v2.36.8x" is refused. The text may
    // be at most 10 characters in all.
    return v.size() <= 10 && std::sscanf(v.c_str(), "v%d.%d.%d%n", &a, &b, &c, &n) == 3 &&
           static_cast<std::size_t>(n) == v.size();
}

// One entry of the key table: its name, the range text used in error messages, and a setter that
// checks the value and writes it, returning false to refuse it.
struct Key {
    const char* name;
    const char* expected;  // for the message
    std::function<bool(const std::string&, SimSettings&)> set;
};

// Makes a setter for an unsigned field. Each range given in the table fits the field's type, so
// the cast keeps the value.
template <typename T>
std::function<bool(const std::string&, SimSettings&)> unsigned_key(T SimSettings::*field,
                                                                   std::uint64_t lo, std::uint64_t hi)
{
    return [=](const std::string& v, SimSettings& s) {
        std::uint64_t n = 0;
        if (!parse_unsigned(v, lo, hi, n))
            return false;
        s.*field = static_cast<T>(n);
        return true;
    };
}

std::function<bool(const std::string&, SimSettings&)> number_key(double SimSettings::*field,
                                                                 double lo, double hi)
{
    // parse_number writes the field only on success.
    return [=](const std::string& v, SimSettings& s) { return parse_number(v, lo, hi, s.*field); };
}

const std::vector<Key>& keys()
{
    // Built once on first use; lookups scan it in order.
    static const std::vector<Key> table = {
        {"id", "1 to 63 characters",
         [](const std::string& v, SimSettings& s) {
             if (v.empty() || v.size() > 63)
                 return false;
             s.id = v;
             return true;
         }},
        {"ports", "1 to 512", unsigned_key(&SimSettings::ports, 1, 512)},
        {"firmware", "a version text such as v2.36.8",
         [](const std::string& v, SimSettings& s) {
             if (!parse_version(v))
                 return false;
             s.firmware = v;
             return true;
         }},
        {"log", "0 to 1000000", unsigned_key(&SimSettings::log, 0, 1000000)},
        {"nickname", "up to 56 characters",
         [](const std::string& v, SimSettings& s) {
             if (v.size() > 56)
                 return false;
             s.nickname = v;
             return true;
         }},
        {"runs", "0 to 100000", unsigned_key(&SimSettings::runs, 0, 100000)},
        {"job", "copy, compare, copycompare or getid",
         [](const std::string& v, SimSettings& s) {
             // An unknown job word leaves panel_job 0 and is refused, and the whole settings copy
             // is then thrown away.
             const std::uint8_t code = v == "copy" ? 1 : v == "compare" ? 2 : v == "copycompare" ? 3
                                     : v == "getid"                     ? 26
                                                                        : 0;
             s.panel_job = code;
             return code != 0;
         }},
        {"copytime", "1 to 86400 seconds", unsigned_key(&SimSettings::copy_seconds, 1, 86400)},
        {"faults", "a share from 0 to 1", number_key(&SimSettings::faults, 0, 1)},
        {"losses", "a share from 0 to 1", number_key(&SimSettings::losses, 0, 1)},
        {"late", "a share from 0 to 1", number_key(&SimSettings::late, 0, 1)},
        {"plug", "seconds, 0 or more", number_key(&SimSettings::plug, 0, 1e9)},
        {"unplug", "seconds, 0 or more", number_key(&SimSettings::unplug, 0, 1e9)},
        {"seed", "a whole number", unsigned_key(&SimSettings::seed, 0, UINT64_MAX)},
        {"delay", "0 to 5000 milliseconds", unsigned_key(&SimSettings::delay_ms, 0, 5000)},
        {"wire", "0 to 100 milliseconds per report", unsigned_key(&SimSettings::wire_ms, 0, 100)},
        {"abort", "10, 11, 15 or 16",
         [](const std::string& v, SimSettings& s) {
             if (v != "10" && v != "11" && v != "15" && v != "16")
                 return false;
             // The text is already one of the four numbers, so atoi reads it whole.
             s.abort_reason = static_cast<std::uint8_t>(std::atoi(v.c_str()));
             return true;
         }},
        {"probe", "bad or good",
         [](const std::string& v, SimSettings& s) {
             if (v != "bad" && v != "good")
                 return false;
             s.damage_probe = v == "bad";
             return true;
         }},
        {"infoblock", "yes or no",
         [](const std::string& v, SimSettings& s) {
             if (v != "yes" && v != "no")
                 return false;
             s.info_block = v == "yes";
             return true;
         }},
    };
    return table;
}

std::string key_list()
{
    std::string list;
    for (const Key& k : keys())
        list += (list.empty() ? "" : ", ") + std::string(k.name);
    return list;
}

// Keeps empty parts: "a,,b" gives three parts, and an empty text gives one empty part, so items[0]
// always exists.
std::vector<std::string> split(std::string_view text, char separator)
{
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (;;) {
        std::size_t end = text.find(separator, start);
        parts.emplace_back(text.substr(start, end == std::string_view::npos ? end : end - start));
        if (end == std::string_view::npos)
            return parts;
        start = end + 1;
    }
}

bool parse_kind(const std::string& word, SimKind& kind)
{
    // Matches the word against each kind's name as sim_kind_name gives it.
    for (SimKind k : {SimKind::Duplicator, SimKind::Eraser, SimKind::Type6}) {
        if (word == sim_kind_name(k)) {
            kind = k;
            return true;
        }
    }
    return false;
}

}  // namespace

const char* sim_kind_name(SimKind kind)
{
    // Any value other than Eraser or Type6 reads as "duplicator".
    switch (kind) {
    case SimKind::Eraser:
        return "eraser";
    case SimKind::Type6:
        return "type6";
    case SimKind::Duplicator:
        break;
    }
    return "duplicator";
}

std::uint8_t sim_device_type(SimKind kind)
{
    switch (kind) {
    case SimKind::Eraser:
        return device_type_byte(MachineKind::Eraser);
    case SimKind::Type6:
        return device_type_byte(MachineKind::Type6);
    case SimKind::Duplicator:
        break;
    }
    return device_type_byte(MachineKind::Duplicator);
}

bool parse_machine_description(std::string_view text, SimSettings& settings, std::string& error)
{
    std::vector<std::string> items = split(text, ',');
    SimSettings s;
    if (!parse_kind(items[0], s.kind)) {
        error = strprintf("unknown machine kind '%s' in '%.*s' (duplicator, eraser or type6)",
                          items[0].c_str(), static_cast<int>(text.size()), text.data());
        return false;
    }
    for (std::size_t i = 1; i < items.size(); ++i) {
        const std::string& item = items[i];
        // An item without '=' has the whole item as its name. If that name is a key, the missing
        // value is reported as bad, with an empty value.
        std::size_t eq = item.find('=');
        std::string name = item.substr(0, eq);
        const Key* key = nullptr;
        // A key given twice is applied twice, and the later value wins.
        for (const Key& k : keys())
            if (name == k.name)
                key = &k;
        if (!key) {
            error = strprintf("unknown key '%s' in '%.*s' (keys: %s)", name.c_str(),
                              static_cast<int>(text.size()), text.data(), key_list().c_str());
            return false;
        }
        std::string value = eq == std::string::npos ? std::string() : item.substr(eq + 1);
        if (eq == std::string::npos || !key->set(value, s)) {
            error = strprintf("bad value '%s' for %s in '%.*s' (%s)", value.c_str(), key->name,
                              static_cast<int>(text.size()), text.data(), key->expected);
            return false;
        }
    }
    // The three shares together may not pass 1, so faults 0.5 with losses 0.6 is refused.
    if (s.faults + s.losses + s.late > 1) {
        error = strprintf("faults, losses and late add up to more than 1 in '%.*s'",
                          static_cast<int>(text.size()), text.data());
        return false;
    }
    // Only checked when an unplug time is set: plug=5 with unplug=5 is refused, while unplug=6 is
    // taken.
    if (s.unplug >= 0 && s.unplug <= s.plug) {
        error = strprintf("unplug must come after plug in '%.*s'", static_cast<int>(text.size()),
                          text.data());
        return false;
    }
    // Settings are written only here, after every check.
    settings = s;
    return true;
}

}  // namespace kt42r
