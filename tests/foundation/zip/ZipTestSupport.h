/*
 * Fixture and helpers shared by the zip tests. A test makes a sample folder, zips it, and then has
 * python3 or unzip look at the archive, so that the result is judged by something other than the
 * code under test. The expected and the listed names are both sorted before they are returned, so
 * a test can compare them directly whatever order the archive holds.
 */
#pragma once

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../files/FilesTestSupport.h"

namespace files_test {

inline std::vector<uint8_t> bytesOf(const std::string& text) {
    return std::vector<uint8_t>(text.begin(), text.end());
}

class ZipArchiveTest : public LoggedTest {
protected:
    // A python3 script run with the given arguments; fails the test when
    // it does.
    std::string python(const std::string& script, const std::string& args) {
        writeFile(path("script.py"), script);
        // The arguments are joined by spaces, so one string can carry several: the Zip64 reader
        // gets the archive path and the password this way.
        auto result = run("python3 " + path("script.py") + " " + args);
        EXPECT_EQ(result.status, 0) << result.output;
        return result.output;
    }

    // A folder of mixed content: nested folders, an empty folder, hidden
    // names, a non-ASCII name and a file larger than one chunk.
    std::string makeSample(const std::string& name) {
        std::string root = path(name);
        writeFile(root + "/a.txt", "alpha");
        // 100000 bytes and the three of "end" make 100003, the size the Zip64 listing expects.
        writeFile(root + "/sub/b.bin", std::string(100000, 'b') + "end");
        writeFile(root + "/sub/deeper/c.txt", "gamma");
        writeFile(root + "/Überweg ø.txt", "unicode");
        writeFile(root + "/.hidden", "hidden");
        writeFile(root + "/.git/config", "hidden folder");
        std::filesystem::create_directories(root + "/empty");
        return root;
    }

    // The hidden names of makeSample are left out, and folders end in a slash as they do in an
    // archive.
    static std::vector<std::string> sampleEntries(const std::string& prefix) {
        std::vector<std::string> entries = {"a.txt",        "empty/",      "sub/",
                                            "sub/b.bin",    "sub/deeper/", "sub/deeper/c.txt",
                                            "Überweg ø.txt"};
        for (auto& e : entries)
            e = prefix + e;
        std::sort(entries.begin(), entries.end());
        return entries;
    }

    std::vector<std::string> unzipListing(const std::string& zip) {
        auto result = run("LC_ALL=C.UTF-8 unzip -Z1 " + zip);
        EXPECT_EQ(result.status, 0) << result.output;
        std::vector<std::string> names;
        size_t start = 0;
        while (start < result.output.size()) {
            size_t end = result.output.find('\n', start);
            names.push_back(result.output.substr(start, end - start));
            start = end + 1;
        }
        std::sort(names.begin(), names.end());
        return names;
    }
};

} // namespace files_test
