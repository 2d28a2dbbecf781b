// Small text helpers shared by every layer that writes files or diagnostics.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace kt42r {

// Format checks by the compiler. mingw-w64 builds use the C99 printf of
// its runtime (%zu, %lld) and are checked against that dialect, not
// Microsoft's; compilers without the attribute check nothing.
#if defined(__MINGW_PRINTF_FORMAT)
#define KT42R_PRINTF_FORMAT(f, a) __attribute__((format(__MINGW_PRINTF_FORMAT, f, a)))
#elif defined(__GNUC__)
#define KT42R_PRINTF_FORMAT(f, a) __attribute__((format(printf, f, a)))
#else
#define KT42R_PRINTF_FORMAT(f, a)
#endif

// printf into a std::string (the program's format strings are printf's).
std::string strprintf(const char* fmt, ...) KT42R_PRINTF_FORMAT(1, 2);
std::string vstrprintf(const char* fmt, std::va_list args);

// Text-mode files carry CR LF on every platform: every LF that is not
// already preceded by CR becomes CR LF.
std::string to_crlf(std::string_view text);

// A C runtime's text mode, for a file that is written and read back: the
// write stores every LF as CR LF, even one already behind a CR (CR CR LF),
// and the read turns every CR LF back into LF. Together they give back
// exactly the bytes written, whatever line ends those hold; to_crlf keeps
// a CR LF as it is and so cannot be undone.
void append_text_mode(std::string& out, std::string_view text);
// Undoes append_text_mode in place; returns the length left.
std::size_t undo_text_mode(char* bytes, std::size_t size);

// Readers accept CR LF and LF: drops one trailing "\n" or "\r\n".
std::string_view strip_line_end(std::string_view line);

// A Machine ID (or any name from outside) in the form it takes in file
// names. Letters, digits, '-', '_', '.' and blanks stand as they are, so
// ordinary IDs such as QX01 keep their names; every other byte, '%' itself,
// a leading '.', a '.' that follows another and the first letter of a name
// Windows keeps for a device (CON, NUL, COM1...) become '%' and two
// upper-case hex digits; the empty ID is "%00". The form cannot leave a
// folder, and no two IDs share one: unescaping gives the ID back.
std::string safe_file_name(std::string_view id);

// Whether two IDs name the same files on a file system that ignores
// letter case (Windows), where their file-name forms differ only in case.
bool same_file_name(std::string_view id_a, std::string_view id_b);

// Length of the UTF-8 sequence at s[i], 0 when it is not a well-formed one
// (overlong forms, surrogates and values above U+10FFFF included).
std::size_t utf8_length(std::string_view s, std::size_t i);
// The code point of the well-formed sequence of that length at s[i].
std::uint32_t utf8_code_point(std::string_view s, std::size_t i, std::size_t length);

// The text without blanks and tabs at either end.
std::string_view trim_blanks(std::string_view text);

// Well-formed UTF-8 without control characters (tab included): a value that
// is shown as one line.
bool printable_utf8_line(std::string_view text);

}  // namespace kt42r
