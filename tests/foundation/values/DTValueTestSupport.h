/*
 * Shared ground for the DTValue tests: a fixture that collects console lines so that a test can
 * compare the error log, and helpers that turn numbers and texts into bytes.
 */
#pragma once

#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "foundation/log/KSFileLog.h"
#include "foundation/values/DTValue.h"
#include "platform/Console.h"
#include "support/ScopedTimeZone.h"

namespace dtvalue_test {

// Catches the error-log lines of the value under test.
class LoggedTest : public testing::Test {
protected:
    // The sink is in place before the error log is set up, and SetUp runs before each test body.
    void SetUp() override {
        platform::setConsoleSink([this](const std::string& line) { console.push_back(line); });
        KSSetupApplicationErrorLog("log/errors.log");
    }

    // The log lines since the last call, without the console prefix.
    std::vector<std::string> takeLog() {
        std::vector<std::string> lines;
        const std::string prefix = "[KSLogError] >>>>>>>> ";
        for (const auto& line : console)
            lines.push_back(line.starts_with(prefix) ? line.substr(prefix.size()) : line);
        // Emptying the list makes each check cover only the calls since the previous one.
        console.clear();
        return lines;
    }

    std::vector<std::string> console;
};

using tervio::test::ScopedTimeZone;

// Copies the value's memory, so the bytes come in the machine's own order.
template <typename T> platform::Bytes bytesOf(T v) {
    platform::Bytes out(sizeof v);
    std::memcpy(out.data(), &v, sizeof v);
    return out;
}

// A literal picks this overload over the template, and its terminator is left out.
inline platform::Bytes bytesOf(const char* text) {
    return platform::Bytes(text, text + std::strlen(text));
}

} // namespace dtvalue_test
