/*
 * Helpers for tests that work on real files: writing, reading and listing them, running shell
 * commands and checking what was logged. LoggedTest prepares a scratch folder and collects console
 * lines before each test; a test then builds its paths with path() and searches the collected
 * lines with logged().
 */
#pragma once

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "foundation/log/KSFileLog.h"
#include "platform/Console.h"
#include "support/TestHome.h"

namespace files_test {

inline void writeFile(const std::string& path, const std::string& content) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
}

inline std::string readFile(const std::string& path) {
    return tervio::test::readFile(path);
}

inline bool exists(const std::string& path) {
    std::error_code ec;
    // symlink_status does not follow links, so a link whose target is gone still counts as
    // existing. With the error code, a failed lookup does not throw.
    return std::filesystem::exists(std::filesystem::symlink_status(path, ec));
}

// Runs a shell command, its standard error joined to its output.
using tervio::test::CommandResult;
inline CommandResult run(const std::string& command) { return tervio::test::runCommand(command); }

// Every name below a folder (hidden ones included), sorted, folders with a
// trailing slash.
inline std::vector<std::string> listTree(const std::string& root) {
    std::vector<std::string> names;
    std::error_code ec;
    // A root that cannot be opened gives the end iterator, so the list is empty and nothing is
    // thrown here.
    for (auto it = std::filesystem::recursive_directory_iterator(root, ec);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        std::string rel = std::filesystem::relative(it->path(), root).string();
        names.push_back(it->is_directory() && !it->is_symlink() ? rel + "/" : rel);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// A test with the error log installed and the console captured.
class LoggedTest : public testing::Test {
protected:
    void SetUp() override {
        // The sink is set before the log is installed, so console lines written during
        // installation are captured as well.
        platform::setConsoleSink([this](const std::string& line) { console.push_back(line); });
        KSSetupApplicationErrorLog("log/errors.log");
        dir = tervio::test::testHome() + "/scratch";
        std::filesystem::create_directories(dir);
    }
    bool logged(const std::string& text) const {
        for (const auto& line : console)
            if (line.find(text) != std::string::npos)
                return true;
        return false;
    }
    std::string path(const std::string& rel) const { return dir + "/" + rel; }

    std::vector<std::string> console;
    std::string dir;
};

} // namespace files_test
