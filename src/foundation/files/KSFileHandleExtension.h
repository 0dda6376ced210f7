#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "foundation/text/KSStringEncoding.h"
#include "platform/FileHandle.h"

inline constexpr const char* KSFileHandleExceptionName = "NSFileHandleException";
inline constexpr const char* KSFileHandleOverstepReason = "overstep the length of file";

// Endianness codes of the number readers; any other code reads as 0 after
// consuming the bytes.
enum KSEndian : uint8_t {
    KSEndianLittle = 0,
    KSEndianBig = 1,
};

// Readers and writers of binary import files and text exports on the
// platform's file handle. Every reader raises KSException
// "NSFileHandleException" ("overstep the length of file") when the file ends
// before the bytes it needs; the position is then wherever the read stopped.
namespace KSFileHandle {

uint8_t readByte(platform::FileHandle& handle);
int8_t readChar(platform::FileHandle& handle);
int16_t readInt16WithEndian(platform::FileHandle& handle, uint8_t endian);
int32_t readInt32WithEndian(platform::FileHandle& handle, uint8_t endian);
double readDoubleWithEndian(platform::FileHandle& handle, uint8_t endian);
int16_t readInt16(platform::FileHandle& handle);
int32_t readInt32(platform::FileHandle& handle);
double readDouble(platform::FileHandle& handle);
// Raises before reading when the buffer is shorter than the length.
void readDataOfLengthToBufferBufferLength(platform::FileHandle& handle, int32_t length,
                                          void* buffer, int32_t bufferLength);
// Stores bytes up to and including a NUL; raises when the buffer fills first.
void readCStringToBufferBufferLength(platform::FileHandle& handle, char* buffer,
                                     int32_t bufferLength);
// The text of `length` bytes up to the first NUL among them; nil when it is
// not text in the encoding.
std::optional<std::string> readStringOfLengthWithEncoding(platform::FileHandle& handle,
                                                          int32_t length,
                                                          KSStringEncoding encoding);
// The text before the next NUL (which is consumed); nil when not decodable.
std::optional<std::string> readStringWithEncoding(platform::FileHandle& handle,
                                                  KSStringEncoding encoding);
void seekForwardOffset(platform::FileHandle& handle, uint64_t offset);

bool writeUTF8String(platform::FileHandle& handle, std::string_view string);
bool writeUTF8StringLine(platform::FileHandle& handle, std::string_view string);
bool writeUTF8StringEmptyLine(platform::FileHandle& handle);
// The line plus "\n" in the encoding, unrepresentable characters replaced by
// "?"; nothing for a nil line. An encoding that gives no bytes is logged
// ("Do not support encoding of %lu"), once while it stays the last one.
bool writeLineEncoding(platform::FileHandle& handle, const std::optional<std::string>& line,
                       KSStringEncoding encoding);

// The text in the encoding with unrepresentable characters replaced; empty
// when the encoding is unknown.
std::string bytesOfStringInEncoding(std::string_view utf8, KSStringEncoding encoding);

} // namespace KSFileHandle
