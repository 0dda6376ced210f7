/*
 * Lets a shell test choose the version the program reports and the answer its version service
 * gives. ShellBundle points TERVIO_BUNDLE at a folder of links with its own Info.json, and
 * ShellServices points both service addresses at a loopback server whose recorded requests the
 * test can read back. Both change state of the whole process when made and undo it when destroyed,
 * so they must outlive the code that relies on them.
 */
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "app/shell/TRMakerServices.h"
#include "foundation/net/LocalHTTPServer.h"
#include "platform/Bundle.h"
#include "support/TestHome.h"

// The program's bundle with another information file: every other entry is
// a link to the real one, so texts and images stay the program's.
class ShellBundle {
public:
    explicit ShellBundle(const std::string& version) {
        // The value is copied because the setenv below may make the pointer from getenv invalid.
        // No value at all is kept apart from an empty one, so the destructor knows whether to set
        // or unset.
        const char* saved = std::getenv("TERVIO_BUNDLE");
        if (saved)
            saved_ = saved;
        // Read before the variable changes, while the main bundle is still the one to link to.
        std::string real = platform::Bundle::main()->bundlePath();
        static int generation = 0;
        // The counter gives each bundle a folder of its own, as create_symlink throws if the link
        // already exists.
        path_ = tervio::test::testHome() + "/shell-bundle-" + std::to_string(++generation);
        std::filesystem::create_directories(path_);
        for (const auto& entry : std::filesystem::directory_iterator(real))
            if (entry.path().filename() != "Info.json")
                std::filesystem::create_symlink(entry.path(),
                                                path_ + "/" + entry.path().filename().string());
        // The unnamed stream closes at the end of this statement, so the file is complete before
        // the variable points to it. The version goes in unescaped and must hold no quotes or
        // backslashes.
        std::ofstream(path_ + "/Info.json")
            << R"({"CFBundleIdentifier": "com.kesora.tervio", "CFBundleDisplayName": "Tervio",)"
            << R"( "CFBundleShortVersionString": ")" << version << R"("})";
        setenv("TERVIO_BUNDLE", path_.c_str(), 1);
    }
    ~ShellBundle() {
        if (saved_)
            setenv("TERVIO_BUNDLE", saved_->c_str(), 1);
        else
            unsetenv("TERVIO_BUNDLE");
    }

private:
    std::string path_;
    std::optional<std::string> saved_;
};

// The maker's two services on one loopback server: the latest-version path
// answers the body given, every other path an empty page. Requests are
// counted by path.
class ShellServices {
public:
    explicit ShellServices(std::string latestBody)
        : latestBody_(std::move(latestBody)), server_([this](const tervio::test::HTTPRequest& r) {
              tervio::test::HTTPAnswer answer;
              // The path constants have no leading slash, so one is added; the query is cut off
              // before comparing.
              if (pathOf(r.path) == std::string("/") + TRMakerServices::kLatestVersionPath) {
                  answer.headers.push_back({"Content-Type", "application/json"});
                  answer.body = latestBody_;
              }
              return answer;
          }) {
        TRMakerServices::setAddressForTesting(TRMakerServices::kUsageStatisticsURLInfoKey,
                                              server_.url("/"));
        TRMakerServices::setAddressForTesting(TRMakerServices::kLatestVersionURLInfoKey,
                                              server_.url(""));
    }
    ~ShellServices() {
        // The addresses are cleared, not put back to earlier values, so only one ShellServices
        // should be alive at a time.
        TRMakerServices::setAddressForTesting(TRMakerServices::kUsageStatisticsURLInfoKey,
                                              std::nullopt);
        TRMakerServices::setAddressForTesting(TRMakerServices::kLatestVersionURLInfoKey,
                                              std::nullopt);
    }

    static std::string pathOf(const std::string& target) {
        // Without a question mark find gives npos and the whole target is returned; "/a?b=1" gives
        // "/a".
        return target.substr(0, target.find('?'));
    }
    // The query of a request target as key and (still encoded) value.
    static std::map<std::string, std::string> queryOf(const std::string& target) {
        // "/p?a=1&b&a=2" gives a as "2" and b as an empty value: a later duplicate wins, and a key
        // without an equals sign is kept.
        std::map<std::string, std::string> query;
        size_t q = target.find('?');
        if (q == std::string::npos)
            return query;
        std::string rest = target.substr(q + 1);
        size_t start = 0;
        // The start may equal the size after a trailing ampersand; substr allows that, and "a=1&"
        // then adds an entry with an empty key.
        while (start <= rest.size()) {
            size_t end = rest.find('&', start);
            std::string pair = rest.substr(start, end == std::string::npos ? end : end - start);
            size_t eq = pair.find('=');
            query[pair.substr(0, eq)] = eq == std::string::npos ? "" : pair.substr(eq + 1);
            if (end == std::string::npos)
                break;
            start = end + 1;
        }
        return query;
    }
    // Gives the full targets with their queries, in the order the server lists them, ready for
    // queryOf.
    std::vector<std::string> targetsOf(const char* servicePath) const {
        std::vector<std::string> targets;
        for (const auto& r : server_.requests())
            if (pathOf(r.path) == std::string("/") + servicePath)
                targets.push_back(r.path);
        return targets;
    }
    size_t reports() const { return targetsOf(TRMakerServices::kUsageStatisticsPath).size(); }
    size_t checks() const { return targetsOf(TRMakerServices::kLatestVersionPath).size(); }
    // Counts requests to every path, so it can exceed reports and checks together.
    size_t requests() const { return server_.requests().size(); }

private:
    std::string latestBody_;
    // As the last member it is also destroyed first, while the body its handler reads still
    // exists.
    tervio::test::LocalHTTPServer server_; // last: it starts after the body is set
};
