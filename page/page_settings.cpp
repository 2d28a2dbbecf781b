#include "page/page_settings.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstdint>
#include <vector>

#include "model/vocabulary.h"
#include "util/file_io.h"
#include "util/text.h"

namespace kt42r {

namespace {

// Far more than any real settings file; a bigger one is not ours.
constexpr std::size_t PAGE_SETTINGS_MAX_FILE = 64 * 1024;
constexpr std::size_t FIRST_LINE_MAX = 1023;

bool is_space(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// A reader over the file's bytes with the habits of fgets and fscanf.
class SettingsReader {
public:
    explicit SettingsReader(std::string_view text) : text_(text) {}

    // fgets: up to max characters, or through the next LF; empty at the end.
    bool line(std::size_t max, std::string& out)
    {
        if (pos_ >= text_.size())
            return false;
        std::size_t end = pos_;
        while (end < text_.size() && end - pos_ < max && text_[end] != '\n')
            ++end;
        if (end < text_.size() && end - pos_ < max)
            ++end;  // the LF belongs to the line
        out.assign(text_.substr(pos_, end - pos_));
        pos_ = end;
        // A C string ends at its first NUL.
        if (auto nul = out.find('\0'); nul != std::string::npos)
            out.erase(nul);
        return true;
    }

    // fscanf("%d\n"): white space, a decimal number, white space. False,
    // with nothing taken, when no number that fits an int stands there.
    bool number(int& out)
    {
        skip_space();
        std::size_t end = pos_;
        if (end < text_.size() && (text_[end] == '-' || text_[end] == '+'))
            ++end;
        std::size_t digits = end;
        while (end < text_.size() && text_[end] >= '0' && text_[end] <= '9')
            ++end;
        if (end == digits)
            return false;
        std::string token(text_.substr(pos_, end - pos_));
        errno = 0;
        long v = std::strtol(token.c_str(), nullptr, 10);
        if (errno == ERANGE || v < INT_MIN || v > INT_MAX)
            return false;
        out = static_cast<int>(v);
        pos_ = end;
        skip_space();
        return true;
    }

private:
    void skip_space()
    {
        while (pos_ < text_.size() && is_space(text_[pos_]))
            ++pos_;
    }

    std::string_view text_;
    std::size_t pos_ = 0;
};

std::string first_word(const std::string& line)
{
    std::size_t start = 0;
    while (start < line.size() && is_space(line[start]))
        ++start;
    std::size_t end = start;
    while (end < line.size() && !is_space(line[end]))
        ++end;
    return line.substr(start, end - start);
}

}  // namespace

std::string page_settings_path(const std::string& log_dir, const std::string& machine_id)
{
    return join_path(log_dir, safe_file_name(machine_id) + ".kt4r-2.par");
}

bool parse_page_settings(std::string_view content, const std::string& machine_id,
                         PageSettings& settings)
{
    SettingsReader in(content);
    std::string line;
    if (!in.line(FIRST_LINE_MAX, line) || first_word(line) != machine_id)
        return false;

    // A number that is not there leaves it and everything after it at the
    // values the caller had.
    int height = 0;
    int count = 0;
    if (!in.number(height))
        return true;
    settings.top_panel_height = height;
    if (!in.number(count))
        return true;
    if (count <= PAGE_WIDTH_TABLE_SIZE) {
        for (int i = 0; i < count; ++i) {
            int width = 0;
            if (!in.number(width))
                return true;
            settings.column_widths[static_cast<std::size_t>(i)] = width;
        }
    }
    if (in.line(PAGE_OUTPUT_FILE_MAX, line)) {
        // Line ends and spaces go from the end in any mix ("a.xml\r \r"),
        // so that the name written back is read back the same.
        line.erase(line.find_last_not_of(" \r\n") + 1);
        line.erase(0, line.find_first_not_of(' '));
        settings.output_file = line;
    }
    return true;
}

bool read_page_settings(const std::string& path, const std::string& machine_id,
                        PageSettings& settings)
{
    std::vector<std::uint8_t> bytes;
    if (!read_whole_file(path, bytes, PAGE_SETTINGS_MAX_FILE))
        return false;
    std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    return parse_page_settings(text, machine_id, settings);
}

std::string format_page_settings(const std::string& machine_id, const PageSettings& settings,
                                 int column_count)
{
    if (column_count < 0)
        column_count = 0;
    if (column_count > PAGE_WIDTH_TABLE_SIZE)
        column_count = PAGE_WIDTH_TABLE_SIZE;
    std::string text = strprintf("%s \n", machine_id.c_str());
    text += strprintf("%d \n", settings.top_panel_height);
    text += strprintf("%d \n", column_count);
    for (int i = 0; i < column_count; ++i)
        text += strprintf("%d \n", settings.column_widths[static_cast<std::size_t>(i)]);
    text += strprintf("%s\n", settings.output_file.c_str());
    return text;
}

bool write_page_settings(const std::string& path, const std::string& machine_id,
                         const PageSettings& settings, int column_count)
{
    std::string text = to_crlf(format_page_settings(machine_id, settings, column_count));
    return write_file_atomic(path, text.data(), text.size());
}

}  // namespace kt42r
