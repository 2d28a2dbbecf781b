// A cursor over the fuzzer's bytes: each target reads its choices (sizes,
// selectors, payloads) from the front; past the end every read gives zero.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <unistd.h>

namespace kt42r::fuzz {

class Input {
public:
    Input(const std::uint8_t* data, std::size_t size) : p_(data), left_(size) {}

    bool empty() const { return left_ == 0; }
    std::size_t left() const { return left_; }

    std::uint8_t u8()
    {
        if (left_ == 0)
            return 0;
        --left_;
        return *p_++;
    }
    std::uint16_t u16() { return static_cast<std::uint16_t>(u8() << 8 | u8()); }
    std::uint32_t u32() { return static_cast<std::uint32_t>(u16()) << 16 | u16(); }

    // Up to n bytes (fewer at the end).
    std::vector<std::uint8_t> bytes(std::size_t n)
    {
        n = std::min(n, left_);
        std::vector<std::uint8_t> out(p_, p_ + n);
        p_ += n;
        left_ -= n;
        return out;
    }
    std::vector<std::uint8_t> rest() { return bytes(left_); }
    std::string text(std::size_t n)
    {
        std::vector<std::uint8_t> b = bytes(n);
        return std::string(b.begin(), b.end());
    }

private:
    const std::uint8_t* p_;
    std::size_t left_;
};

// A private folder for targets that read and write files; made once per
// process and left for the system's temporary-file cleaning.
inline const std::string& scratch_dir()
{
    static const std::string dir = [] {
        char pattern[] = "/tmp/kt42r-fuzz-XXXXXX";
        const char* made = ::mkdtemp(pattern);
        if (!made)
            std::abort();
        return std::string(made);
    }();
    return dir;
}

inline void write_whole_file(const std::string& path, const std::vector<std::uint8_t>& bytes)
{
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        std::abort();
    if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size())
        std::abort();
    std::fclose(f);
}

// A finding that is not a crash: libFuzzer reports the abort with its input.
#define FUZZ_CHECK(cond)                                                              \
    do {                                                                              \
        if (!(cond)) {                                                                \
            std::fprintf(stderr, "check failed: %s (%s:%d)\n", #cond, __FILE__, __LINE__); \
            std::abort();                                                             \
        }                                                                             \
    } while (0)

}  // namespace kt42r::fuzz
