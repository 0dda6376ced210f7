#pragma once

#include <memory>
#include <optional>
#include <string>

#include "webshare/server/TRWebShareConnection.h"

class TRFileWebShareHTTPServer;

// A connection of the file share: its pages and static files, icons, the
// listing of a folder, downloads and uploads into the shared folder.
// "path" texts are kept inside the shared folder (TRFileWebShareDocuments).
class TRFileWebShareHTTPConnection : public TRWebShareConnection {
public:
    using TRWebShareConnection::TRWebShareConnection;

    std::shared_ptr<HTTPResponse> httpResponseForMethodURI(const std::string& method,
                                                           const std::string& path) override;
    std::string uploadFileTempDirectory() const override;

    // "{ \"language\":…, \"app_name\":…}", the values escaped.
    static std::string JSONForConfig();

private:
    std::shared_ptr<TRFileWebShareHTTPServer> fileServer() const;
    std::string sharedFolder() const;
    std::shared_ptr<HTTPResponse> responseForPost(const std::string& uri, const std::string& rawPath);
    std::shared_ptr<HTTPResponse> responseForGet(const std::string& uri, const std::string& rawPath);
    std::shared_ptr<HTTPResponse> jsonResponse(const std::string& uri);
    std::shared_ptr<HTTPResponse> exportResponse();
    std::shared_ptr<HTTPResponse> uploadResponse(const std::string& rawPath);
    std::shared_ptr<HTTPResponse> downloadResponse();
    std::shared_ptr<HTTPResponse> fileIconResponse();
    std::shared_ptr<HTTPResponse> bundleImageResponse(const std::string& name);
};
