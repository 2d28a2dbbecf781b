// Base64 (RFC 4648, standard alphabet, "=" padding) for the JSON export's
// stored record bytes and the key and signature files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kt42r {

// The encoded text of n bytes, appended to out.
void append_base64(std::string& out, const std::uint8_t* bytes, std::size_t n);
std::string base64_encode(const std::uint8_t* bytes, std::size_t n);

// The bytes of a padded base64 text; nothing when the text is not exactly
// that (a character outside the alphabet, a wrong length or padding, or
// bits set in the unused low bits of the last character).
std::optional<std::vector<std::uint8_t>> base64_decode(std::string_view text);

}  // namespace kt42r
