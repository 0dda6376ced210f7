#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "foundation/log/KSFileLog.h"
#include "platform/Console.h"
#include "platform/Device.h"
#include "support/TestHome.h"
#include "support/ScopedTimeZone.h"

namespace property_test {

// Catches the error-log lines of the code under test, and reads texts from
// a bundle of its own that has a text for a few keys only, so both localized
// texts and keys read as themselves can be seen.
class LoggedTest : public testing::Test {
protected:
    void SetUp() override {
        platform::setConsoleSink([this](const std::string& line) { console_.push_back(line); });
        KSSetupApplicationErrorLog("log/errors.log");
        std::string bundle = tervio::test::testHome() + "/bundle";
        std::filesystem::create_directories(bundle + "/en.lproj");
        std::ofstream(bundle + "/Info.json") << R"({"CFBundleIdentifier": "test.property"})";
        std::ofstream(bundle + "/en.lproj/Localizable.json") << R"({
            "Property_TT_Note": "Notes",
            "InputText_Error_Number": "Please enter a number.",
            "Detail_Custom_Property_Int_ValueType": "Integer"
        })";
        if (const char* saved = std::getenv("TERVIO_BUNDLE"))
            savedBundle_ = saved;
        setenv("TERVIO_BUNDLE", bundle.c_str(), 1);
        platform::setPreferredLanguages(std::vector<std::string>{"en"});
    }
    void TearDown() override {
        platform::setConsoleSink(nullptr);
        if (savedBundle_)
            setenv("TERVIO_BUNDLE", savedBundle_->c_str(), 1);
        else
            unsetenv("TERVIO_BUNDLE");
    }

    // The error-log lines since the last call, without their prefix.
    std::vector<std::string> takeLog() {
        std::vector<std::string> lines;
        const std::string prefix = "[KSLogError] >>>>>>>> ";
        for (const auto& line : console_)
            lines.push_back(line.starts_with(prefix) ? line.substr(prefix.size()) : line);
        console_.clear();
        return lines;
    }

private:
    std::vector<std::string> console_;
    std::optional<std::string> savedBundle_;
};

using tervio::test::ScopedTimeZone;

} // namespace property_test
