// What an archive from elsewhere cannot make a reader do (take in a huge
// entry, fill the disk, remove the user's folders), and what a finished
// archive is sure of (on the disk, whole, or the old file still there).
#include <atomic>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <string>
#include <sys/resource.h>
#include <vector>

#include <gtest/gtest.h>

#include "ZipTestSupport.h"
#include "foundation/files/KSFileSync.h"
#include "foundation/zip/KSZipArchive.h"
#include "support/SmallDisk.h"

using namespace files_test;
namespace fs = std::filesystem;

// A 200 KB archive holding a 200 MB entry: reading it into memory fails at
// once by its stated size; extracting it to a file still works.
TEST_F(ZipArchiveTest, EntriesLargerThanTheInMemoryLimitAreRefused) {
    std::string zip = path("zeros.zip");
    python(R"(
import sys, zipfile
with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED) as z:
    z.writestr('small.txt', 'small')
    with z.open('zeros.bin', 'w') as f:
        chunk = bytes(1 << 20)
        for _ in range(200):
            f.write(chunk)
)",
           zip);
    EXPECT_LT(KSFileSizeAtPath(zip), 1u << 20);
    KSError error;
    auto reader =
        KSZipArchive::archiveWithUnzipFileAtPathPasswordEnableCaches(zip, "", false, &error);
    ASSERT_TRUE(reader);
    EXPECT_EQ(reader->dataOfUnzipFileAtPath("zeros.bin", &error), std::nullopt);
    EXPECT_EQ(error.domain(), KSZipArchiveErrorDomain);
    EXPECT_EQ(error.code(), KSZipArchiveErrorUnzip);
    EXPECT_TRUE(logged("too large to read into memory"));
    error = KSError();
    EXPECT_EQ(reader->dataOfUnzipFileAtPath("small.txt", &error),
              platform::Bytes({'s', 'm', 'a', 'l', 'l'}));
    EXPECT_TRUE(reader->unzipFileAtPathToDirectoryAtPathOnProgressQuit("zeros.bin", path("out"),
                                                                       nullptr, nullptr, &error));
    EXPECT_EQ(KSFileSizeAtPath(path("out/zeros.bin")), 200u << 20);
}

// An entry that states more bytes than the disk has free fails before any
// of it is written, in both kinds of extraction: a whole archive before
// its first entry (its sum is past the free space too), one entry by
// itself.
TEST_F(ZipArchiveTest, EntriesLargerThanTheFreeDiskFailBeforeWriting) {
    std::string zip = path("huge.zip");
    python(R"(
import sys, zipfile
with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED) as z:
    z.writestr('first.txt', 'first')
    z.writestr('huge.bin', 'claims a petabyte')
    z.getinfo('huge.bin').file_size = 1 << 50   # the directory states it
)",
           zip);
    KSError error;
    EXPECT_FALSE(KSZipArchive::unzipFileAtPathWithPasswordToDirectoryAtPathOnProgressQuit(
        zip, "", path("all"), nullptr, nullptr, &error));
    EXPECT_EQ(error.code(), ENOSPC);
    EXPECT_FALSE(exists(path("all")));
    EXPECT_TRUE(logged("Not enough free space to unpack"));

    error = KSError();
    auto reader =
        KSZipArchive::archiveWithUnzipFileAtPathPasswordEnableCaches(zip, "", false, &error);
    ASSERT_TRUE(reader);
    EXPECT_FALSE(reader->unzipFileAtPathToDirectoryAtPathOnProgressQuit("huge.bin", path("one"),
                                                                        nullptr, nullptr, &error));
    EXPECT_EQ(error.code(), ENOSPC);
    EXPECT_FALSE(exists(path("one/huge.bin")));
    EXPECT_TRUE(logged("Not enough free space for zip entry"));
}

