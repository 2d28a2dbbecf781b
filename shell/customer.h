// The customer trailer: a text block appended to the program file that
// selects the customer code and the model word.
//
// The last 512 bytes of the program file are searched for the 34-byte
// marker; from there five lines follow: the marker line, company name, web
// address, customer code, model word (each at most 255 characters, a
// trailing CR removed).
#pragma once

#include <string>

namespace kt42r {

inline constexpr const char* TRAILER_MARKER = "@www.tarnwick-kt.com(ID:61408273)@";
inline constexpr const char* DEFAULT_CUSTOMER_CODE = "00001";
inline constexpr const char* DEFAULT_MODEL_WORD = "KT42R";
inline constexpr const char* PROGRAM_VERSION = "1.05.2";
inline constexpr const char* PROGRAM_VERSION_DATE = "2021-10-18";
inline constexpr const char* NOTICE_TEXT = "(C) 2021 Tarnwick";

struct CustomerTrailer {
    std::string company;
    std::string web_address;
    std::string customer_code = DEFAULT_CUSTOMER_CODE;
    std::string model_word = DEFAULT_MODEL_WORD;

    bool overwrite_names() const { return customer_code == "00700"; }
    bool soho() const { return customer_code == "00800"; }
};

// Reads the trailer from the program file; defaults when the file is
// shorter than 512 bytes, cannot be opened or has no marker.
CustomerTrailer read_customer_trailer(const std::string& program_path);

// Parses a 512-byte tail (exposed for tests and fuzzing).
CustomerTrailer parse_customer_trailer(const unsigned char* tail, std::size_t size);

// The text block that selects code and model word, as appended to a copy
// of the program by the trailer tool.
std::string make_customer_trailer(const std::string& company, const std::string& web_address,
                                  const std::string& customer_code, const std::string& model_word);

}  // namespace kt42r
