// The photos of a package taken out on a thread of their own: each comes
// whole (bytes compared with the files python's zipfile archived), none is
// taken out twice, a stop leaves no partial photo, and what the fetcher
// does not take (other entries, photos of a locked archive) is left to the
// asker, and so is every photo on a nearly full disk.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "TRZTestSupport.h"
#include "foundation/zip/KSZipArchive.h"
#include "io/trz/TRPackageImageFetcher.h"
#include "support/SmallDisk.h"

using namespace tervio::test;
namespace fs = std::filesystem;

namespace {

std::optional<std::string> readBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class PackageImageFetcherTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder_ = homePath("fetcher-" + std::to_string(++round_));
        work_ = folder_ + "/work";
        fs::create_directories(work_);
    }
    void TearDown() override { fs::remove_all(folder_); }

    // `count` photos of `bytes` random bytes each, named image/<10001 + i>.
    std::vector<std::string> photos(int count, size_t bytes) {
        std::mt19937 random(uint32_t(count * 7919 + bytes));
        std::vector<std::string> paths;
        for (int i = 0; i < count; ++i) {
            std::string path = folder_ + "/photo-" + std::to_string(i);
            platform::Bytes data(bytes);
            for (auto& b : data)
                b = uint8_t(random());
            EXPECT_TRUE(KSFileWriteContents(path, data));
            paths.push_back(path);
        }
        return paths;
    }
    static std::string photoName(size_t i) { return "image/" + std::to_string(10001 + i); }

    std::string packageOf(const std::vector<std::string>& photos,
                          const std::vector<ZipEntry>& others = {}) {
        std::vector<ZipEntry> entries = {{"data.sdb", "rows"}};
        for (size_t i = 0; i < photos.size(); ++i)
            entries.emplace_back(photoName(i), "@" + photos[i]);
        entries.insert(entries.end(), others.begin(), others.end());
        std::string package = folder_ + "/items.trz";
        EXPECT_EQ(writeZipWithPython(package, entries), "ok\n");
        return package;
    }

    bool sameBytes(const std::string& a, const std::string& b) {
        auto left = readBytes(a);
        auto right = readBytes(b);
        return left && right && *left == *right;
    }

    // Waits until every photo is in the work folder at its full size.
    bool allOut(const std::vector<std::string>& photos) {
        for (int tries = 0; tries < 1000; ++tries) {
            bool all = true;
            std::error_code ec;
            for (size_t i = 0; all && i < photos.size(); ++i)
                all = fs::file_size(work_ + "/" + photoName(i), ec) == fs::file_size(photos[i]) &&
                      !ec;
            if (all)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }

    static inline int round_ = 0;
    std::string folder_;
    std::string work_;
};

} // namespace

TEST_F(PackageImageFetcherTest, PhotosComeWholeOnceAndOtherEntriesAreLeft) {
    auto originals = photos(24, 150 << 10);
    std::string package = packageOf(
        originals, {{"image/sub/1", "nested"}, {"file/20001.txt", "a file"}, {"image/", ""}});
    {
        TRPackageImageFetcher fetcher(package, "", work_);
        // The last photo asked for at once: the fetcher has it whole, or it is
        // the asker's to take out (and then never the fetcher's).
        std::string last = photoName(originals.size() - 1);
        bool lastFetched = fetcher.fetched(last);
        if (lastFetched) {
            EXPECT_TRUE(sameBytes(work_ + "/" + last, originals.back()));
        } else {
            fs::create_directories(work_ + "/image");
            EXPECT_TRUE(
                KSFileWriteContents(work_ + "/" + last, platform::Bytes{'m', 'i', 'n', 'e'}));
        }
        originals.pop_back();
        ASSERT_TRUE(allOut(originals));
        for (size_t i = 0; i < originals.size(); ++i) {
            EXPECT_TRUE(fetcher.fetched(photoName(i))) << i;
            EXPECT_TRUE(sameBytes(work_ + "/" + photoName(i), originals[i])) << i;
        }
        for (const char* other : {"image/sub/1", "file/20001.txt", "image/99999", "data.sdb"})
            EXPECT_FALSE(fetcher.fetched(other)) << other;
        if (!lastFetched) {
            auto mine = readBytes(work_ + "/" + last);
            EXPECT_TRUE(mine && mine->size() == 4);
        }
    }
    // Only the photos came out.
    EXPECT_FALSE(fs::exists(work_ + "/image/sub"));
    EXPECT_FALSE(fs::exists(work_ + "/file"));
    EXPECT_FALSE(fs::exists(work_ + "/data.sdb"));
}

