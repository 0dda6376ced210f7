/*
 * Reads binary numbers and text from a file handle and writes text to it. The readers all end in
 * readExactly(), which turns a short read into an exception, whereas the writers answer with a
 * bool. Each call moves the handle's position, so calls must follow the layout of the data. The
 * only state kept between calls is the last encoding reported as unsupported.
 */
#include "foundation/files/KSFileHandleExtension.h"

#include <atomic>
#include <cstring>
#include <memory>


#include "foundation/log/KSFileLog.h"
#include "foundation/runtime/KSException.h"
#include "foundation/runtime/KSMemory.h"
#include "foundation/text/KSStringCore.h"

namespace KSFileHandle {

namespace {

// Also raised for unusable arguments, such as a negative length, so callers have one exception to
// handle for both cases.
[[noreturn]] void raiseOverstep() {
    throw KSException(KSFileHandleExceptionName, KSFileHandleOverstepReason);
}

void readExactly(platform::FileHandle& handle, void* buffer, size_t length) {
    if (length == 0)
        return;
    // A failed read and a short one both differ from the wanted length. A zero length has returned
    // already, so it may come with a null buffer.
    if (handle.readBytes(buffer, length) != int64_t(length))
        raiseOverstep();
}

// Reads N bytes in the given order into an unsigned value; 0 for an unknown
// order (the bytes are still consumed).
template <size_t N> uint64_t readOrdered(platform::FileHandle& handle, uint8_t endian) {
    uint8_t bytes[N];
    readExactly(handle, bytes, N);
    uint64_t value = 0;
    // The bytes 01 02 give 0x0201 (513) in little-endian order and 0x0102 (258) in big-endian
    // order. Shifting builds the value independently of the host's own byte order.
    if (endian == KSEndianLittle) {
        for (size_t i = N; i-- > 0;)
            value = (value << 8) | bytes[i];
    } else if (endian == KSEndianBig) {
        for (size_t i = 0; i < N; ++i)
            value = (value << 8) | bytes[i];
    }
    return value;
}

// Atomic because lines may be written from several threads at once.
std::atomic<KSStringEncoding> lastReportedEncoding{0};

} // namespace

uint8_t readByte(platform::FileHandle& handle) {
    uint8_t b;
    readExactly(handle, &b, 1);
    return b;
}

int8_t readChar(platform::FileHandle& handle) {
    return int8_t(readByte(handle));
}

int16_t readInt16WithEndian(platform::FileHandle& handle, uint8_t endian) {
    // Cut to the unsigned type of the same width first, then reinterpreted as signed: the
    // little-endian bytes FE FF give 0xFFFE, which is -2.
    return int16_t(uint16_t(readOrdered<2>(handle, endian)));
}

int32_t readInt32WithEndian(platform::FileHandle& handle, uint8_t endian) {
    return int32_t(uint32_t(readOrdered<4>(handle, endian)));
}

double readDoubleWithEndian(platform::FileHandle& handle, uint8_t endian) {
    uint64_t bits = readOrdered<8>(handle, endian);
    double d;
    // Copies the bit pattern unchanged; a cast would convert the integer's numeric value instead.
    std::memcpy(&d, &bits, sizeof d);
    return d;
}

int16_t readInt16(platform::FileHandle& handle) {
    // The code 0 is KSEndianLittle, so the three readers without an order parameter read
    // little-endian data.
    return readInt16WithEndian(handle, 0);
}
int32_t readInt32(platform::FileHandle& handle) {
    return readInt32WithEndian(handle, 0);
}
double readDouble(platform::FileHandle& handle) {
    return readDoubleWithEndian(handle, 0);
}

void readDataOfLengthToBufferBufferLength(platform::FileHandle& handle, int32_t length,
                                          void* buffer, int32_t bufferLength) {
    // The sign is tested before the cast to size_t, where a negative length would become a huge
    // one.
    if (length < 0 || bufferLength < length || (length > 0 && !buffer))
        raiseOverstep();
    readExactly(handle, buffer, size_t(length));
}

void readCStringToBufferBufferLength(platform::FileHandle& handle, char* buffer,
                                     int32_t bufferLength) {
    // Reads byte by byte so that the position ends just after the NUL. The length includes the
    // NUL: 4 bytes hold "abc", while "abcd" fills the buffer and raises with no terminator stored.
    // A length of 0 raises without reading.
    for (int32_t i = 0; i < bufferLength; ++i) {
        uint8_t b = readByte(handle);
        buffer[i] = char(b);
        if (b == 0)
            return;
    }
    raiseOverstep();
}

std::optional<std::string> readStringOfLengthWithEncoding(platform::FileHandle& handle,
                                                          int32_t length,
                                                          KSStringEncoding encoding) {
    if (length < 0)
        raiseOverstep();
    std::string bytes(size_t(length), '\0');
    readExactly(handle, bytes.data(), bytes.size());
    // The position has already moved by the full length, whatever the text's own length: a field
    // of 8 bytes holding "ab" and a NUL gives "ab" and still advances by 8.
    if (auto nul = bytes.find('\0'); nul != std::string::npos)
        bytes.resize(nul);
    return KSString::stringWithBytesEncoding(bytes, encoding);
}

std::optional<std::string> readStringWithEncoding(platform::FileHandle& handle,
                                                  KSStringEncoding encoding) {
    size_t capacity = 256;
    // Owned by a smart pointer because readByte() raises when the file ends before a NUL, and the
    // block must be freed then too.
    std::unique_ptr<char, void (*)(void*)> buffer(static_cast<char*>(KSMemoryAlloc(capacity)),
                                                  KSMemoryFree);
    size_t used = 0;
    for (;;) {
        if (used == capacity) {
            // Grows by half: 256, 384, 576 and so on.
            size_t grown = capacity + (capacity < 2 ? 1 : capacity / 2);
            char* block = static_cast<char*>(KSMemoryRealloc(buffer.get(), capacity, grown));
            // The old block was handed to the reallocation, so it is released without being freed;
            // reset() alone would free it again.
            buffer.release();
            buffer.reset(block);
            capacity = grown;
        }
        char c = char(readByte(handle));
        buffer.get()[used++] = c;
        if (c == '\0')
            break;
    }
    return KSString::stringWithBytesEncoding(std::string_view(buffer.get(), used - 1), encoding);
}

void seekForwardOffset(platform::FileHandle& handle, uint64_t offset) {
    int64_t here = handle.offsetInFile();
    // Compared by subtraction because here + offset could overflow.
    if (here < 0 || offset > uint64_t(INT64_MAX - here))
        raiseOverstep();
    uint64_t wanted = uint64_t(here) + offset;
    int64_t end = handle.seekToEndOfFile();
    // Landing exactly on the end is allowed: from 10 in a file of 100 bytes an offset of 90
    // succeeds, while 91 puts the position back to 10 and raises.
    if (end < 0 || uint64_t(end) < wanted) {
        handle.seekToFileOffset(uint64_t(here));
        raiseOverstep();
    }
    if (handle.seekToFileOffset(wanted) != int64_t(wanted))
        raiseOverstep();
}

bool writeUTF8String(platform::FileHandle& handle, std::string_view string) {
    return handle.writeBytes(string.data(), string.size());
}

bool writeUTF8StringLine(platform::FileHandle& handle, std::string_view string) {
    // Joined into one string so that the text and its newline go out in a single write.
    std::string line(string);
    line += '\n';
    return handle.writeBytes(line.data(), line.size());
}

bool writeUTF8StringEmptyLine(platform::FileHandle& handle) {
    return handle.writeBytes("\n", 1);
}

bool writeLineEncoding(platform::FileHandle& handle, const std::optional<std::string>& line,
                       KSStringEncoding encoding) {
    if (!line)
        return true;
    // The newline is added before the conversion so that it is encoded like the rest of the line.
    auto bytes = KSString::dataUsingEncodingAllowLossyConversion(*line + "\n", encoding, true);
    if (!bytes) {
        // The exchange stores the new encoding and compares the previous one in one step: failures
        // for encodings 5, 5, 7, 5 are logged at the first, third and fourth.
        if (lastReportedEncoding.exchange(encoding) != encoding)
            KSLogError("Do not support encoding of %lu", encoding);
        return false;
    }
    return handle.writeBytes(bytes->data(), bytes->size());
}

} // namespace KSFileHandle