// Entries each smaller than the free space of a small disk, together more
// than it: the whole archive is refused before a byte is written (the free
// space watched all along), and nothing is left. Each entry alone still
// comes out.
TEST_F(ZipArchiveTest, ArchivesLargerTogetherThanTheFreeDiskFailBeforeWriting) {
    tervio::test::SmallDisk disk(path("disk"), 32u << 20);
    if (!disk.mounted())
        GTEST_SKIP() << "a tmpfs cannot be mounted here: " << disk.whyNot();
    std::string zip = path("parts.zip");
    python(R"(
import sys, zipfile
with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED) as z:
    for i in range(4):
        z.writestr('part%d.bin' % i, bytes([i + 1]) * (12 << 20))
)",
           zip);
    const uint64_t before = disk.freeBytes();
    KSError error;
    tervio::test::SmallDisk::Watch watch(disk);
    EXPECT_FALSE(KSZipArchive::unzipFileAtPathWithPasswordToDirectoryAtPathOnProgressQuit(
        zip, "", path("disk/all"), nullptr, nullptr, &error));
    const uint64_t least = watch.stop();
    EXPECT_EQ(error.code(), ENOSPC);
    EXPECT_EQ(least, before);
    EXPECT_FALSE(exists(path("disk/all")));
    EXPECT_TRUE(logged("Not enough free space to unpack"));

    error = KSError();
    auto reader =
        KSZipArchive::archiveWithUnzipFileAtPathPasswordEnableCaches(zip, "", false, &error);
    ASSERT_TRUE(reader);
    EXPECT_TRUE(reader->unzipFileAtPathToDirectoryAtPathOnProgressQuit(
        "part2.bin", path("disk/one"), nullptr, nullptr, &error))
        << error.description();
    EXPECT_EQ(KSFileSizeAtPath(path("disk/one/part2.bin")), 12u << 20);
}

// A gzip file says nothing true of its inflated size: one holding more
// zeros than a small disk has free is inflated only while the margin
// unpacking keeps stays free (watched all along), then refused with ENOSPC
// and no part left; one that fits comes out whole, checked by python's
// gzip.
TEST_F(ZipArchiveTest, GZipLargerThanTheFreeDiskStopsWithTheMarginKept) {
    tervio::test::SmallDisk disk(path("disk"), 32u << 20);
    if (!disk.mounted())
        GTEST_SKIP() << "a tmpfs cannot be mounted here: " << disk.whyNot();
    constexpr uint64_t kMargin = 8u << 20;
    python("import gzip, sys\nwith gzip.open(sys.argv[1], 'wb') as f:\n"
           "    for _ in range(64):\n        f.write(bytes(1 << 20))\n"
           "with gzip.open(sys.argv[2], 'wb') as f:\n"
           "    for i in range(16):\n        f.write(bytes([i + 1]) * (1 << 20))\n",
           path("zeros.gz") + " " + path("fits.gz"));
    EXPECT_LT(KSFileSizeAtPath(path("zeros.gz")), 1u << 20);
    KSError error;
    tervio::test::SmallDisk::Watch watch(disk);
    EXPECT_FALSE(KSZipArchive::inflateGZipFileAtPathToFileAtPathOnProgressQuit(
        path("zeros.gz"), path("disk/in/zeros.bin"), nullptr, nullptr, &error));
    const uint64_t least = watch.stop();
    EXPECT_EQ(error.domain(), KSPOSIXErrorDomain);
    EXPECT_EQ(error.code(), ENOSPC);
    EXPECT_EQ(error.localizedDescription(), std::strerror(ENOSPC));
    EXPECT_GE(least, kMargin);
    EXPECT_EQ(listTree(path("disk/in")), std::vector<std::string>{});
    EXPECT_TRUE(logged("Not enough free space to inflate"));

    error = KSError();
    ASSERT_TRUE(KSZipArchive::inflateGZipFileAtPathToFileAtPathOnProgressQuit(
        path("fits.gz"), path("disk/in/fits.bin"), nullptr, nullptr, &error))
        << error.description();
    EXPECT_EQ(python("import gzip, sys\n"
                     "print(gzip.open(sys.argv[1]).read() == open(sys.argv[2], 'rb').read())\n",
                     path("fits.gz") + " " + path("disk/in/fits.bin")),
              "True\n");
}

