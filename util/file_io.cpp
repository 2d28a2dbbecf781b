#include "util/file_io.h"

#include "platform/files/file_io_os.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <optional>

namespace kt42r {

namespace {

struct WriteLimit {
    std::size_t room;
    int error_number;
};
std::optional<WriteLimit> write_limit;

}  // namespace

FileProblem file_problem_of(int error_number)
{
    switch (error_number) {
    case ENOSPC:
    case EFBIG:
#ifdef EDQUOT
    case EDQUOT:
#endif
        return FileProblem::DiskFull;
    case EACCES:
    case EPERM:
#ifdef EROFS
    case EROFS:
#endif
        return FileProblem::NoAccess;
    default:
        return FileProblem::Other;
    }
}

FileProblem file_problem_of(const std::error_code& error)
{
    if (!error)
        return FileProblem::None;
    // The system's own codes (Windows error numbers) map to errno values
    // through their generic condition.
    const std::error_condition condition = error.default_error_condition();
    if (condition.category() != std::generic_category())
        return FileProblem::Other;
    return file_problem_of(condition.value());
}

const char* file_problem_text(FileProblem problem)
{
    switch (problem) {
    case FileProblem::None: return "no problem";
    case FileProblem::DiskFull: return "disk full";
    case FileProblem::NoAccess: return "no permission";
    case FileProblem::Other: break;
    }
    return "write error";
}

void limit_file_writes(std::size_t room, int error_number)
{
    write_limit = WriteLimit{room, error_number};
}

void unlimit_file_writes()
{
    write_limit.reset();
}

namespace {

// How many of size bytes the next write may put on the disk: all of them
// unless a test has limited the room. 0 for a size above 0 means the room
// is used up; errno then holds the error the test asked for.
std::size_t write_allowance(std::size_t size)
{
    if (!write_limit)
        return size;
    const std::size_t n = std::min(size, write_limit->room);
    write_limit->room -= n;
    if (n == 0 && size > 0)
        errno = write_limit->error_number;
    return n;
}

void note_problem(FileProblem* why)
{
    if (why)
        *why = file_problem_of(errno);
}

// Writes all of size bytes; false, with errno set, when the disk took fewer.
bool write_all(int fd, const void* data, std::size_t size)
{
    const auto* p = static_cast<const std::uint8_t*>(data);
    while (size > 0) {
        const std::size_t allowed = write_allowance(size);
        if (allowed == 0)
            return false;
        const long w = file_io_os::write_some(fd, p, allowed);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0) {
            if (w == 0)
                errno = EIO;  // no progress and no reason given
            return false;
        }
        p += w;
        size -= static_cast<std::size_t>(w);
    }
    return true;
}

// Closes fd; a failing close (a write error the system held back) counts
// when everything before it went well.
bool close_checked(int fd, bool ok, FileProblem* why)
{
    if (!file_io_os::close_file(fd) && ok) {
        note_problem(why);
        return false;
    }
    return ok;
}

}  // namespace

bool write_file_flushed(const std::string& path, const void* data, std::size_t size,
                        FileProblem* why)
{
    const int fd = file_io_os::open_for_write(path);
    if (fd < 0) {
        note_problem(why);
        return false;
    }
    bool ok = write_all(fd, data, size) && file_io_os::flush_to_disk(fd);
    if (!ok)
        note_problem(why);
    ok = close_checked(fd, ok, why);
    if (!ok)
        file_io_os::remove_file(path);  // what was written is incomplete
    return ok;
}

bool append_to_file(const std::string& path, const void* data, std::size_t size,
                    FileProblem* why)
{
    const int fd = file_io_os::open_for_append(path);
    if (fd < 0) {
        note_problem(why);
        return false;
    }
    bool ok = write_all(fd, data, size);
    if (!ok)
        note_problem(why);
    return close_checked(fd, ok, why);
}

bool write_file_atomic(const std::string& path, const void* data, std::size_t size,
                       FileProblem* why)
{
    std::string tmp = path + ".tmp";
    // std::filesystem::rename replaces an existing file on every platform;
    // the C library's rename does not on Windows.
    if (!write_file_flushed(tmp, data, size, why))
        return false;
    std::error_code ec;
    std::filesystem::rename(tmp, path, ec);
    if (ec) {
        if (why)
            *why = file_problem_of(ec);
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

void remove_file(const std::string& path)
{
    file_io_os::remove_file(path);
}

}  // namespace kt42r
