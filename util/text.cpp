#include "util/text.h"

#include <cstdio>
#include <vector>

namespace kt42r {

std::string vstrprintf(const char* fmt, std::va_list args)
{
    std::va_list copy;
    va_copy(copy, args);
    int n = std::vsnprintf(nullptr, 0, fmt, copy);
    va_end(copy);
    if (n <= 0)
        return {};
    std::string out(static_cast<std::size_t>(n), '\0');
    std::vsnprintf(out.data(), out.size() + 1, fmt, args);
    return out;
}

std::string strprintf(const char* fmt, ...)
{
    std::va_list args;
    va_start(args, fmt);
    std::string out = vstrprintf(fmt, args);
    va_end(args);
    return out;
}

std::string to_crlf(std::string_view text)
{
    std::string out;
    out.reserve(text.size() + text.size() / 16 + 2);
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r'))
            out.push_back('\r');
        out.push_back(text[i]);
    }
    return out;
}

void append_text_mode(std::string& out, std::string_view text)
{
    out.reserve(out.size() + text.size() + text.size() / 16 + 1);
    std::size_t start = 0;
    for (std::size_t lf; (lf = text.find('\n', start)) != std::string_view::npos; start = lf + 1) {
        out.append(text.substr(start, lf - start));
        out.append("\r\n");
    }
    out.append(text.substr(start));
}

std::size_t undo_text_mode(char* bytes, std::size_t size)
{
    std::size_t kept = 0;
    for (std::size_t i = 0; i < size; ++i) {
        if (bytes[i] == '\r' && i + 1 < size && bytes[i + 1] == '\n')
            continue;  // the LF that follows is kept
        bytes[kept++] = bytes[i];
    }
    return kept;
}

std::string_view strip_line_end(std::string_view line)
{
    if (!line.empty() && line.back() == '\n')
        line.remove_suffix(1);
    if (!line.empty() && line.back() == '\r')
        line.remove_suffix(1);
    return line;
}

std::string safe_file_name(std::string_view id)
{
    std::string out;
    out.reserve(id.size());
    for (char c : id) {
        auto u = static_cast<unsigned char>(c);
        bool bad = u < 0x20 || u == 0x7F || c == '/' || c == '\\' || c == ':' || c == '*' ||
                   c == '?' || c == '"' || c == '<' || c == '>' || c == '|';
        out.push_back(bad ? '_' : c);
    }
    // ".." anywhere could climb out of a folder once joined; a name of only
    // dots is no name at all.
    for (std::size_t pos; (pos = out.find("..")) != std::string::npos;)
        out.replace(pos, 2, "__");
    if (out.empty() || out == ".")
        out = "_";
    return out;
}

}  // namespace kt42r
