#include "util/file_io.h"

#include <cstdio>
#include <filesystem>
#include <system_error>

namespace kt42r {

bool write_file_atomic(const std::string& path, const void* data, std::size_t size)
{
    std::string tmp = path + ".tmp";
    // std::filesystem::rename replaces an existing file on every platform;
    // the C library's rename does not on Windows.
    if (!write_file_flushed(tmp, data, size))
        return false;
    std::error_code ec;
    std::filesystem::rename(tmp, path, ec);
    if (ec) {
        std::remove(tmp.c_str());
        return false;
    }
    return true;
}

bool read_whole_file(const std::string& path, std::vector<std::uint8_t>& out, std::size_t max_size)
{
    out.clear();
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        return false;
    // Room for the whole file at once: a big one is not copied as it grows.
    std::error_code ec;
    const std::uintmax_t size = std::filesystem::file_size(path, ec);
    if (!ec && size <= max_size)
        out.reserve(static_cast<std::size_t>(size));
    std::uint8_t buf[65536];
    bool ok = true;
    for (;;) {
        std::size_t n = std::fread(buf, 1, sizeof buf, f);
        if (n == 0)
            break;
        if (out.size() + n > max_size) {
            ok = false;
            break;
        }
        out.insert(out.end(), buf, buf + n);
    }
    if (std::ferror(f))
        ok = false;
    std::fclose(f);
    return ok;
}

std::string join_path(const std::string& dir, const std::string& name)
{
    if (dir.empty())
        return name;
    return dir + "/" + name;
}

bool make_dir(const std::string& path)
{
    std::error_code ec;
    std::filesystem::create_directories(path, ec);
    return std::filesystem::is_directory(path, ec);
}

bool file_exists(const std::string& path)
{
    std::error_code ec;
    return std::filesystem::exists(path, ec);
}

}  // namespace kt42r