// A write that fails half-way (here: past the process's file size limit,
// as a full disk fails it) removes the partial file.
TEST_F(ZipArchiveTest, WritesThatFailHalfWayLeaveNoPartialFile) {
    writeFile(path("in/a.txt"), "alpha");
    std::string noise;
    for (uint32_t i = 0; i < (3u << 20); ++i)
        noise.push_back(char((i * 7919) ^ (i >> 9)));
    writeFile(path("in/z.bin"), noise);
    KSError error;
    ASSERT_TRUE(KSZipArchive::zipDirectoryAtPathToFileAtPathWithPasswordAsRootLevelOnProgressQuit(
        path("in"), path("in.zip"), "", false, -1, nullptr, nullptr, &error));
    auto reader = KSZipArchive::archiveWithUnzipFileAtPathPasswordEnableCaches(path("in.zip"), "",
                                                                               false, &error);
    ASSERT_TRUE(reader);

    struct rlimit old;
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit limit = old;
    limit.rlim_cur = 1 << 20;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
    KSError all, one;
    bool allOk = reader->unzipToDirectoryAtPathOnProgressQuit(path("all"), nullptr, nullptr, &all);
    bool oneOk = reader->unzipFileAtPathToDirectoryAtPathOnProgressQuit("z.bin", path("one"),
                                                                        nullptr, nullptr, &one);
    ::setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_FALSE(allOk);
    EXPECT_EQ(all.code(), EFBIG);
    EXPECT_EQ(listTree(path("all")), (std::vector<std::string>{"a.txt"}));
    EXPECT_FALSE(oneOk);
    EXPECT_EQ(one.code(), EFBIG);
    EXPECT_FALSE(exists(path("one/z.bin")));
}

// A file entry whose name is taken by a folder (made by earlier entries, or
// the user's own) fails; the folder and what it holds stay.
TEST_F(ZipArchiveTest, AFileEntryNeverRemovesAFolder) {
    std::string zip = path("clash.zip");
    python(R"(
import sys, zipfile
with zipfile.ZipFile(sys.argv[1], 'w') as z:
    z.writestr('d/', '')
    z.writestr('d/x', 'inside d')
    z.writestr('d', 'a file named d')
with zipfile.ZipFile(sys.argv[2], 'w') as z:
    z.writestr('docs', 'a file named docs')
)",
           zip + " " + path("user.zip"));
    struct Case {
        std::string archive;
        std::string prepared; // a file of the user's, made first
        std::vector<std::string> after;
    };
    for (const Case& c : {Case{zip, "", {"d/", "d/x"}},
                          Case{path("user.zip"), "docs/mine.txt", {"docs/", "docs/mine.txt"}}}) {
        std::string target = path("target");
        fs::remove_all(target);
        if (!c.prepared.empty())
            writeFile(target + "/" + c.prepared, "the user's own file");
        KSError error;
        EXPECT_FALSE(KSZipArchive::unzipFileAtPathWithPasswordToDirectoryAtPathOnProgressQuit(
            c.archive, "", target, nullptr, nullptr, &error));
        EXPECT_EQ(error.code(), EISDIR) << c.archive;
        EXPECT_EQ(listTree(target), c.after) << c.archive;
        if (!c.prepared.empty()) {
            EXPECT_EQ(readFile(target + "/" + c.prepared), "the user's own file");
        }
    }
}

