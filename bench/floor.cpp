// kt42r-bench-floor: the floor the report tool is measured against. It
// reads a log data file whole, as a plain program would (fread in large
// pieces), and writes the given number of bytes to the output with buffered
// writes. No record is looked at: what is left is the file I/O any report
// of that size needs.
//
//   kt42r-bench-floor LOGDATA OUTPUT BYTES
#include <cstdio>
#include <cstdlib>
#include <vector>

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: kt42r-bench-floor LOGDATA OUTPUT BYTES\n");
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
    std::FILE* out = std::fopen(argv[2], "wb");
    if (!out)
        return 1;
    unsigned long long left = std::strtoull(argv[3], nullptr, 10);
    std::vector<char> line(100, 'x');
    line.back() = '\n';
    line[0] = static_cast<char>('0' + sum % 10);
    while (left > 0) {
        std::size_t k = left < line.size() ? static_cast<std::size_t>(left) : line.size();
        if (std::fwrite(line.data(), 1, k, out) != k)
            return 1;
        left -= k;
    }
    return std::fclose(out) == 0 ? 0 : 1;
}
