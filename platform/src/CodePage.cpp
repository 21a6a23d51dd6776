/*
 * Converts text from a named encoding to Windows-1251. The constructor chooses the route by name:
 * a plain copy, the UTF-8 decoder, or an iconv descriptor whose UTF-8 output Convert then passes
 * to Utf8ToCp1251. The descriptor lives as long as the converter and carries state, so one
 * converter can take many texts in turn but must not be shared by threads converting at once.
 */
#include "platform/CodePage.h"

#include <iconv.h>

#include <cerrno>
#include <string>

#include "platform/CaseFold.h"
#include "platform/Cp1251.h"

namespace ov {

namespace {

bool IsCp1251Name(std::string_view name)
{
    return EqualNoCase(name, "CP1251") || EqualNoCase(name, "WINDOWS-1251") || EqualNoCase(name, "MS-CYRL");
}

bool IsUtf8Name(std::string_view name)
{
    return EqualNoCase(name, "UTF-8") || EqualNoCase(name, "UTF8");
}

}  // namespace

Cp1251Converter::Cp1251Converter(std::string_view fromCode)
{
    if (IsCp1251Name(fromCode)) {
        m_kind = Kind::Same;
    } else if (IsUtf8Name(fromCode)) {
        m_kind = Kind::Utf8;
    } else {
        // iconv_open needs a terminated string, which a string_view does not promise.
        const std::string name(fromCode);
        iconv_t cd = iconv_open("UTF-8", name.c_str());
        if (cd != reinterpret_cast<iconv_t>(-1)) {
            m_iconv = cd;
            m_kind = Kind::Iconv;
        }
    }
}

Cp1251Converter::~Cp1251Converter()
{
    if (m_iconv)
        iconv_close(static_cast<iconv_t>(m_iconv));
}

std::string Cp1251Converter::Convert(std::string_view text)
{
    switch (m_kind) {
    case Kind::Unknown:
    case Kind::Same:
        return std::string(text);
    case Kind::Utf8:
        return Utf8ToCp1251(text);
    case Kind::Iconv:
        break;
    }
    iconv_t cd = static_cast<iconv_t>(m_iconv);
    // Puts the descriptor back in its initial shift state, whatever the previous text left behind.
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    std::string utf8;
    utf8.reserve(text.size() * 2);
    char chunk[1024];
    char* in = const_cast<char*>(text.data());
    size_t inLeft = text.size();
    while (inLeft > 0) {
        char* out = chunk;
        size_t outLeft = sizeof(chunk);
        const size_t r = iconv(cd, &in, &inLeft, &out, &outLeft);
        // A call that fails may still have converted the text before the stop, so its output is
        // kept before the error is looked at.
        utf8.append(chunk, static_cast<size_t>(out - chunk));
        if (r != static_cast<size_t>(-1))
            continue;
        // Only the chunk was full: `in` and `inLeft` have already moved on, and the next turn goes
        // on with an empty chunk.
        if (errno == E2BIG)
            continue;
        // A byte the code page cannot decode (or a sequence cut off at the end): one '?' for
        // it, and decoding starts afresh after it.
        utf8 += '?';
        ++in;
        --inLeft;
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
    // Shift sequences of stateful code pages end here.
    char* out = chunk;
    size_t outLeft = sizeof(chunk);
    iconv(cd, nullptr, nullptr, &out, &outLeft);
    utf8.append(chunk, static_cast<size_t>(out - chunk));
    return Utf8ToCp1251(utf8);
}

std::string ConvertToCp1251(std::string_view text, std::string_view fromCode)
{
    Cp1251Converter converter(fromCode);
    return converter.Convert(text);
}

}  // namespace ov
