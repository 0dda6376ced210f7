// WebDAV requests as a client sends them, carried out by the WebDAV
// responses in a shared folder of their own. Input lines: the method (a
// byte picks one), the resource path, the Destination, Depth and Overwrite
// header values; the rest is the XML body. Oracle: whatever the request,
// nothing outside the shared folder changes and the folder itself stays.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "FuzzSupport.h"
#include "http/webdav/DAVResponse.h"
#include "platform/Console.h"

using namespace tervio::fuzz;

namespace {

std::string nextLine(std::string_view& input) {
    size_t newline = input.find('\n');
    std::string line(input.substr(0, newline));
    input = newline == std::string_view::npos ? std::string_view() : input.substr(newline + 1);
    return line;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool quiet = [] {
        platform::setConsoleSink([](const std::string&) {});
        return true;
    }();
    (void)quiet;
    std::string_view input(reinterpret_cast<const char*>(data), size);
    static const char* methods[] = {"OPTIONS", "PROPFIND", "MKCOL", "MOVE",
                                    "COPY",    "LOCK",     "UNLOCK"};
    std::string methodLine = nextLine(input);
    std::string method = methods[(methodLine.empty() ? 0 : uint8_t(methodLine[0])) % 7];
    std::string resource = nextLine(input);
    DAVHeaderFields headers = {{"Destination", nextLine(input)},
                               {"Depth", nextLine(input)},
                               {"Overwrite", nextLine(input)}};
    platform::Bytes body(input.begin(), input.end());

    // The resource path comes from the connection's mapping, which keeps it
    // inside the folder; only plain relative paths are given here.
    if (resource.find("..") != std::string::npos || resource.find('\0') != std::string::npos ||
        (!resource.empty() && resource.front() == '/'))
        resource.clear();

    std::string folder = freshFolder();
    std::string root = folder + "/share";
    std::string outside = folder + "/outside.txt";
    std::filesystem::create_directories(root + "/docs");
    const uint8_t text[] = {'k', 'e', 'e', 'p'};
    FILE* f = std::fopen(outside.c_str(), "wb");
    FUZZ_CHECK(f != nullptr);
    std::fwrite(text, 1, sizeof text, f);
    std::fclose(f);
    f = std::fopen((root + "/docs/a.gpx").c_str(), "wb");
    std::fclose(f);

    DAVResponse response(method, headers, body, resource, root);
    response.readDataOfLength(response.contentLength());
    FUZZ_CHECK(response.isDone());

    FUZZ_CHECK(std::filesystem::is_directory(root));
    FUZZ_CHECK(readWholeFile(outside) == "keep");
    size_t entries = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        (void)entry;
        ++entries;
    }
    FUZZ_CHECK(entries == 2);
    removeTree(folder);
    return 0;
}
