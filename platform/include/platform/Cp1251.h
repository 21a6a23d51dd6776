#pragma once
// Windows-1251 text at the boundary of stored records and files. Inside the program text is
// UTF-8; stored single-byte text (the settings file, own-format documents, logs, fixed name
// fields of records) is Windows-1251. Characters the code page lacks become '?', and so does
// each byte of malformed UTF-8.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace ov {

std::string Utf8ToCp1251(std::string_view utf8);
std::string Cp1251ToUtf8(std::string_view cp1251);

// Fills a fixed char field of `size` bytes: at most size - 1 characters, a terminating zero,
// and zeros to the end, so records repeat byte for byte. Every Windows-1251 character is one
// byte, so the cut always falls on a character boundary of the source.
void Utf8ToCp1251Field(std::string_view utf8, char* field, size_t size);
// Reads a fixed char field up to its first zero (or its end, when it has none).
std::string Cp1251FieldToUtf8(const char* field, size_t size);
// The same straight into a char buffer of `size` bytes, as Utf8CopyToBuffer copies that text
// (cut at a character boundary, then a terminating zero), with no string made on the way.
// Returns the number of bytes copied.
size_t Cp1251FieldToUtf8Buffer(const char* field, size_t fieldSize, char* buffer, size_t size);
// The text as a fixed Windows-1251 field of `size` bytes holds it (cut to the field, unmapped
// characters replaced); no text gives "".
std::string FitCp1251Field(std::string_view utf8, size_t size);
std::string FitCp1251Field(const char* utf8, size_t size);

// Code point of one Windows-1251 byte, and the byte of a code point (-1 when it has none).
uint32_t Cp1251ByteToCodePoint(uint8_t byte);
int CodePointToCp1251Byte(uint32_t codePoint);

// The longest prefix of `utf8` of at most `maxBytes` bytes that ends on a character boundary.
std::string_view Utf8Truncate(std::string_view utf8, size_t maxBytes);
// Copies into a char buffer of `size` bytes (size - 1 bytes at most, cut at a character
// boundary, then a terminating zero). Returns the number of bytes copied.
size_t Utf8CopyToBuffer(std::string_view utf8, char* buffer, size_t size);

// Decodes one UTF-8 character at `pos`; malformed input gives U+FFFD and advances one byte.
uint32_t Utf8Decode(std::string_view s, size_t& pos);
void Utf8Append(std::string& out, uint32_t codePoint);

}  // namespace ov
