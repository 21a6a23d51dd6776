#pragma once
// Text of another code page turned into Windows-1251, the form in which stored single-byte
// text is kept (MIF/MID files, dBASE tables that declare another code page). Characters that
// Windows-1251 lacks become '?', and so does each byte the source code page cannot decode.

#include <string>
#include <string_view>

namespace ov {

class Cp1251Converter {
public:
    // `fromCode` is iconv's name of the source code page ("CP1252", "UTF-8", "ISO-8859-5" ...).
    explicit Cp1251Converter(std::string_view fromCode);
    ~Cp1251Converter();
    Cp1251Converter(const Cp1251Converter&) = delete;
    Cp1251Converter& operator=(const Cp1251Converter&) = delete;

    // False when the code page is unknown; Convert then answers the text unchanged.
    bool IsValid() const { return m_kind != Kind::Unknown; }
    std::string Convert(std::string_view text);

private:
    enum class Kind { Unknown, Same, Utf8, Iconv };
    Kind m_kind = Kind::Unknown;
    void* m_iconv = nullptr;   // iconv_t from the code page to UTF-8
};

// One conversion; for many texts of one code page keep a Cp1251Converter.
std::string ConvertToCp1251(std::string_view text, std::string_view fromCode);

}  // namespace ov
