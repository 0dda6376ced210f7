#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// Text encodings, numbered as the platform numbers them (0: none).
using KSStringEncoding = uint64_t;
inline constexpr KSStringEncoding KSASCIIStringEncoding = 1;
inline constexpr KSStringEncoding KSJapaneseEUCStringEncoding = 3;
inline constexpr KSStringEncoding KSUTF8StringEncoding = 4;
inline constexpr KSStringEncoding KSISOLatin1StringEncoding = 5;
inline constexpr KSStringEncoding KSShiftJISStringEncoding = 8;
inline constexpr KSStringEncoding KSISOLatin2StringEncoding = 9;
inline constexpr KSStringEncoding KSWindowsCP1251StringEncoding = 11;
inline constexpr KSStringEncoding KSWindowsCP1252StringEncoding = 12;
inline constexpr KSStringEncoding KSWindowsCP1253StringEncoding = 13;
inline constexpr KSStringEncoding KSWindowsCP1254StringEncoding = 14;
inline constexpr KSStringEncoding KSWindowsCP1250StringEncoding = 15;
inline constexpr KSStringEncoding KSISO2022JPStringEncoding = 21;
inline constexpr KSStringEncoding KSUTF16BigEndianStringEncoding = 0x90000100;
inline constexpr KSStringEncoding KSUTF16LittleEndianStringEncoding = 0x94000100;
inline constexpr KSStringEncoding KSUTF32BigEndianStringEncoding = 0x98000100;
inline constexpr KSStringEncoding KSUTF32LittleEndianStringEncoding = 0x9C000100;
inline constexpr KSStringEncoding KSGB18030StringEncoding = 0x80000632;
inline constexpr KSStringEncoding KSBig5StringEncoding = 0x80000A03;
inline constexpr KSStringEncoding KSEUCKRStringEncoding = 0x80000940;
inline constexpr KSStringEncoding KSKOI8RStringEncoding = 0x80000A02;

namespace KSString {

// The bytes up to the terminating NUL, their encoding detected (no lossy
// conversion; the user's language breaks ties between likely encodings) and
// converted. Nil and encoding 0 when no encoding fits.
std::optional<std::string> stringWithCString(const char* cString);
std::optional<std::string> stringWithCStringUsedEncoding(const char* cString,
                                                         KSStringEncoding* usedEncoding);
KSStringEncoding stringEncodingForCString(const char* cString);

// The bytes converted from the encoding without loss; nil when they are not
// text in that encoding or the encoding is unknown.
std::optional<std::string> stringWithBytesEncoding(std::string_view bytes,
                                                   KSStringEncoding encoding);

// The text's bytes in the encoding; nil for an unknown encoding, or when a
// character has no form there and lossy conversion is not allowed (lossy
// conversion writes "?" for it).
std::optional<std::string> dataUsingEncodingAllowLossyConversion(std::string_view utf8,
                                                                 KSStringEncoding encoding,
                                                                 bool allowLossy);

// Valid UTF-8 unchanged; each maximal ill-formed part of a sequence
// replaced by one U+FFFD, as common decoders replace them (a text written by
// an older or foreign writer may hold bytes that are not UTF-8).
std::string stringByReplacingInvalidUTF8(std::string_view text);
// Appends the text so replaced; cheap when the text is valid, which it
// nearly always is.
void appendReplacingInvalidUTF8(std::string& out, std::string_view text);

} // namespace KSString
