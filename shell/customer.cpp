#include "shell/customer.h"

#include <cstdio>
#include <cstring>
#include <vector>

namespace kt42r {

namespace {

constexpr std::size_t TAIL_SIZE = 512;
constexpr std::size_t LINE_MAX = 255;

// One line from pos up to the next LF (not included); false when no
// character could be read (the scan then stops, as a failed %[^\n] does).
bool scan_line(const char* text, std::size_t size, std::size_t& pos, std::string& out)
{
    std::size_t start = pos;
    while (pos < size && text[pos] != '\n' && text[pos] != '\0')
        ++pos;
    if (pos == start)
        return false;
    out.assign(text + start, pos - start);
    // The "\n" between the scanned lines matches any run of white space,
    // so blank lines and leading blanks of the next line are skipped.
    while (pos < size && (text[pos] == '\n' || text[pos] == ' ' || text[pos] == '\t' ||
                          text[pos] == '\r' || text[pos] == '\v' || text[pos] == '\f'))
        ++pos;
    if (!out.empty() && out.back() == '\r')
        out.pop_back();
    if (out.size() > LINE_MAX)
        out.resize(LINE_MAX);
    return true;
}

}  // namespace

CustomerTrailer parse_customer_trailer(const unsigned char* tail, std::size_t size)
{
    CustomerTrailer result;
    // The tail sits in a zeroed buffer twice its size, so the lines that
    // start near its end stop at a zero byte.
    std::vector<char> buf(2 * TAIL_SIZE, '\0');
    if (tail && size > 0)
        std::memcpy(buf.data(), tail, std::min(size, TAIL_SIZE));
    const std::size_t marker_len = std::strlen(TRAILER_MARKER);
    for (std::size_t at = 0; at < TAIL_SIZE; ++at) {
        if (std::memcmp(buf.data() + at, TRAILER_MARKER, marker_len) != 0)
            continue;
        std::string lines[5];
        std::size_t pos = at;
        int got = 0;
        while (got < 5 && scan_line(buf.data(), buf.size(), pos, lines[got]))
            ++got;
        if (got >= 2)
            result.company = lines[1];
        if (got >= 3)
            result.web_address = lines[2];
        if (got >= 4)
            result.customer_code = lines[3];
        if (got >= 5)
            result.model_word = lines[4];
        break;
    }
    return result;
}

CustomerTrailer read_customer_trailer(const std::string& program_path)
{
    std::FILE* f = std::fopen(program_path.c_str(), "rb");
    if (!f)
        return {};
    unsigned char tail[TAIL_SIZE] = {};
    bool ok = std::fseek(f, -static_cast<long>(TAIL_SIZE), SEEK_END) == 0 &&
              std::fread(tail, 1, TAIL_SIZE, f) == TAIL_SIZE;
    std::fclose(f);
    if (!ok)
        return {};
    return parse_customer_trailer(tail, TAIL_SIZE);
}

std::string make_customer_trailer(const std::string& company, const std::string& web_address,
                                  const std::string& customer_code, const std::string& model_word)
{
    return std::string(TRAILER_MARKER) + "\r\n" + company + "\r\n" + web_address + "\r\n" +
           customer_code + "\r\n" + model_word + "\r\n";
}

}  // namespace kt42r
