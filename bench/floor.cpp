// kt42r-bench-floor: the floor the report tool is measured against. It
// reads a log data file whole, as a plain program would (fread in large
// pieces), and writes the given number of bytes to the output with buffered
// writes. No record is looked at: what is left is the file I/O any report
// of that size needs.
//
//   kt42r-bench-floor LOGDATA OUTPUT BYTES [TEMP TEMP_BYTES]
//
// With TEMP, it first writes TEMP_BYTES to TEMP, reads them back and
// removes the file, as Save as PDF does with its temporary text.
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

// Writes n bytes of 100-byte lines; false when the file cannot be written.
bool write_lines(const char* path, unsigned long long n, char first)
{
    std::FILE* out = std::fopen(path, "wb");
    if (!out)
        return false;
    std::vector<char> line(100, 'x');
    line.back() = '\n';
    line[0] = first;
    while (n > 0) {
        std::size_t k = n < line.size() ? static_cast<std::size_t>(n) : line.size();
        if (std::fwrite(line.data(), 1, k, out) != k)
            return false;
        n -= k;
    }
    return std::fclose(out) == 0;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 4 && argc != 6) {
        std::fprintf(stderr, "usage: kt42r-bench-floor LOGDATA OUTPUT BYTES [TEMP TEMP_BYTES]\n");
        return 2;
    }
    std::FILE* in = std::fopen(argv[1], "rb");
    if (!in)
        return 1;
    std::vector<unsigned char> data;
    std::vector<unsigned char> chunk(1 << 16);
    std::size_t n;
    while ((n = std::fread(chunk.data(), 1, chunk.size(), in)) > 0)
        data.insert(data.end(), chunk.begin(), chunk.begin() + static_cast<long>(n));
    std::fclose(in);

    // Something of the input goes out, so the read cannot be left out.
    unsigned sum = 0;
    for (std::size_t i = 0; i < data.size(); i += 4096)
        sum += data[i];
    const char first = static_cast<char>('0' + sum % 10);
    if (argc == 6) {
        if (!write_lines(argv[4], std::strtoull(argv[5], nullptr, 10), first))
            return 1;
        std::FILE* temp = std::fopen(argv[4], "rb");
        if (!temp)
            return 1;
        std::vector<unsigned char> text;
        while ((n = std::fread(chunk.data(), 1, chunk.size(), temp)) > 0)
            text.insert(text.end(), chunk.begin(), chunk.begin() + static_cast<long>(n));
        std::fclose(temp);
        std::remove(argv[4]);
        sum += text.empty() ? 0 : text.back();
    }
    return write_lines(argv[2], std::strtoull(argv[3], nullptr, 10), first) ? 0 : 1;
}
