// A large GPX file parses in bounded memory. The parse runs in a child
// process of this test program, so its peak memory is its own; the child
// runs with the address sanitizer's quarantine off, which would otherwise
// hold on to every freed block and hide what the parser really keeps.
//
// The file is 20 MB by default; TERVIO_LARGE_XML_MB asks for another size
// (for example 200).

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <vector>

#include "foundation/xml/KSXMLParser.h"
#include "support/TestHome.h"

extern char** environ;

namespace {

// Writes a GPX track of about `megabytes` MB; answers its point count.
uint64_t writeTrack(const std::string& path, uint64_t megabytes) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return 0;
    std::fputs("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<gpx version=\"1.1\" creator=\"test\" "
               "xmlns=\"http://www.topografix.com/GPX/1/1\">\n<trk><name>Large &amp; long</name>"
               "<trkseg>\n",
               f);
    uint64_t target = megabytes * 1000000, written = 200, points = 0;
    char line[256];
    while (written < target) {
        double lat = 45.0 + double(points % 100000) * 1e-6;
        double lon = 7.0 + double(points % 70000) * 1e-6;
        int n = std::snprintf(
            line, sizeof line,
            "<trkpt lat=\"%.7f\" lon=\"%.7f\"><ele>%.1f</ele>"
            "<time>2024-05-06T%02llu:%02llu:%02lluZ</time></trkpt>\n",
            lat, lon, double(points % 3000) / 10.0, (unsigned long long)(points / 3600 % 24),
            (unsigned long long)(points / 60 % 60), (unsigned long long)(points % 60));
        std::fwrite(line, 1, size_t(n), f);
        written += uint64_t(n);
        ++points;
    }
    std::fputs("</trkseg></trk>\n</gpx>\n", f);
    std::fclose(f);
    return points;
}

// A track reader in the way format readers are written: it takes what it
// needs at each point's end and removes the point from the tree.
class TrackReader : public KSXMLParser {
public:
    using KSXMLParser::KSXMLParser;
    uint64_t points = 0;
    double elevations = 0;

protected:
    void didEndElement(const std::string&) override {
        if (currentPathMatch("trk>trkseg>trkpt>ele")) {
            elevations += currentDoubleValue();
        } else if (currentPathMatch("trk>trkseg>trkpt")) {
            ++points;
            removeCurrentElementData();
        }
    }
};

// Resident and peak memory of this process, in bytes.
uint64_t statusValue(const char* key) {
    std::ifstream in("/proc/self/status");
    std::string name;
    uint64_t value = 0;
    while (in >> name) {
        if (name == key) {
            in >> value;
            return value * 1024;
        }
        std::getline(in, name);
    }
    return 0;
}

} // namespace

TEST(KSXMLParserLargeFile, ChildParse) {
    const char* file = std::getenv("TERVIO_XML_CHILD_FILE");
    const char* result = std::getenv("TERVIO_XML_CHILD_RESULT");
    if (!file || !result)
        GTEST_SKIP() << "runs as the child of ParsesAGeneratedGPXInBoundedMemory";
    uint64_t before = statusValue("VmRSS:");
    auto reader = KSXMLParser::initWithFilePath<TrackReader>(file);
    KSError error;
    bool ok = reader->parseWithError(&error);
    uint64_t peak = statusValue("VmHWM:");
    std::FILE* out = std::fopen(result, "w");
    ASSERT_TRUE(out);
    std::fprintf(out, "%d %llu %llu %llu %.1f\n", ok ? 1 : 0, (unsigned long long)reader->points,
                 (unsigned long long)before, (unsigned long long)peak, reader->elevations);
    std::fclose(out);
    EXPECT_TRUE(ok) << error.description();
}

TEST(KSXMLParserLargeFile, ParsesAGeneratedGPXInBoundedMemory) {
    const char* sizeText = std::getenv("TERVIO_LARGE_XML_MB");
    uint64_t megabytes = sizeText ? std::strtoull(sizeText, nullptr, 10) : 20;
    ASSERT_GT(megabytes, 0u);
    std::string home = tervio::test::testHome();
    std::string file = home + "/large.gpx";
    std::string result = home + "/result.txt";
    uint64_t expectedPoints = writeTrack(file, megabytes);
    ASSERT_GT(expectedPoints, 0u);
    uint64_t fileSize = std::filesystem::file_size(file);

    std::vector<std::string> env;
    std::string asan = "ASAN_OPTIONS=";
    for (char** e = environ; *e; ++e) {
        std::string entry = *e;
        if (entry.starts_with("ASAN_OPTIONS="))
            asan = entry + ":";
        else
            env.push_back(entry);
    }
    env.push_back(asan + "quarantine_size_mb=0:thread_local_quarantine_size_kb=0");
    env.push_back("TERVIO_XML_CHILD_FILE=" + file);
    env.push_back("TERVIO_XML_CHILD_RESULT=" + result);
    std::vector<char*> envp;
    for (auto& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string self = std::filesystem::read_symlink("/proc/self/exe");
    std::string filter = "--gtest_filter=KSXMLParserLargeFile.ChildParse";
    char* argv[] = {self.data(), filter.data(), nullptr};
    pid_t pid;
    ASSERT_EQ(posix_spawn(&pid, self.c_str(), nullptr, nullptr, argv, envp.data()), 0);
    int status = 0;
    rusage usage{};
    ASSERT_EQ(wait4(pid, &status, 0, &usage), pid);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child status " << status;

    int ok = 0;
    unsigned long long points = 0, before = 0, peak = 0;
    double elevations = 0;
    std::FILE* in = std::fopen(result.c_str(), "r");
    ASSERT_TRUE(in);
    ASSERT_EQ(std::fscanf(in, "%d %llu %llu %llu %lf", &ok, &points, &before, &peak, &elevations),
              5);
    std::fclose(in);
    EXPECT_EQ(ok, 1);
    EXPECT_EQ(points, expectedPoints);
    EXPECT_GT(elevations, 0.0);
    uint64_t childPeak = uint64_t(usage.ru_maxrss) * 1024;
    uint64_t growth = peak > before ? peak - before : 0;
    RecordProperty("file_bytes", std::to_string(fileSize));
    RecordProperty("child_peak_rss", std::to_string(childPeak));
    RecordProperty("parse_growth", std::to_string(growth));
    std::printf("file %llu bytes, child peak RSS %llu bytes, growth during the parse %llu bytes\n",
                (unsigned long long)fileSize, (unsigned long long)childPeak,
                (unsigned long long)growth);
    // What the parse adds is a few pieces of 512 KiB and the pruned tree,
    // whatever the file's size; the sanitizers' own bookkeeping adds a few
    // megabytes more (the thread checker's shadow memory over ten). A parse
    // keeping every point of even the small file grows by many times this.
#if defined(__SANITIZE_THREAD__)
    const uint64_t bound = 48ull << 20;
#else
    const uint64_t bound = 16ull << 20;
#endif
    EXPECT_LT(growth, bound);
    if (fileSize >= (100ull << 20)) {
        EXPECT_LT(growth, fileSize / 4);
        EXPECT_LT(childPeak, fileSize / 2);
    }
}
