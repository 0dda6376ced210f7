#pragma once

// A fixture for the SQLite layer's tests: the logs installed in the test's
// home with their console lines caught, database paths in the home folder,
// and python3's sqlite3 module as an independent reader.

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "foundation/log/KSFileLog.h"
#include "foundation/sqlite/KSSqliteDatabase.h"
#include "platform/Console.h"
#include "support/TestHome.h"

namespace sqlite_test {

class SqliteTest : public testing::Test {
protected:
    void SetUp() override {
        platform::setConsoleSink([this](const std::string& line) {
            std::lock_guard lock(mutex_);
            lines_.push_back(line);
        });
        KSFileLog::setApplicationErrorLog(KSFileLog::initWithFileInDocument("log/errors.log"));
        KSFileLog::setApplicationEventLog(KSFileLog::initWithFileInDocument("log/common.log"));
    }

    std::string path(const std::string& name) const {
        return tervio::test::testHome() + "/" + name;
    }

    // A connection on a new file in the home folder, opened.
    std::shared_ptr<KSSqliteDatabase> openDatabase(const std::string& name = "test.sdb") {
        auto db = KSSqliteDatabase::databaseWithPath(path(name));
        EXPECT_TRUE(db->open());
        return db;
    }

    // The texts of the error-log entries so far.
    std::vector<std::string> errors() { return linesWithPrefix("[KSLogError] >>>>>>>> "); }
    std::vector<std::string> events() { return linesWithPrefix("[KSLog] "); }
    bool loggedError(const std::string& text) {
        auto e = errors();
        return std::find(e.begin(), e.end(), text) != e.end();
    }
    bool loggedErrorContaining(const std::string& part) {
        for (const auto& e : errors())
            if (e.find(part) != std::string::npos)
                return true;
        return false;
    }
    // Failed expectations logged so far, by their condition text.
    std::vector<std::string> expectations() {
        std::vector<std::string> out;
        const std::string head = "Not meet expectation! (";
        for (const auto& e : errors())
            if (e.rfind(head, 0) == 0)
                out.push_back(e.substr(head.size(), e.find("), function:") - head.size()));
        return out;
    }
    void clearLog() {
        std::lock_guard lock(mutex_);
        lines_.clear();
    }

    // Runs a python3 script (sqlite3 and zlib imported) and answers what it
    // printed.
    std::string python(const std::string& script) {
        std::string file = path("check.py");
        std::ofstream(file) << "import sqlite3, zlib, sys\n" << script << "\n";
        std::string out = tervio::test::runCommand("python3 " + file).output;
        while (!out.empty() && out.back() == '\n')
            out.pop_back();
        return out;
    }

private:
    std::vector<std::string> linesWithPrefix(const std::string& prefix) {
        std::lock_guard lock(mutex_);
        std::vector<std::string> out;
        for (const auto& l : lines_)
            if (l.rfind(prefix, 0) == 0)
                out.push_back(l.substr(prefix.size()));
        return out;
    }

    std::mutex mutex_;
    std::vector<std::string> lines_;
};

} // namespace sqlite_test
