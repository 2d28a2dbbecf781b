// One PDF file from the parts libharu writes. libharu holds a whole
// document in memory until it saves it (some 40 KB a certificate page), so
// a long set is drawn as parts of a few hundred pages, each saved to memory
// and appended here; only the file offsets of the objects and the list of
// pages stay behind.
//
// A part is read as libharu 2.3 writes it: "N 0 obj" ... "endobj" objects
// at the offsets of one classic xref table, a trailer naming /Root and
// /Info, the catalog naming one page tree whose kids are the pages, and
// streams as "<<...>>\nstream\r\n" DATA "\nendstream" with an indirect or
// direct /Length. Every offset, length and reference is checked against
// the part before use; anything else is refused.
//
// The file: the parts' objects renumbered from 4 on (catalog and
// information of each part left out, its page tree a node below the
// file's, so that no array holds more than a part's pages or the parts),
// then object 1 the page tree's root, 2 the catalog, 3 the information, the
// xref table and the trailer.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace kt42r {

class PdfJoin {
public:
    PdfJoin() = default;
    PdfJoin(const PdfJoin&) = delete;
    PdfJoin& operator=(const PdfJoin&) = delete;
    ~PdfJoin();

    // Creates (replaces) path; false with a message.
    bool open(const std::string& path, std::string& error);
    // Appends the pages of one part, in their order; false with a message.
    bool append(std::string_view part, std::string& error);
    // Writes the page tree, catalog, information (title and producer, PDF
    // text strings of printable ASCII), xref and trailer, and closes the
    // file; false with a message.
    bool finish(const std::string& title, const std::string& producer, std::string& error);

private:
    bool put(std::string_view bytes);
    void start_object(std::uint32_t number);

    std::FILE* file_ = nullptr;
    bool failed_ = false;
    std::uint64_t written_ = 0;
    std::vector<std::uint64_t> offsets_ = std::vector<std::uint64_t>(4, 0);  // by object number
    std::vector<std::uint32_t> nodes_;  // a page tree node a part
    std::uint64_t page_count_ = 0;
    std::uint32_t parts_ = 0;
};

}  // namespace kt42r