// A finished archive is synced to the disk under a hidden name, moved into
// place and its folder synced, all before the call reports success; until
// then an older file at the path stays as it was.
TEST_F(ZipArchiveTest, FinishedArchivesAreDurableAndReplaceTheOldOneWhole) {
    std::string sample = makeSample("sample");
    std::string zip = path("archives/backup.zip");
    writeFile(zip, "the previous backup");
    KSError error;
    // A writer cancelled after its first entry.
    auto writer = KSZipArchive::archiveWithFileAtPathPasswordUse64bit(zip, "", false, &error);
    ASSERT_TRUE(writer);
    std::atomic<bool> quit{false};
    EXPECT_TRUE(
        writer->addFileAtPathLevelOnProgressQuit(sample + "/a.txt", -1, nullptr, &quit, &error));
    EXPECT_EQ(readFile(zip), "the previous backup");
    quit = true;
    EXPECT_FALSE(writer->addFileAtPathLevelOnProgressQuit(sample + "/sub/b.bin", -1, nullptr, &quit,
                                                          &error));
    EXPECT_FALSE(writer->close());
    EXPECT_EQ(readFile(zip), "the previous backup");
    EXPECT_EQ(listTree(path("archives")), (std::vector<std::string>{"backup.zip"}));

    std::vector<std::string> synced;
    KSFileSetSyncObserverForTesting([&](const std::string& p) { synced.push_back(p); });
    ASSERT_TRUE(KSZipArchive::zipDirectoryAtPathToFileAtPathWithPasswordAsRootLevelOnProgressQuit(
        sample, zip, "", false, -1, nullptr, nullptr, &error));
    KSFileSetSyncObserverForTesting(nullptr);
    ASSERT_EQ(synced.size(), 2u);
    EXPECT_EQ(fs::path(synced[0]).parent_path(), fs::path(path("archives")));
    EXPECT_TRUE(fs::path(synced[0]).filename().string().starts_with(".backup.zip"));
    EXPECT_EQ(fs::path(synced[1]).lexically_normal(),
              fs::path(path("archives")).lexically_normal());
    EXPECT_EQ(listTree(path("archives")), (std::vector<std::string>{"backup.zip"}));
    EXPECT_EQ(python("import sys, zipfile\n"
                     "print(zipfile.ZipFile(sys.argv[1]).testzip())\n",
                     zip),
              "None\n");
}

TEST_F(ZipArchiveTest, GZipInflationSyncsTheFileBeforeItsNameAndTheFoldersMade) {
    writeFile(path("plain.txt"), "field notes");
    python("import gzip, sys, shutil\nshutil.copyfileobj(open(sys.argv[1], 'rb'), "
           "gzip.open(sys.argv[2], 'wb'))\n",
           path("plain.txt") + " " + path("plain.txt.gz"));
    std::vector<std::string> synced;
    KSFileSetSyncObserverForTesting([&](const std::string& p) { synced.push_back(p); });
    KSError error;
    bool ok = KSZipArchive::inflateGZipFileAtPathToFileAtPathOnProgressQuit(
        path("plain.txt.gz"), path("out/deep/inflated.txt"), nullptr, nullptr, &error);
    KSFileSetSyncObserverForTesting(nullptr);
    ASSERT_TRUE(ok);
    EXPECT_EQ(readFile(path("out/deep/inflated.txt")), "field notes");
    std::vector<std::string> normal;
    for (const auto& p : synced)
        normal.push_back(fs::path(p).lexically_normal().string());
    // The hidden temporary file, then both new folders and the one they
    // were made in.
    ASSERT_EQ(normal.size(), 4u);
    EXPECT_EQ(fs::path(normal[0]).parent_path(), fs::path(path("out/deep")).lexically_normal());
    EXPECT_TRUE(fs::path(normal[0]).filename().string().starts_with(".inflated.txt"));
    EXPECT_EQ(std::vector<std::string>(normal.begin() + 1, normal.end()),
              (std::vector<std::string>{fs::path(path("out/deep")).lexically_normal().string(),
                                        fs::path(path("out")).lexically_normal().string(),
                                        fs::path(dir).lexically_normal().string()}));
}
