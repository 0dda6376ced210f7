#pragma once

#include <memory>
#include <optional>
#include <string>

#include "http/core/responses/HTTPFileResponse.h"

// A file sent as a download: exactly the three headers that make a browser
// save it under the download name.
class TRWebShareHTTPDownloadResponse : public HTTPFileResponse {
public:
    // Nil when the file cannot be read. The name defaults to the file's last
    // path component and is made safe for a file name.
    static std::shared_ptr<TRWebShareHTTPDownloadResponse>
    initWithFilePathDownloadNameForConnection(const std::string& filePath,
                                              const std::optional<std::string>& downloadName,
                                              const std::shared_ptr<HTTPConnection>& connection);

    // "Content-Type": "application/force-download", "Content-Transfer-Encoding":
    // "binary", "Content-Disposition": attachment with the name, percent-encoded
    // (letters, digits and "-_.~" kept), as filename and filename*.
    HTTPHeaderFields httpHeaders() override;

    const std::string& downloadName() const { return downloadName_; }

    TRWebShareHTTPDownloadResponse(std::string filePath, uint64_t fileLength,
                                   const std::shared_ptr<HTTPConnection>& connection,
                                   std::string downloadName);

private:
    std::string downloadName_;
};
