#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "foundation/image/KSImageCodec.h"
#include "foundation/net/KSFileDownloader.h"
#include "foundation/net/LocalHTTPServer.h"
#include "platform/Paths.h"

// A web server of the test's own on 127.0.0.1 serving icons: a real PNG,
// a page that is no picture, a missing file, one that never answers, ones
// whose announced or sent length is far above what an icon may be, and
// redirects.
namespace icon_server_support {

// A 24 x 24 PNG of one colour.
inline std::string pngBytes(uint8_t r = 200, uint8_t g = 30, uint8_t b = 30) {
    std::vector<uint8_t> rgba(24 * 24 * 4);
    for (size_t i = 0; i < rgba.size(); i += 4) {
        rgba[i] = r;
        rgba[i + 1] = g;
        rgba[i + 2] = b;
        rgba[i + 3] = 255;
    }
    KSImage image(24, 24, std::move(rgba));
    auto bytes = KSImageCodecEncodePNG(image, {});
    return bytes ? std::string(bytes->begin(), bytes->end()) : std::string();
}

inline tervio::test::HTTPAnswer iconAnswer(const tervio::test::HTTPRequest& request) {
    tervio::test::HTTPAnswer answer;
    if (request.path == "/a.png" || request.path == "/icons/marker.png") {
        answer.headers.push_back({"Content-Type", "image/png"});
        answer.body = pngBytes();
    } else if (request.path == "/page.png") {
        answer.headers.push_back({"Content-Type", "text/html"});
        answer.body = "<html><body>not an icon</body></html>";
    } else if (request.path == "/silent.png") {
        answer.silent = true;
    } else if (request.path == "/slow.png") {
        answer.delayMilliseconds = 3000;
        answer.body = pngBytes();
    } else if (request.path == "/huge.png") {
        answer.headers.push_back({"Content-Length", "40000000"});
        answer.sendContentLength = false;
        answer.body = pngBytes();
    } else if (request.path == "/endless.png") {
        // A picture followed by more than an icon may hold, length unsaid.
        answer.headers.push_back({"Content-Type", "image/png"});
        answer.sendContentLength = false;
        answer.body = pngBytes();
        answer.body.resize(33u * 1024 * 1024, '\0');
    } else if (request.path.starts_with("/moved")) {
        // "/moved?<link>" sends the client on to the link.
        answer.status = 302;
        answer.headers.push_back({"Location", request.path.substr(request.path.find('?') + 1)});
    } else {
        answer.status = 404;
        answer.body = "missing";
    }
    return answer;
}

class IconServer {
public:
    std::string url(const std::string& path) const { return server_.url(path); }
    size_t requestCount() const { return server_.requests().size(); }

private:
    tervio::test::LocalHTTPServer server_{iconAnswer};
};

// Every regular file left below the downloads' scratch folder.
inline std::vector<std::string> filesLeftInDownloadFolder() {
    std::vector<std::string> files;
    std::filesystem::path folder = std::filesystem::path(platform::paths::temporary()) /
                                   KSFileDownloaderTemporaryDirectoryName;
    std::error_code ec;
    if (!std::filesystem::exists(folder, ec))
        return files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder, ec))
        if (entry.is_regular_file())
            files.push_back(entry.path().string());
    return files;
}

} // namespace icon_server_support
