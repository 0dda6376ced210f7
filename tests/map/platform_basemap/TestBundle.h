#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "platform/Device.h"
#include "support/TestHome.h"

// A bundle of the test's own in its home, with an English string table of
// the texts given (titles not in it read as their keys), in use with English
// as the preferred language while this lives; the bundle and the languages
// in use before come back after.
class ScopedTestBundle {
public:
    ScopedTestBundle(const std::string& identifier, const std::string& localizableJSON) {
        const std::string bundle = tervio::test::testHome() + "/bundle";
        std::filesystem::create_directories(bundle + "/en.lproj");
        std::ofstream(bundle + "/Info.json") << R"({"CFBundleIdentifier": ")" << identifier
                                             << R"("})";
        std::ofstream(bundle + "/en.lproj/Localizable.json") << localizableJSON;
        if (const char* saved = std::getenv("TERVIO_BUNDLE"))
            savedBundle_ = saved;
        setenv("TERVIO_BUNDLE", bundle.c_str(), 1);
        platform::setPreferredLanguages(std::vector<std::string>{"en"});
    }
    ~ScopedTestBundle() {
        if (savedBundle_)
            setenv("TERVIO_BUNDLE", savedBundle_->c_str(), 1);
        else
            unsetenv("TERVIO_BUNDLE");
        platform::setPreferredLanguages(std::nullopt);
    }
    ScopedTestBundle(const ScopedTestBundle&) = delete;
    ScopedTestBundle& operator=(const ScopedTestBundle&) = delete;

private:
    std::optional<std::string> savedBundle_;
};
