/*
 * Walks argv once and matches each argument exactly, first against the switches and then against
 * the value flags. A value flag consumes the following argument, whatever it looks like.
 */
#include "util/flags.h"

#include <cstring>

namespace kt42r {

bool parse_flags(int argc, char** argv, std::span<const ValueFlag> values,
                 std::span<const SwitchFlag> switches, std::string& error)
{
    for (int i = 1; i < argc; ++i) {
        bool matched = false;
        // A name listed both as a switch and as a value flag acts as a switch; every matching
        // switch is set.
        for (const SwitchFlag& s : switches)
            if (std::strcmp(argv[i], s.name) == 0)
                matched = *s.on = true;
        if (matched)
            continue;
        const ValueFlag* flag = nullptr;
        // With duplicate names, the last matching flag wins.
        for (const ValueFlag& f : values)
            if (std::strcmp(argv[i], f.name) == 0)
                flag = &f;
        if (!flag) {
            error = std::string("unknown argument ") + argv[i];
            return false;
        }
        if (i + 1 >= argc) {
            error = std::string(argv[i]) + " needs a value";
            return false;
        }
        const char* value = argv[++i];
        if (flag->take) {
            if (!flag->take(value, error))
                return false;
        } else {
            *flag->value = value;
        }
    }
    return true;
}

}  // namespace kt42r
