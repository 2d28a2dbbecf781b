// The mixing function behind every deterministic choice of the virtual
// machine (fault draws, drives, log contents): splitmix64.
#pragma once

#include <cstdint>
#include <string_view>

namespace kt42r {

inline std::uint64_t sim_mix(std::uint64_t x)
{
    x += 0x9E3779B97F4A7C15ull;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}

// FNV-1a of a text, to key choices by a Machine ID or a version text.
inline std::uint64_t sim_hash_text(std::string_view text)
{
    std::uint64_t h = 0xCBF29CE484222325ull;
    for (char c : text)
        h = (h ^ static_cast<std::uint8_t>(c)) * 0x100000001B3ull;
    return h;
}

}  // namespace kt42r