TEST_F(PackageImageFetcherTest, AStopLeavesNoPartOfAPhoto) {
    auto originals = photos(8, 1 << 20);
    std::string package = packageOf(originals);
    for (int wait : {0, 2, 5, 20, 60}) {
        SCOPED_TRACE(wait);
        fs::remove_all(work_);
        fs::create_directories(work_);
        {
            TRPackageImageFetcher fetcher(package, "", work_);
            std::this_thread::sleep_for(std::chrono::milliseconds(wait));
        }
        if (!fs::exists(work_ + "/image"))
            continue;
        for (const auto& entry : fs::directory_iterator(work_ + "/image")) {
            std::string name = "image/" + entry.path().filename().string();
            size_t index = std::stoul(entry.path().filename().string()) - 10001;
            ASSERT_LT(index, originals.size()) << name;
            EXPECT_TRUE(sameBytes(entry.path().string(), originals[index])) << name;
        }
    }
}

TEST_F(PackageImageFetcherTest, PhotosOfALockedArchiveAreLeftToTheAsker) {
    auto originals = photos(3, 10 << 10);
    std::string plain = packageOf(originals);
    std::string unpacked = folder_ + "/unpacked";
    std::string locked = folder_ + "/locked.trz";
    auto zipped = runCommand("mkdir -p '" + unpacked + "' && cd '" + unpacked + "' && unzip -q '" +
                             plain + "' && zip -q -r -P secret '" + locked + "' .");
    ASSERT_EQ(zipped.status, 0) << zipped.output;
    {
        TRPackageImageFetcher fetcher(locked, "", work_);
        for (size_t i = 0; i < originals.size(); ++i)
            EXPECT_FALSE(fetcher.fetched(photoName(i)));
    }
    EXPECT_FALSE(fs::exists(work_ + "/" + photoName(0)));
    // And a package that is no archive at all gives nothing to fetch.
    std::string text = folder_ + "/text.trz";
    ASSERT_TRUE(KSFileWriteContents(text, platform::Bytes{'n', 'o'}));
    TRPackageImageFetcher none(text, "", work_);
    EXPECT_FALSE(none.fetched(photoName(0)));
}

// Photos taken ahead leave the disk a margin for the rows: on a small disk
// nothing is taken ahead, and the import's own asks still find room.
TEST_F(PackageImageFetcherTest, OnASmallDiskPhotosAreLeftToTheAsker) {
    auto originals = photos(4, 256 << 10);
    std::string package = packageOf(originals);
    SmallDisk disk(work_, 64u << 20);
    if (!disk.mounted())
        GTEST_SKIP() << "no small disk: " << disk.whyNot();
    {
        TRPackageImageFetcher fetcher(package, "", work_);
        for (size_t i = 0; i < originals.size(); ++i)
            EXPECT_FALSE(fetcher.fetched(photoName(i))) << i;
        EXPECT_FALSE(fs::exists(work_ + "/image"));
        KSError error;
        auto archive =
            KSZipArchive::archiveWithUnzipFileAtPathPasswordEnableCaches(package, "", true, &error);
        ASSERT_TRUE(archive);
        EXPECT_TRUE(archive->unzipFileAtPathToDirectoryAtPathOnProgressQuit(
            photoName(2), work_, nullptr, nullptr, &error))
            << error.description();
        archive->close();
    }
    EXPECT_TRUE(sameBytes(work_ + "/" + photoName(2), originals[2]));
}
