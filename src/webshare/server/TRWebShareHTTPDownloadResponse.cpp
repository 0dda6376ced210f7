/*
 * Serves a file as a download by leaving the file itself to HTTPFileResponse and replacing just
 * its headers. The factory lets the plain response accept and resolve the path, cleans the name,
 * and builds the final object from both; httpHeaders() then encodes that name on each call.
 */
#include "webshare/server/TRWebShareHTTPDownloadResponse.h"

#include <sys/stat.h>

#include "foundation/files/KSFileUtilities.h"
#include "foundation/text/KSStringCore.h"
#include "platform/Format.h"

namespace {

// Letters, digits and "-_.~" stay; every other byte is percent-encoded.
std::string downloadRespEncodedName(const std::string& name) {
    static const char* hex = "0123456789ABCDEF";
    std::string result;
    for (unsigned char c : name) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
            c == '-' || c == '_' || c == '.' || c == '~') {
            result += char(c);
        } else {
            result += '%';
            // The high four bits come first, then the low four: a space, 0x20, becomes %20, and a
            // two-byte letter 0xC3 0xA9 becomes %C3%A9. The unsigned loop variable keeps bytes
            // from 0x80 up from turning into negative indexes.
            result += hex[c >> 4];
            result += hex[c & 15];
        }
    }
    return result;
}

} // namespace

std::shared_ptr<TRWebShareHTTPDownloadResponse>
TRWebShareHTTPDownloadResponse::initWithFilePathDownloadNameForConnection(
    const std::string& filePath, const std::optional<std::string>& downloadName,
    const std::shared_ptr<HTTPConnection>& connection) {
    // The plain file response checks the file and resolves the path.
    auto plain = HTTPFileResponse::initWithFilePathForConnection(filePath, connection);
    if (!plain)
        return nullptr;
    std::string name = KSFileSafeFileName(
        downloadName.value_or(KSString::lastPathComponent(filePath)), true);
    return std::make_shared<TRWebShareHTTPDownloadResponse>(plain->filePath(),
                                                            plain->contentLength(), connection,
                                                            std::move(name));
}

TRWebShareHTTPDownloadResponse::TRWebShareHTTPDownloadResponse(
    std::string filePath, uint64_t fileLength, const std::shared_ptr<HTTPConnection>& connection,
    std::string downloadName)
    : HTTPFileResponse(std::move(filePath), fileLength, std::nullopt, connection),
      downloadName_(std::move(downloadName)) {}

HTTPHeaderFields TRWebShareHTTPDownloadResponse::httpHeaders() {
    // One encoded text serves both forms of the name. As quotes, semicolons and line breaks are
    // percent-encoded, the name cannot end the quoted string or add a header.
    std::string encoded = downloadRespEncodedName(downloadName_);
    return {
        {"Content-Type", "application/force-download"},
        {"Content-Transfer-Encoding", "binary"},
        {"Content-Disposition",
         KSFormat("attachment;filename=\"%@\";filename*=UTF-8''%@", encoded, encoded)},
    };
}
