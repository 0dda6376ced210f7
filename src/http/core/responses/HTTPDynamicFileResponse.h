#pragma once

#include <memory>
#include <optional>
#include <string>

#include "http/core/responses/HTTPAsyncFileResponse.h"
#include "platform/Value.h"

// A text file sent in chunked coding with its placeholders replaced: a key
// between two separators ("%%ERROR_TITLE%%") becomes the text of its value
// in the dictionary; an unknown key stays as it is. Byte ranges never apply.
class HTTPDynamicFileResponse : public HTTPAsyncFileResponse {
public:
    static std::shared_ptr<HTTPDynamicFileResponse>
    initWithFilePathContentTypeForConnectionSeparatorReplacementDictionary(
        const std::optional<std::string>& filePath, std::optional<std::string> contentType,
        const std::shared_ptr<HTTPConnection>& connection, const std::string& separator,
        platform::Dictionary replacementDictionary);
    static std::shared_ptr<HTTPDynamicFileResponse>
    initWithFilePathForConnectionSeparatorReplacementDictionary(
        const std::optional<std::string>& filePath,
        const std::shared_ptr<HTTPConnection>& connection, const std::string& separator,
        platform::Dictionary replacementDictionary);

    bool isChunked() override { return true; }
    uint64_t contentLength() override { return 0; }
    void setOffset(uint64_t) override {}
    bool isDone() override;

    HTTPDynamicFileResponse(std::string filePath, uint64_t fileLength,
                            std::optional<std::string> contentType,
                            const std::shared_ptr<HTTPConnection>& connection,
                            std::string separator, platform::Dictionary replacementDictionary);

protected:
    void processReadBuffer() override;
    const char* logName() const override { return "HTTPDynamicFileResponse"; }

private:
    std::string separator_;
    platform::Dictionary replacementDict_;
};
