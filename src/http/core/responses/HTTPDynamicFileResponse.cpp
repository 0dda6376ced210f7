/*
 * Replaces placeholders, keys enclosed by a separator on both sides, while the file is being read.
 * The base class does the reading and notifying; processReadBuffer() rewrites each chunk in place
 * before it becomes data_. Text that might belong to an unfinished placeholder or separator stays
 * in readBuffer_ and is scanned again with the next chunk.
 */
#include "http/core/responses/HTTPDynamicFileResponse.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstring>

#include "foundation/text/KSStringCore.h"
#include "platform/Console.h"
#include "platform/Format.h"

std::shared_ptr<HTTPDynamicFileResponse>
HTTPDynamicFileResponse::initWithFilePathContentTypeForConnectionSeparatorReplacementDictionary(
    const std::optional<std::string>& filePath, std::optional<std::string> contentType,
    const std::shared_ptr<HTTPConnection>& connection, const std::string& separator,
    platform::Dictionary replacementDictionary) {
    if (!filePath) {
        platform::consoleWriteLine(
            KSFormat("%@: Init failed - Nil filePath", "HTTPDynamicFileResponse"));
        return nullptr;
    }
    // An empty separator could not mark where a key starts or ends, so it is refused, without a
    // log line.
    if (separator.empty())
        return nullptr;
    struct stat st {};
    if (::stat(filePath->c_str(), &st) != 0) {
        platform::consoleWriteLine(
            KSFormat("%@: Init failed - Unable to get file attributes. filePath: %@",
                     "HTTPDynamicFileResponse", *filePath));
        return nullptr;
    }
    return std::make_shared<HTTPDynamicFileResponse>(*filePath, uint64_t(st.st_size),
                                                     std::move(contentType), connection, separator,
                                                     std::move(replacementDictionary));
}

std::shared_ptr<HTTPDynamicFileResponse>
HTTPDynamicFileResponse::initWithFilePathForConnectionSeparatorReplacementDictionary(
    const std::optional<std::string>& filePath, const std::shared_ptr<HTTPConnection>& connection,
    const std::string& separator, platform::Dictionary replacementDictionary) {
    return initWithFilePathContentTypeForConnectionSeparatorReplacementDictionary(
        filePath, std::nullopt, connection, separator, std::move(replacementDictionary));
}

HTTPDynamicFileResponse::HTTPDynamicFileResponse(std::string filePath, uint64_t fileLength,
                                                 std::optional<std::string> contentType,
                                                 const std::shared_ptr<HTTPConnection>& connection,
                                                 std::string separator,
                                                 platform::Dictionary replacementDictionary)
    : HTTPAsyncFileResponse(std::move(filePath), fileLength, std::move(contentType), connection),
      separator_(std::move(separator)), replacementDict_(std::move(replacementDictionary)) {}

// Replacements change the number of bytes handed over, so comparing fileOffset_ with fileLength_
// would not find the end. Done means that the file is read, nothing is kept back and nothing
// waits.
bool HTTPDynamicFileResponse::isDone() {
    std::lock_guard lock(mutex_);
    return readOffset_ == fileLength_ && readBufferOffset_ == 0 && !data_;
}

void HTTPDynamicFileResponse::processReadBuffer() {
    const size_t n = separator_.size();
    size_t length = size_t(readBufferOffset_);
    bool inPlaceholder = false;
    size_t placeholderStart = 0;
    // Bytes before this were inserted or already decided: never scanned
    // again, never kept back.
    size_t decided = 0;
    size_t i = 0;
    while (n > 0 && i + n <= length) {
        if (std::memcmp(readBuffer_.data() + i, separator_.data(), n) != 0) {
            ++i;
            continue;
        }
        // Separators pair up: the first opens a placeholder, the next closes it.
        if (!inPlaceholder) {
            inPlaceholder = true;
            placeholderStart = i;
            i += n;
            continue;
        }
        inPlaceholder = false;
        size_t keyStart = placeholderStart + n;
        // With separator "%%", "a%%NAME%%b" has placeholderStart 1, keyStart 3, i 7 and
        // placeholderEnd 9, so the key is "NAME". The value "Bob" replaces 8 bytes by 3: length
        // goes from 10 to 5 and the scan resumes at 4.
        std::string key(reinterpret_cast<const char*>(readBuffer_.data() + keyStart),
                        i - keyStart);
        size_t placeholderEnd = i + n;
        auto it = KSString::isValidUTF8(key) ? replacementDict_.find(key) : replacementDict_.end();
        if (it == replacementDict_.end()) {
            i = placeholderEnd; // unknown: stays as it is
            decided = i;
            continue;
        }
        std::string value = it->second.description();
        size_t oldSize = placeholderEnd - placeholderStart;
        // Growing by at least 256 bytes saves a resize for each small replacement that follows.
        if (value.size() > oldSize) {
            size_t grow = value.size() - oldSize;
            if (readBuffer_.size() < length + grow)
                readBuffer_.resize(length + std::max<size_t>(grow, 256));
        }
        // The tail moves first, since a longer value would overwrite it. Source and target may
        // overlap, hence memmove.
        std::memmove(readBuffer_.data() + placeholderStart + value.size(),
                     readBuffer_.data() + placeholderEnd, length - placeholderEnd);
        std::memcpy(readBuffer_.data() + placeholderStart, value.data(), value.size());
        length = length - oldSize + value.size();
        // Scanning resumes behind the inserted text, so a separator inside a value is never taken
        // for a placeholder.
        i = placeholderStart + value.size();
        decided = i;
    }

    size_t handOver = length;
    // While more of the file is to come, an open placeholder is kept from its first byte.
    // Otherwise the last n - 1 bytes are kept, as they may begin a separator: with "%%" and 100
    // undecided bytes, 99 go out. At the end of the file everything goes out, an unclosed
    // placeholder unchanged.
    if (readOffset_ < fileLength_) {
        if (inPlaceholder)
            handOver = placeholderStart;
        else if (n > 1)
            handOver = std::max(decided, length >= n - 1 ? length - (n - 1) : 0);
    }
    data_ = platform::Bytes(readBuffer_.begin(), readBuffer_.begin() + long(handOver));
    size_t kept = length - handOver;
    // Kept bytes move to the front, where the next read appends to them.
    if (kept > 0)
        std::memmove(readBuffer_.data(), readBuffer_.data() + handOver, kept);
    readBufferOffset_ = kept;
}
