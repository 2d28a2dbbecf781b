#include "logstore/log_data_file.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <new>
#include <stdexcept>
#include <system_error>

#include "logstore/log_database.h"
#include "model/machine_info.h"
#include "util/file_io.h"
#include "util/text.h"

namespace kt42r {

namespace {

constexpr std::size_t TITLE_SIZE = 100;
constexpr std::size_t VERSION_OFFSET = 120;

// Fixed, exactly 100 characters; differs from the database title.
constexpr char LOGDATA_TITLE[TITLE_SIZE + 1] =
    "KT42R monitor job log data file                                                                     ";
static_assert(sizeof(LOGDATA_TITLE) == TITLE_SIZE + 1);

constexpr const char* LOGDATA_SUFFIX = ".KT42R.LOGDATA";

class File {
public:
    File(const std::string& path, const char* mode) : f_(std::fopen(path.c_str(), mode)) {}
    ~File()
    {
        if (f_)
            std::fclose(f_);
    }
    File(const File&) = delete;
    File& operator=(const File&) = delete;

    std::FILE* get() const { return f_; }
    explicit operator bool() const { return f_ != nullptr; }
    bool read(void* p, std::size_t n) { return std::fread(p, 1, n, f_) == n; }

private:
    std::FILE* f_;
};

// 0, or 4 / 5 when the header is not one of ours.
int check_header(const std::uint8_t* header)
{
    if (std::memcmp(header, LOGDATA_TITLE, TITLE_SIZE) != 0)
        return DATABASE_WRONG_TITLE;
    if (std::memcmp(header + VERSION_OFFSET, LOGDATA_VERSION_TEXT.data(), LOGDATA_VERSION_TEXT.size()) != 0)
        return DATABASE_WRONG_VERSION;
    return DATABASE_PASS;
}

// The header of a file opened for reading: 0, or 1 (not opened), 3 (too
// short), 4 or 5.
int read_header(File& f, const std::string& path)
{
    // A path that is there but cannot be opened (a folder, no access) is
    // not a missing file: on Windows opening a folder fails, where Linux
    // opens it and fails the read.
    if (!f)
        return file_exists(path) ? DATABASE_CORRUPT : DATABASE_NOT_EXIST;
    std::uint8_t header[LOGDATA_HEADER_SIZE];
    if (!f.read(header, sizeof header))
        return DATABASE_CORRUPT;
    return check_header(header);
}

// Whether a file of at least 512 bytes starts with our header; why says
// what else it is.
bool header_is_ours(const std::string& path, FileProblem& why)
{
    File f(path, "rb");
    if (!f) {
        why = file_problem_of(errno);
        return false;
    }
    std::uint8_t header[LOGDATA_HEADER_SIZE];
    if (f.read(header, sizeof header) && check_header(header) == DATABASE_PASS)
        return true;
    why = FileProblem::Other;
    return false;
}

bool size_of(const std::string& path, std::uintmax_t& size)
{
    std::error_code ec;
    size = std::filesystem::file_size(path, ec);
    return !ec;
}

bool resize(const std::string& path, std::uintmax_t size, FileProblem* why = nullptr)
{
    std::error_code ec;
    std::filesystem::resize_file(path, size, ec);
    if (ec && why)
        *why = file_problem_of(ec);
    return !ec;
}

// Whole records in a file of the given size.
std::uintmax_t whole_record_end(std::uintmax_t size)
{
    return LOGDATA_HEADER_SIZE + (size - LOGDATA_HEADER_SIZE) / LOG_RECORD_SIZE * LOG_RECORD_SIZE;
}

// Moves to offset; false past what fseek can reach.
bool seek_to(std::FILE* f, std::uintmax_t offset)
{
    return offset <= static_cast<std::uintmax_t>(LONG_MAX) &&
           std::fseek(f, static_cast<long>(offset), SEEK_SET) == 0;
}

// append_log_record without the bookkeeping of why.
bool append_whole_record(const std::string& path, const std::uint8_t* bytes, std::size_t length,
                         FileProblem& why)
{
    why = FileProblem::Other;
    if (bytes == nullptr || length != LOG_RECORD_SIZE)
        return false;
    std::uintmax_t size = 0;
    if (!size_of(path, size) || size < LOGDATA_HEADER_SIZE) {
        // No file, or one cut short inside its header: it holds no record,
        // so a fresh header loses nothing.
        if (!create_logdata_file(path, &why))
            return false;
        size = LOGDATA_HEADER_SIZE;
    }
    if (!header_is_ours(path, why))
        return false;  // another program's file, or one whose header is damaged: keep it as it is
    const std::uintmax_t end = whole_record_end(size);
    if (end != size && !resize(path, end, &why))
        return false;
    if (append_to_file(path, bytes, length, &why))
        return true;
    // All or nothing: a record that is half in the file would be fetched
    // again and stored twice. Cutting back needs no room on the disk.
    resize(path, end);
    return false;
}

}  // namespace

std::vector<std::uint8_t> logdata_header()
{
    std::vector<std::uint8_t> h(LOGDATA_HEADER_SIZE, 0);
    std::memcpy(h.data(), LOGDATA_TITLE, TITLE_SIZE);
    std::memcpy(h.data() + VERSION_OFFSET, LOGDATA_VERSION_TEXT.data(), LOGDATA_VERSION_TEXT.size());
    return h;
}

std::string logdata_file_path(const std::string& dir, const std::string& machine_id)
{
    return join_path(dir, safe_file_name(machine_id) + LOGDATA_SUFFIX);
}

std::optional<std::string> logdata_machine_id(std::string_view file_name)
{
    const std::string_view suffix = LOGDATA_SUFFIX;
    if (file_name.size() <= suffix.size() || !file_name.ends_with(suffix))
        return std::nullopt;
    const std::string_view stem = file_name.substr(0, file_name.size() - suffix.size());
    auto hex = [](char c) -> int {
        if (c >= '0' && c <= '9')
            return c - '0';
        return c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
    };
    std::string id;
    for (std::size_t i = 0; i < stem.size(); ++i) {
        if (stem[i] != '%') {
            id.push_back(stem[i]);
            continue;
        }
        const int high = i + 2 < stem.size() ? hex(stem[i + 1]) : -1;
        const int low = i + 2 < stem.size() ? hex(stem[i + 2]) : -1;
        if (high < 0 || low < 0)
            return std::nullopt;
        id.push_back(static_cast<char>(high * 16 + low));
        i += 2;
    }
    // Only the one spelling this program makes of an ID names its file.
    if (stem == "%00")
        id.clear();
    if (safe_file_name(id) != stem)
        return std::nullopt;
    return id;
}

bool create_logdata_file(const std::string& path, FileProblem* why)
{
    std::vector<std::uint8_t> h = logdata_header();
    return write_file_atomic(path, h.data(), h.size(), why);
}

bool append_log_record(const std::string& path, const std::uint8_t* bytes, std::size_t length,
                       FileProblem* why)
{
    FileProblem problem = FileProblem::None;
    const bool ok = append_whole_record(path, bytes, length, problem);
    if (why)
        *why = ok ? FileProblem::None : problem;
    return ok;
}

std::uint32_t stored_record_no(const std::uint8_t* record, const MachineInfo& info)
{
    if (info.log_byte_order_mark() == 1) {
        std::uint32_t v;
        std::memcpy(&v, record, sizeof v);
        return v;
    }
    return read_u32_be(record);
}

bool append_log_record(const std::string& path, const std::uint8_t* bytes, std::size_t length,
                       MachineInfo& info, FileProblem* why)
{
    if (!append_log_record(path, bytes, length, why))
        return false;
    info.set_LOG_lastStoredNo(stored_record_no(bytes, info));
    return true;
}

int read_last_record_no(const std::string& path, MachineInfo& info)
{
    // Nothing counts as stored until a record has been read from the file:
    // a file that cannot be read (or is not ours) must not leave a number
    // behind that skips the machine's first records once it can be written.
    info.set_LOG_lastStoredNo(0xFFFFFFFFu);
    auto f = std::make_unique<File>(path, "rb");
    if (!*f) {
        // Only a missing file is created: one that exists but cannot be
        // opened (permissions, another program) must not be truncated.
        if (file_exists(path) || !create_logdata_file(path))
            return DATABASE_CREATE_FAIL;
        f = std::make_unique<File>(path, "rb");
        if (!*f)
            return DATABASE_CREATE_FAIL;
    }
    // A file cut short inside its header (after a crash or a full disk)
    // holds no record; the next append starts it afresh.
    std::uint8_t header[LOGDATA_HEADER_SIZE];
    if (!f->read(header, sizeof header))
        return DATABASE_CORRUPT;
    if (int code = check_header(header))
        return code;

    std::uintmax_t size = 0;
    if (!size_of(path, size))
        return DATABASE_CORRUPT;
    // Only a whole record counts: a partial one after the header leaves
    // the file without records.
    std::uintmax_t end = whole_record_end(size);
    if (end > LOGDATA_HEADER_SIZE) {
        std::uint8_t record[LOG_RECORD_SIZE];
        std::uintmax_t last = end - LOG_RECORD_SIZE;
        if (!seek_to(f->get(), last) || !f->read(record, sizeof record))
            return DATABASE_CORRUPT;
        info.set_LOG_lastStoredNo(stored_record_no(record, info));
    }
    return DATABASE_PASS;
}

LogDataReader::LogDataReader(std::size_t window_records, std::size_t record_size)
    : window_records_(std::max<std::size_t>(window_records, 1)),
      record_size_(record_size == 0 ? LOG_RECORD_SIZE : record_size)
{
}

int LogDataReader::open(const std::string& path)
{
    carried_ = 0;
    file_.reset(std::fopen(path.c_str(), "rb"));
    std::uint8_t header[LOGDATA_HEADER_SIZE];
    if (!file_)
        status_ = file_exists(path) ? DATABASE_CORRUPT : DATABASE_NOT_EXIST;
    else if (std::fread(header, 1, sizeof header, file_.get()) != sizeof header)
        status_ = DATABASE_CORRUPT;
    else
        status_ = check_header(header);
    if (status_ != DATABASE_PASS)
        file_.reset();
    return status_;
}

bool LogDataReader::next(LogDataRecords& window)
{
    window.count = 0;
    window.record_size = record_size_;
    if (!file_)
        return false;
    const std::size_t room = window_records_ * record_size_;
    if (window.bytes.size() != room) {
        try {
            window.bytes.resize(room);
        } catch (const std::bad_alloc&) {
            status_ = DATABASE_NO_MEMORY;
            file_.reset();
            return false;
        }
    }
    // The part of a record the last read ended in starts this window.
    if (carried_ > 0)
        std::memmove(window.bytes.data(), window.bytes.data() + room - record_size_, carried_);
    std::size_t have = carried_;
    for (std::size_t n; have < room && (n = std::fread(window.bytes.data() + have, 1, room - have, file_.get())) > 0;)
        have += n;
    if (std::ferror(file_.get())) {
        status_ = DATABASE_CORRUPT;
        file_.reset();
        return false;
    }
    window.count = have / record_size_;
    carried_ = have % record_size_;
    // The carried bytes go to the last record's place, where the next
    // window takes them from; whole records stay where they are.
    if (carried_ > 0)
        std::memmove(window.bytes.data() + room - record_size_, window.bytes.data() + have - carried_, carried_);
    if (window.count == 0)
        file_.reset();  // the end: a partial record left is not one
    return window.count > 0;
}

int walk_logdata_file(LogDataReader& opened, const RecordWindowVisit& visit)
{
    LogDataRecords window;
    while (opened.next(window))
        if (!visit(window))
            return DATABASE_PASS;
    return opened.status();
}

int walk_logdata_file(const std::string& path, const RecordWindowVisit& visit)
{
    LogDataReader reader;
    if (int code = reader.open(path))
        return code;
    return walk_logdata_file(reader, visit);
}

int read_logdata_file(const std::string& path, LogDataRecords& out, std::size_t record_size)
{
    out = LogDataRecords{};
    if (record_size == 0)
        record_size = LOG_RECORD_SIZE;
    File f(path, "rb");
    if (int code = read_header(f, path))
        return code;

    std::vector<std::uint8_t> bytes;
    try {
        std::uintmax_t size = 0;
        if (size_of(path, size) && size > LOGDATA_HEADER_SIZE)
            bytes.reserve(static_cast<std::size_t>(size - LOGDATA_HEADER_SIZE));
        std::uint8_t chunk[65536];
        std::size_t n;
        while ((n = std::fread(chunk, 1, sizeof chunk, f.get())) > 0)
            bytes.insert(bytes.end(), chunk, chunk + n);
    } catch (const std::bad_alloc&) {
        return DATABASE_NO_MEMORY;
    } catch (const std::length_error&) {
        return DATABASE_NO_MEMORY;
    }
    if (std::ferror(f.get()))
        return DATABASE_CORRUPT;
    out.count = bytes.size() / record_size;
    out.record_size = record_size;
    out.bytes = std::move(bytes);
    return DATABASE_PASS;
}

int read_logdata_records(const std::string& path, std::size_t first, std::size_t max_count,
                         LogDataRecords& out, std::size_t& file_count)
{
    out = LogDataRecords{};
    file_count = 0;
    File f(path, "rb");
    if (int code = read_header(f, path))
        return code;
    std::uintmax_t size = 0;
    if (!size_of(path, size) || size < LOGDATA_HEADER_SIZE)
        return DATABASE_CORRUPT;
    const std::uintmax_t whole = (size - LOGDATA_HEADER_SIZE) / LOG_RECORD_SIZE;
    if (whole > SIZE_MAX / LOG_RECORD_SIZE)
        return DATABASE_NO_MEMORY;
    const auto count = static_cast<std::size_t>(whole);
    const std::size_t n = first < count ? std::min(count - first, max_count) : 0;
    try {
        out.bytes.resize(n * LOG_RECORD_SIZE);
    } catch (const std::bad_alloc&) {
        return DATABASE_NO_MEMORY;
    }
    if (n > 0 && (!seek_to(f.get(), LOGDATA_HEADER_SIZE + std::uintmax_t{first} * LOG_RECORD_SIZE) ||
                  !f.read(out.bytes.data(), out.bytes.size()))) {
        // The file was cut while it was read: a reader sees it as damaged.
        out = LogDataRecords{};
        return DATABASE_CORRUPT;
    }
    out.count = n;
    file_count = count;
    return DATABASE_PASS;
}

}  // namespace kt42r
