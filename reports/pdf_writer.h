// The PDF writer: turns the text report into a PDF 1.2 file, built byte by
// byte without a PDF library or compression.
//
// File layout:
//   "%PDF-1.2\n", "%" E2 E3 CF D3 "\n"
//   objects 1, 2   link annotations with URI actions (not on any page)
//   object 3       document information (creation date, producer, title)
//   objects 4, 5   font encoding and font F1 (Courier)
//   objects 6-8    font F2, a CID font with its descendant and descriptor
//                  (declared, never used by the text)
//   object 11      page resources
//   for page p = 0, 1, ...: object 12+3p the page, 13+3p its content
//                  stream, 14+3p the stream's length
//   object 9       catalog;  object 10 page tree (900 x 637 points)
//   cross-reference table, trailer, startxref, %%EOF
// A page holds at most 50 text lines in 9-point Courier (leading 11, first
// line 11 points below y 600). From the second separator line (a line that
// begins with 10 '=') on, a page also ends after each separator, so every
// job block of the report starts a new page.
#pragma once

#include "util/clock.h"

#include <functional>
#include <string>
#include <string_view>

namespace kt42r {

// The PDF for a text, with now as its creation date. Lines are split as a
// line reader with a 512-byte buffer splits them (at most 511 bytes, the LF
// included) and kept with their line ends.
std::string pdf_from_text(std::string_view text, const LocalTime& now);

// Receives the PDF piece by piece, in order; false stops the writing.
using PdfSink = std::function<bool(std::string_view piece)>;
// The same PDF handed out in pieces of about a MiB, so that the PDF of a
// big report is never held whole. False when the sink failed.
bool write_pdf_from_text(std::string_view text, const LocalTime& now, const PdfSink& sink);

// Reads text_path in text mode (each CR LF is an LF of the text, as
// append_text_mode wrote it) and writes the PDF to pdf_path ("wb"). False
// when the text file cannot be read or the PDF file cannot be created or
// written.
bool text_to_pdf(const std::string& text_path, const std::string& pdf_path, Clock& clock);

}  // namespace kt42r
