#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "platform/Device.h"
#include "platform/Locale.h"
#include "platform/Value.h"
#include "support/TestHome.h"

namespace tervio::test {

// Sets an environment variable for a scope and restores it afterwards.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const std::optional<std::string>& value) : name_(name) {
        if (const char* old = std::getenv(name))
            saved_ = old;
        if (value)
            setenv(name, value->c_str(), 1);
        else
            unsetenv(name);
    }
    ~ScopedEnv() {
        if (saved_)
            setenv(name_, saved_->c_str(), 1);
        else
            unsetenv(name_);
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    const char* name_;
    std::optional<std::string> saved_;
};

// Formatter tests read unit words as their keys: the program's bundle is
// swapped for one whose library table holds only the texts a test sets
// (the 10^4 grouping word empty, as in English, unless a test says
// otherwise). Numbers and styled dates use the locale en_US.
class KeysAsTexts : public testing::Test {
protected:
    void SetUp() override {
        platform::setCurrentLocaleIdentifier(std::string("en_US"));
        platform::setPreferredLanguages(std::vector<std::string>{"en"});
        useLibraryTexts({{"Unit_Number_Format_Wan", ""}});
    }

    void TearDown() override {
        platform::setCurrentLocaleIdentifier(std::nullopt);
        bundle_.reset();
    }

    // A bundle of its own for each set of texts: bundles keep the tables
    // they have read.
    void useLibraryTexts(const std::map<std::string, std::string>& texts) {
        std::string path = testHome() + "/bundle" + std::to_string(++bundles_);
        std::string folder = path + "/libKSResources.bundle/en.lproj";
        std::filesystem::create_directories(folder);
        platform::Dictionary table;
        for (const auto& [key, text] : texts)
            table[key] = platform::Value(text);
        std::ofstream(folder + "/ksstring.json") << platform::Value(table).toJSON();
        std::ofstream(path + "/Info.json") << "{}";
        bundle_.reset();
        bundle_.emplace("TERVIO_BUNDLE", path);
    }

private:
    std::optional<ScopedEnv> bundle_;
    int bundles_ = 0;
};

} // namespace tervio::test
