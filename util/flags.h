// Command-line options of the tools: "--name VALUE" and switches "--name".
#pragma once

#include <functional>
#include <span>
#include <string>

namespace kt42r {

struct ValueFlag {
    const char* name;
    std::string* value;
    // Instead of value: takes each value itself (for a flag that may be
    // given more than once); false, with error set, stops the parse.
    std::function<bool(const char* value, std::string& error)> take = {};
};

struct SwitchFlag {
    const char* name;
    bool* on;
};

// Reads argv[1..] into the flags' variables. False, with error saying why,
// for an argument that is no flag or a value flag at the end.
bool parse_flags(int argc, char** argv, std::span<const ValueFlag> values,
                 std::span<const SwitchFlag> switches, std::string& error);

}  // namespace kt42r
