/*
 * Checks zip and gzip reading and writing through KSZipArchive against the command-line zip and
 * unzip and python's zipfile, so a mistake shared by the writer and the reader here still shows. A
 * test builds an archive with one side, reads it with the other, and compares bytes, listings and
 * error codes, with every name it passes to path() placed in the fixture's own folder. Some
 * archives are then patched byte by byte in python, to get headers that no normal writer produces.
 * One KSError often serves several calls in a row, so it has to be set back to KSError() before a
 * call whose error must be known to be new. The quit flag is shared in the same way between a
 * progress callback and the running call, and stays set until the test clears it.
 */
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "ZipTestSupport.h"
#include "foundation/files/KSFileReaders.h"
#include "foundation/zip/KSZipArchive.h"

using namespace files_test;
namespace fs = std::filesystem;

// Packs a local time into the 32-bit DOS form and back. That form keeps seconds in steps of two,
// so the odd second chosen here shows which way the rounding goes.
TEST_F(ZipArchiveTest, DOSDates) {
    std::tm tm{};
    tm.tm_year = 2021 - 1900;
    tm.tm_mon = 4;
    tm.tm_mday = 17;
    tm.tm_hour = 13;
    tm.tm_min = 45;
    tm.tm_sec = 31;
    // A value of -1 lets mktime work out whether daylight saving holds on that day, so the test
    // gives the same wall-clock fields in any time zone.
    tm.tm_isdst = -1;
    double t = double(std::mktime(&tm));
    uint32_t dos = KSDate::dosDate(t);
    // The year counts from 1980, so 2021 gives 41; the month counts from one, so tm_mon 4 gives 5;
    // the seconds are halved, so 31 gives 15.
    EXPECT_EQ(dos, (41u << 25) | (5u << 21) | (17u << 16) | (13u << 11) | (45u << 5) | 15u);
    // The stored 15 comes back as 30 seconds, one less than the 31 that went in.
    EXPECT_EQ(KSDate::fromDosDate(dos), t - 1);
    // Once the second is even nothing more is lost, so a second round trip gives the same 32 bits.
    EXPECT_EQ(KSDate::dosDate(KSDate::fromDosDate(dos)), dos);
    // Times no calendar breaks down give no date (and no undefined cast).
    for (double odd : {std::nan(""), HUGE_VAL, -HUGE_VAL, 1e300, -9.3e18, 9.3e18})
        EXPECT_EQ(KSDate::dosDate(odd), 0u) << odd;
}

// Zips the sample folder with and without its own name as the root, then lets unzip and python
// judge the result. Only outside readers are used here; reading back with KSZipArchive is left to
// other tests.
TEST_F(ZipArchiveTest, FoldersZippedHereListAndExtractWithUnzip) {
    std::string sample = makeSample("sample");
    // Gives a.txt a current modification time, which the python script below compares with the DOS
    // time stored in its entry.
    fs::last_write_time(sample + "/a.txt", fs::file_time_type::clock::now());
    // With asRoot the entries begin with "sample/", so unzip puts everything one folder deeper;
    // without it they begin at the folder's contents.
    for (bool asRoot : {false, true}) {
        std::string zip = path(asRoot ? "root.zip" : "plain.zip");
        KSError error;
        std::vector<float> reports;
        ASSERT_TRUE(
            KSZipArchive::zipDirectoryAtPathToFileAtPathWithPasswordAsRootLevelOnProgressQuit(
                sample, zip, "", asRoot, -1, [&](float r) { reports.push_back(r); }, nullptr,
                &error));
        // Must stop the test when it fails, since back() on an empty vector is undefined.
        ASSERT_FALSE(reports.empty());
        // However few reports a small folder causes, the last one must say that the work is
        // complete.
        EXPECT_FLOAT_EQ(reports.back(), 1.0f);
        EXPECT_EQ(unzipListing(zip), sampleEntries(asRoot ? "sample/" : ""));

        std::string out = path(asRoot ? "out-root" : "out-plain");
        // The UTF-8 locale lets unzip write the non-ASCII name as it is; in the plain C locale it
        // could come out under another spelling and the lookup below would fail.
        auto result = run("LC_ALL=C.UTF-8 unzip -q " + zip + " -d " + out);
        ASSERT_EQ(result.status, 0) << result.output;
        std::string base = asRoot ? out + "/sample" : out;
        // Compared inside EXPECT_TRUE, so that a failure does not print two strings of 100003
        // bytes.
        EXPECT_TRUE(readFile(base + "/sub/b.bin") == std::string(100000, 'b') + "end");
        EXPECT_EQ(readFile(base + "/Überweg ø.txt"), "unicode");
        EXPECT_TRUE(fs::is_directory(base + "/empty"));
        // Names that begin with a dot are left out of the archive.
        EXPECT_FALSE(exists(base + "/.hidden"));
    }
    // Python's reader: names, the UTF-8 flag on the non-ASCII name only,
    // deflate, the DOS time of the file.
    auto listing = python(R"(
import sys, zipfile, os, time
z = zipfile.ZipFile(sys.argv[1])
assert z.testzip() is None
for i in sorted(z.infolist(), key=lambda i: i.filename):
    print(i.filename, hex(i.flag_bits & 0x800), i.compress_type if not i.is_dir() else '-')
m = time.localtime(os.path.getmtime(sys.argv[2]))
a = z.getinfo('a.txt').date_time
print(a == (m.tm_year, m.tm_mon, m.tm_mday, m.tm_hour, m.tm_min, m.tm_sec // 2 * 2))
)",
                          path("plain.zip") + " " + sample + "/a.txt");
    // Sorting goes by code point, which puts the name with Ü after all the ASCII ones. 0x800 is
    // the flag for a UTF-8 name and 8 is deflate; folders show a dash because their method does
    // not matter. The final True says that the entry's time equals the file's, with the seconds
    // rounded down to an even number.
    EXPECT_EQ(listing, "a.txt 0x0 8\nempty/ 0x0 -\nsub/ 0x0 -\nsub/b.bin 0x0 8\nsub/deeper/ 0x0 "
                       "-\nsub/deeper/c.txt 0x0 8\nÜberweg ø.txt 0x800 8\nTrue\n");
}

// Reads an archive made by the zip tool: single entries into memory, the sum of the sizes, then
// everything to disk.
TEST_F(ZipArchiveTest, ArchivesMadeByZipReadHere) {
    std::string sample = makeSample("sample");
    std::string zip = path("tool.zip");
    // Run from inside the folder so that the names are relative to it. The two patterns leave out
    // hidden names at the top and further down, to match what the writer here does.
    auto made = run("cd " + sample + " && LC_ALL=C.UTF-8 zip -qr " + zip + " . -x '.*' -x '*/.*'");
    ASSERT_EQ(made.status, 0) << made.output;
    KSError error;
    auto archive =
        KSZipArchive::archiveWithUnzipFileAtPathPasswordEnableCaches(zip, "", true, &error);
    ASSERT_TRUE(archive);
    EXPECT_EQ(archive->dataOfUnzipFileAtPath("sub/deeper/c.txt", &error),
              platform::Bytes({'g', 'a', 'm', 'm', 'a'}));
    EXPECT_EQ(archive->dataOfUnzipFileAtPath("A.TXT", &error),
              platform::Bytes({'a', 'l', 'p', 'h', 'a'}));
    uint64_t total = 0;
    EXPECT_TRUE(archive->getAllFilesUncompressedSizeTo(&total));
    // alpha, the 100000 b's with "end", gamma and unicode: 5 + 100003 + 5 + 7 = 100020 bytes.
    // Folders add nothing.
    EXPECT_EQ(total, 5u + 100003u + 5u + 7u);
    EXPECT_EQ(archive->dataOfUnzipFileAtPath("missing", &error), std::nullopt);

    std::string out = path("out");
    EXPECT_TRUE(archive->unzipToDirectoryAtPathOnProgressQuit(out, nullptr, nullptr, &error));
    EXPECT_TRUE(readFile(out + "/sub/b.bin") == std::string(100000, 'b') + "end");
    EXPECT_EQ(readFile(out + "/Überweg ø.txt"), "unicode");
    EXPECT_TRUE(fs::is_directory(out + "/empty"));
    // Modification dates come from the entries.
    EXPECT_LE(std::abs(double(fs::last_write_time(out + "/a.txt").time_since_epoch().count()) -
                       double(fs::last_write_time(sample + "/a.txt").time_since_epoch().count())),
              2.1e9);
    EXPECT_TRUE(archive->close());
    // Closing is not repeatable: a second call reports false, so the result of the first is the
    // one to keep.
    EXPECT_FALSE(archive->close());
}

// Encrypts on one side and decrypts on the other, in both directions, with the right password, a
// wrong one and none.
TEST_F(ZipArchiveTest, PasswordsBothWays) {
    std::string sample = makeSample("sample");
    // zip -P made here, read here.
    auto made = run("cd " + sample + " && zip -qr -P s3cret " + path("tool.zip") + " a.txt sub");
    ASSERT_EQ(made.status, 0) << made.output;
    KSError error;
    EXPECT_TRUE(KSZipArchive::unzipFileAtPathWithPasswordToDirectoryAtPathOnProgressQuit(
        path("tool.zip"), "s3cret", path("out"), nullptr, nullptr, &error));
    EXPECT_TRUE(readFile(path("out/sub/b.bin")) == std::string(100000, 'b') + "end");
    // Without the password the reader opens but the data fail.
    auto reader = KSZipArchive::archiveWithUnzipFileAtPathPasswordEnableCaches(path("tool.zip"), "",
                                                                               false, &error);
    // The names and sizes in the directory are not encrypted, so opening succeeds without a
    // password. A caller learns that one is needed only when it reads an entry's data.
    ASSERT_TRUE(reader);
    EXPECT_EQ(reader->dataOfUnzipFileAtPath("sub/b.bin", &error), std::nullopt);
    EXPECT_EQ(error.domain(), KSZipArchiveErrorDomain);
    EXPECT_EQ(error.code(), KSZipArchiveErrorUnzip);
    // Cleared so that the code checked next comes from the wrong password and not from the missing
    // one.
    error = KSError();
    // The password can be changed on an open reader and counts for the entries read afterwards.
    reader->setPassword("wrong");
    // Traditional zip encryption has only a short check at the head of an entry, so a wrong
    // password may get past it and show up later as broken data or a CRC mismatch. The test asks
    // only for the general unzip code, which covers either case.
    EXPECT_EQ(reader->dataOfUnzipFileAtPath("a.txt", &error), std::nullopt);
    EXPECT_EQ(error.code(), KSZipArchiveErrorUnzip);

    // Made here with a password, read by unzip -P and refused without it.
    ASSERT_TRUE(KSZipArchive::zipDirectoryAtPathToFileAtPathWithPasswordAsRootLevelOnProgressQuit(
        sample, path("ours.zip"), "pa55", false, -1, nullptr, nullptr, &error));
    auto extracted = run("unzip -q -P pa55 " + path("ours.zip") + " -d " + path("unz"));
    ASSERT_EQ(extracted.status, 0) << extracted.output;
    EXPECT_TRUE(readFile(path("unz/sub/b.bin")) == std::string(100000, 'b') + "end");
    // Unzip reports a wrong password through its exit status. The -o option overwrites without
    // asking, so the command cannot stop at a question.
    EXPECT_NE(run("unzip -q -P nope -o " + path("ours.zip") + " -d " + path("unz2")).status, 0);
    // Bit 0 of the flags marks an encrypted entry. Folders are passed over because they have no
    // data to encrypt.
    EXPECT_EQ(python(R"(
import sys, zipfile
z = zipfile.ZipFile(sys.argv[1])
print(all(i.flag_bits & 1 for i in z.infolist() if not i.is_dir()), z.read('a.txt', pwd=b'pa55'))
)",
                     path("ours.zip")),
              "True b'alpha'\n");
    auto ours = KSZipArchive::archiveWithUnzipFileAtPathPasswordEnableCaches(path("ours.zip"),
                                                                             "pa55", false, &error);
    EXPECT_EQ(ours->dataOfUnzipFileAtPath("a.txt", &error),
              platform::Bytes({'a', 'l', 'p', 'h', 'a'}));
}

// Level 0 writes the "stored" method (not deflate's stored blocks), with
// or without a password; other readers and ours take the bytes back.
TEST_F(ZipArchiveTest, LevelZeroEntriesAreStored) {
    std::string sample = makeSample("sample");
    for (std::string password : {"", "pa55"}) {
        // Level -1, the default, is the counterpart to 0: it must still deflate, which shows that
        // the stored method is tied to level 0 alone.
        for (int level : {0, -1}) {
            SCOPED_TRACE(password + " level " + std::to_string(level));
            // Adding one keeps a minus sign out of the name: level 0 gives l1.zip and level -1
            // gives l0.zip. With the password appended, the four rounds use four different files.
            std::string zip = path("l" + std::to_string(level + 1) + password + ".zip");
            KSError error;
            ASSERT_TRUE(
                KSZipArchive::zipDirectoryAtPathToFileAtPathWithPasswordAsRootLevelOnProgressQuit(
                    sample, zip, password, false, level, nullptr, nullptr, &error));
            // The set of methods must hold a single value, so one entry written differently would
            // show. testzip reads every entry and prints None when all CRCs match. The quotes
            // around the password keep an empty one as an argument; without them sys.argv[2] would
            // not exist.
            EXPECT_EQ(python(R"(
import sys, zipfile
z = zipfile.ZipFile(sys.argv[1])
if sys.argv[2]:
    z.setpassword(sys.argv[2].encode())
files = [i for i in z.infolist() if not i.is_dir()]
print(sorted({i.compress_type for i in files}), z.testzip(), z.read('sub/b.bin')[-3:])
)",
                             zip + " '" + password + "'"),
                      std::string(level == 0 ? "[0]" : "[8]") + " None b'end'\n");
            auto reader = KSZipArchive::archiveWithUnzipFileAtPathPasswordEnableCaches(
                zip, password, false, &error);
            ASSERT_TRUE(reader);
            auto data = reader->dataOfUnzipFileAtPath("sub/b.bin", &error);
            ASSERT_TRUE(data);
            // 100000 b's and the three letters of "end".
            EXPECT_EQ(data->size(), 100003u);
        }
    }
}

// An entry whose data inflate to more than its stated size stops at that
// size, encrypted or not: a small archive cannot make a reader take in or
// write out whatever the stream expands to.
TEST_F(ZipArchiveTest, EntriesStopAtTheirStatedSize) {
    // A megabyte of zeros deflates to a tiny fraction of that, so the real output is far larger
    // than the 10 bytes stated further down.
    writeFile(path("in/zeros.bin"), std::string(1 << 20, '\0'));
    for (std::string password : {"pw", ""}) {
        std::string zip = path("bomb" + password + ".zip");
        KSError error;
        ASSERT_TRUE(
            KSZipArchive::zipDirectoryAtPathToFileAtPathWithPasswordAsRootLevelOnProgressQuit(
                path("in"), zip, password, false, 9, nullptr, nullptr, &error));
        // Writes 10 over the uncompressed size in both places that hold it: 22 bytes into the
        // local header and 24 bytes into the central directory record. The two must agree, or the
        // reader could refuse the entry for the mismatch and never reach the limit under test.
        python(R"(
import struct, sys
d = bytearray(open(sys.argv[1], 'rb').read())
i = d.index(b'PK\x03\x04')
struct.pack_into('<I', d, i + 22, 10)
j = d.index(b'PK\x01\x02')
struct.pack_into('<I', d, j + 24, 10)
open(sys.argv[1], 'wb').write(bytes(d))
)",
               zip);
        auto reader = KSZipArchive::archiveWithUnzipFileAtPathPasswordEnableCaches(zip, password,
                                                                                   false, &error);
        ASSERT_TRUE(reader);
        // Filled by the callbacks below: the size callback records what the entry claims, and the
        // data callback adds up what is really handed over.
        uint64_t stated = 0, delivered = 0;
        // Must fail even though both callbacks return true, so the refusal comes from the reader
        // and not from its caller.
        EXPECT_FALSE(
            reader->unzipFileAtPathOnGetUncompressedSizeModifiedDateToOnGetDataOnProgressQuit(
                "zeros.bin",
                [&](uint64_t size, KSError*) {
                    stated = size;
                    return true;
                },
                nullptr,
                [&](const uint8_t*, int32_t length, KSError*) {
                    delivered += uint64_t(length);
                    return true;
                },
                nullptr, nullptr, &error));
        EXPECT_EQ(stated, 10u) << password;
        // An upper bound and not an exact count: the reader may hand over the first 10 bytes
        // before it notices that more follow, or nothing at all.
        EXPECT_LE(delivered, 10u) << password;
        EXPECT_EQ(error.code(), KSZipArchiveErrorUnzip);
        std::string out = path("out" + password);
        // The same entry through the path that writes to disk, where a failed entry must not leave
        // a cut-off file behind.
        EXPECT_FALSE(reader->unzipToDirectoryAtPathOnProgressQuit(out, nullptr, nullptr, &error));
        EXPECT_FALSE(exists(out + "/zeros.bin")) << password;
    }
}

// Zip64 records, read back here, by python3's zipfile and by unzip. By
// default the archive is asked for Zip64 with a 1 MB file; TERVIO_STRESS=1
// zips a sparse file just above the threshold instead, so the size alone
// chooses Zip64 (about a minute under the sanitizers).
TEST_F(ZipArchiveTest, Zip64RoundTrips) {
    const bool stress = std::getenv("TERVIO_STRESS") != nullptr;
    // One byte above the threshold, because the threshold itself still gets the ordinary format.
    const uint64_t size = stress ? KSZipArchiveZip64Threshold + 1 : (uint64_t(1) << 20);
    std::string folder = path("big");
    fs::create_directories(folder);
    int fd = ::open((folder + "/zeros.bin").c_str(), O_CREAT | O_WRONLY, 0644);
    ASSERT_GE(fd, 0);
    // Extends the empty file without writing to it. The gap reads back as zeros and takes almost
    // no disk space, which keeps the stress size practical.
    ASSERT_EQ(::ftruncate(fd, off_t(size)), 0);
    ::close(fd);
    // A second entry shows that records after or before the large one are still found and carry
    // their own size.
    writeFile(folder + "/small.txt", "small");
    KSError error;
    // The stress run uses the call that has no Zip64 argument, so the folder's size decides. The
    // other run passes true for it, followed by false for the root folder and -1 for the level.
    if (stress)
        ASSERT_TRUE(
            KSZipArchive::zipDirectoryAtPathToFileAtPathWithPasswordAsRootLevelOnProgressQuit(
                folder, path("big.zip"), "", false, -1, nullptr, nullptr, &error));
    else
        ASSERT_TRUE(
            KSZipArchive::
                zipDirectoryAtPathToFileAtPathWithPasswordUse64bitAsRootLevelOnProgressQuit(
                    folder, path("big.zip"), "", true, false, -1, nullptr, nullptr, &error));
    // The first local header's extra field holds a Zip64 block (id 1).
    EXPECT_EQ(python(R"(
import sys, struct
d = open(sys.argv[1], 'rb').read()
n, m = struct.unpack('<HH', d[26:30])
extra = d[30 + n:30 + n + m]
print(len(extra) >= 4 and struct.unpack('<H', extra[:2])[0] == 1)
)",
                     path("big.zip")),
              "True\n");
    auto listing = python(R"(
import sys, zipfile
z = zipfile.ZipFile(sys.argv[1])
for i in sorted(z.infolist(), key=lambda i: i.filename):
    print(i.filename, i.file_size)
)",
                          path("big.zip"));
    EXPECT_EQ(listing, "small.txt 5\nzeros.bin " + std::to_string(size) + "\n");
    auto unzip = run("unzip -l " + path("big.zip"));
    // Looks only for the number, since the layout of unzip's listing is not something to depend
    // on.
    EXPECT_NE(unzip.output.find(std::to_string(size)), std::string::npos) << unzip.output;

    auto reader = KSZipArchive::archiveWithUnzipFileAtPathPasswordEnableCaches(path("big.zip"), "",
                                                                               true, &error);
    ASSERT_TRUE(reader);
    uint64_t announced = 0, received = 0;
    // The bytes are checked as they arrive, so the large entry of a stress run is never held in
    // memory as a whole.
    bool allZero = true;
    EXPECT_TRUE(reader->unzipFileAtPathOnGetUncompressedSizeModifiedDateToOnGetDataOnProgressQuit(
        "zeros.bin",
        [&](uint64_t size, KSError*) {
            // Here size is the callback's parameter, which hides the outer variable; the
            // comparison with the outer one comes after the call.
            announced = size;
            return true;
        },
        nullptr,
        [&](const uint8_t* bytes, int32_t length, KSError*) {
            received += uint64_t(length);
            // Once a byte other than zero has been seen the flag stays false, and later blocks are
            // no longer scanned.
            allZero =
                allZero && std::all_of(bytes, bytes + length, [](uint8_t b) { return b == 0; });
            return true;
        },
        nullptr, nullptr, &error));
    EXPECT_EQ(announced, size);
    EXPECT_EQ(received, size);
    EXPECT_TRUE(allZero);
    uint64_t total = 0;
    EXPECT_TRUE(reader->getAllFilesUncompressedSizeTo(&total));
    // The five extra bytes are the text of small.txt.
    EXPECT_EQ(total, size + 5);
}

// Takes the two sizes on either side of the decision and looks for the Zip64 block in the file
// produced.
TEST_F(ZipArchiveTest, Zip64IsChosenStrictlyAboveTheThreshold) {
    writeFile(path("f.txt"), "content");
    KSError error;
    // The size is only announced when the archive is opened; the file added holds 7 bytes. That
    // tests the boundary without writing any large data.
    for (uint64_t size : {KSZipArchiveZip64Threshold, KSZipArchiveZip64Threshold + 1}) {
        std::string zip = path("t" + std::to_string(size) + ".zip");
        auto archive =
            KSZipArchive::archiveWithFileAtPathPasswordUncompressedSize(zip, "", size, &error);
        ASSERT_TRUE(archive);
        EXPECT_TRUE(
            archive->addFileAtPathLevelOnProgressQuit(path("f.txt"), -1, nullptr, nullptr, &error));
        // Counts the bytes really added, the 7 of "content", and not the size announced at
        // opening.
        EXPECT_EQ(archive->zipCurrentUncompressedSize(), 7u);
        // The archive has to be closed before python and unzip look at it, as its directory is
        // written at the end.
        EXPECT_TRUE(archive->close());
        // The local header's extra field holds a Zip64 block (id 1) only for
        // the larger size.
        auto extra = python(R"(
import sys, struct
d = open(sys.argv[1], 'rb').read()
n, m = struct.unpack('<HH', d[26:30])
extra = d[30 + n:30 + n + m]
print(len(extra) >= 4 and struct.unpack('<H', extra[:2])[0] == 1)
)",
                            zip);
        EXPECT_EQ(extra, size > KSZipArchiveZip64Threshold ? "True\n" : "False\n");
        EXPECT_EQ(run("unzip -tq " + zip).status, 0);
    }
}

// Tries names that climb out of the target and links that lead out of it, on the whole archive and
// on single entries, and checks the places where a stray file would land.
TEST_F(ZipArchiveTest, HostileEntryNamesStayInsideTheTarget) {
    python(R"(
import sys, zipfile
with zipfile.ZipFile(sys.argv[1], 'w') as z:
    z.writestr('good.txt', 'good')
    z.writestr('/etc/x', 'absolute')
    z.writestr('../x', 'parent')
    z.writestr('a/../../y', 'sneaky')
)",
           path("hostile.zip"));
    // The entry ../x, taken from the target folder, would land exactly here, so unchanged text
    // proves that it was not written.
    writeFile(path("x"), "original x");
    std::string target = path("target");
    KSError error;
    // The call fails because of the refused names, yet the acceptable entries are on disk
    // afterwards. A false result does not mean an untouched target.
    EXPECT_FALSE(KSZipArchive::unzipFileAtPathWithPasswordToDirectoryAtPathOnProgressQuit(
        path("hostile.zip"), "", target, nullptr, nullptr, &error));
    EXPECT_EQ(error.code(), KSZipArchiveErrorUnzip);
    EXPECT_EQ(readFile(path("x")), "original x");
    // The entry a/../../y goes down one folder and up two, which would put it beside the target.
    EXPECT_FALSE(exists(path("y")));
    EXPECT_FALSE(exists("/etc/x"));
    // What was written lies inside the target.
    EXPECT_EQ(readFile(target + "/good.txt"), "good");
    // An absolute name is not refused: it loses its leading slash and is placed below the target.
    EXPECT_EQ(readFile(target + "/etc/x"), "absolute");
    // No a/ appears in the list, so a refused name does not leave even its first folder behind.
    EXPECT_EQ(listTree(target), (std::vector<std::string>{"etc/", "etc/x", "good.txt"}));

    auto reader = KSZipArchive::archiveWithUnzipFileAtPathPasswordEnableCaches(path("hostile.zip"),
                                                                               "", false, &error);
    // Names are checked when an entry is extracted, not when the archive is opened. From the
    // folder one, ../x again points to the x written above.
    EXPECT_FALSE(reader->unzipFileAtPathToDirectoryAtPathOnProgressQuit("../x", path("one"),
                                                                        nullptr, nullptr, &error));
    EXPECT_EQ(readFile(path("x")), "original x");
    EXPECT_TRUE(logged("Refused zip entry"));

    // A link inside the target that points outside is not followed.
    fs::create_directories(path("outside"));
    fs::create_directories(path("linked"));
    fs::create_directory_symlink(path("outside"), path("linked/etc"));
    // This archive fails in any case because of its ../x, so the proof about the link is the empty
    // folder checked next: /etc/x becomes etc/x and would pass through it.
    EXPECT_FALSE(KSZipArchive::unzipFileAtPathWithPasswordToDirectoryAtPathOnProgressQuit(
        path("hostile.zip"), "", path("linked"), nullptr, nullptr, &error));
    EXPECT_TRUE(listTree(path("outside")).empty());
    // Nor are folders made through it for an entry further down, whether
    // the whole archive or the one entry is extracted.
    python(R"(
import sys, zipfile
with zipfile.ZipFile(sys.argv[1], 'w') as z:
    z.writestr('etc/deep/sub/x', 'deep')
    z.writestr('etc/folder/', '')
)",
           path("deep.zip"));
    // Every name in this archive is harmless by itself, so here the link alone makes the call
    // fail.
    EXPECT_FALSE(KSZipArchive::unzipFileAtPathWithPasswordToDirectoryAtPathOnProgressQuit(
        path("deep.zip"), "", path("linked"), nullptr, nullptr, &error));
    auto deep = KSZipArchive::archiveWithUnzipFileAtPathPasswordEnableCaches(path("deep.zip"), "",
                                                                             false, &error);
    ASSERT_TRUE(deep);
    EXPECT_FALSE(deep->unzipFileAtPathToDirectoryAtPathOnProgressQuit(
        "etc/deep/sub/x", path("linked"), nullptr, nullptr, &error));
    // Even the folders deep and sub must be missing: checking only the final file would come too
    // late, after its parents had been made outside.
    EXPECT_TRUE(listTree(path("outside")).empty());
    // A link that stays inside the target is followed.
    fs::remove(path("linked/etc"));
    fs::create_directories(path("linked/real"));
    fs::create_directory_symlink(path("linked/real"), path("linked/etc"));
    EXPECT_TRUE(deep->unzipFileAtPathToDirectoryAtPathOnProgressQuit(
        "etc/deep/sub/x", path("linked"), nullptr, nullptr, &error));
    // The entry's folders and its file end up in the folder behind the link, which lies within the
    // target.
    EXPECT_EQ(readFile(path("linked/real/deep/sub/x")), "deep");
}

// The system cuts a path short at a NUL byte: "x/..<NUL>/f" would name the
// target folder itself, and clearing the way for the entry emptied it. The
// reader takes a NUL in a stored name for a space, so no name is cut short;
// a NUL in a name asked for is refused.
TEST_F(ZipArchiveTest, EntryNamesWithANulByteAreNotCutShort) {
    // Python's zipfile cuts a name at a NUL, so the names are written with a # and patched
    // afterwards. One byte replaces one byte, which keeps every length and offset valid, and
    // replace reaches both the local header and the directory.
    python(R"(
import sys, zipfile
def make(path, names):
    with zipfile.ZipFile(path, 'w', zipfile.ZIP_STORED) as z:
        for n in names:
            z.writestr(n, 'payload')
    data = open(path, 'rb').read()
    for n in names:
        data = data.replace(n.encode(), n.replace('#', '\0').encode())
    open(path, 'wb').write(data)
make(sys.argv[1], ['ok.txt', 'x/..#/f'])
make(sys.argv[2], ['a#b.txt'])
)",
           path("folder.zip") + " " + path("cut.zip"));
    std::string target = path("target");
    // The witness: if the name were cut to "x/..", clearing the way for the entry would take this
    // file with it.
    writeFile(target + "/keep.txt", "the user's own file");
    KSError error;
    EXPECT_TRUE(KSZipArchive::unzipFileAtPathWithPasswordToDirectoryAtPathOnProgressQuit(
        path("folder.zip"), "", target, nullptr, nullptr, &error));
    EXPECT_EQ(readFile(target + "/keep.txt"), "the user's own file");
    EXPECT_EQ(readFile(target + "/ok.txt"), "payload");
    // With the NUL read as a space the middle part is two dots and a space, an ordinary folder
    // name that does not lead upwards.
    EXPECT_EQ(readFile(target + "/x/.. /f"), "payload");

    EXPECT_TRUE(KSZipArchive::unzipFileAtPathWithPasswordToDirectoryAtPathOnProgressQuit(
        path("cut.zip"), "", target, nullptr, nullptr, &error));
    // A file called a would be the sign of "a", NUL, "b.txt" having been cut at the NUL.
    EXPECT_FALSE(exists(target + "/a"));
    auto reader = KSZipArchive::archiveWithUnzipFileAtPathPasswordEnableCaches(path("cut.zip"), "",
                                                                               false, &error);
    ASSERT_TRUE(reader);
    // The length 7 is given because a string built from the literal alone would end at the NUL and
    // ask for plain "a".
    EXPECT_FALSE(reader->unzipFileAtPathToDirectoryAtPathOnProgressQuit(
        std::string("a\0b.txt", 7), path("one"), nullptr, nullptr, &error));
    EXPECT_FALSE(exists(path("one/a")));
    // The function that maps names to paths refuses the NUL itself, giving no path at all, so this
    // holds without an archive.
    EXPECT_EQ(KSZipArchive::targetPathOfEntryName(target, std::string("x/..\0/f", 7)),
              std::nullopt);
    // The whole content after both extractions, with each NUL turned into a space and nothing
    // beyond the expected names.
    EXPECT_EQ(listTree(target), (std::vector<std::string>{"a b.txt", "keep.txt", "ok.txt", "x/",
                                                          "x/.. /", "x/.. /f"}));
}

TEST_F(ZipArchiveTest, DamagedArchivesFail) {
    // Makes two damaged copies. In crc.zip the first data byte of one.txt is changed; in
    // directory.zip that byte is put back and only the signature of the last directory record is
    // broken, so each copy has exactly one fault.
    python(R"(
import sys, zipfile
with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_STORED) as z:
    z.writestr('one.txt', 'AAAAAAAAAAAAAAAAAAAA')
    z.writestr('two.txt', 'BBBBBBBBBBBBBBBBBBBB')
d = bytearray(open(sys.argv[1], 'rb').read())
i = d.index(b'AAAA')
d[i] = ord('Z')                      # stored data no longer match their CRC
open(sys.argv[2], 'wb').write(bytes(d))
j = d.rindex(b'PK\x01\x02')
d[j + 2] = 0                         # the second central-directory record is broken
d[i] = ord('A')
open(sys.argv[3], 'wb').write(bytes(d))
)",
           path("ok.zip") + " " + path("crc.zip") + " " + path("directory.zip"));
    KSError error;
    auto crc = KSZipArchive::archiveWithUnzipFileAtPathPasswordEnableCaches(path("crc.zip"), "",
                                                                            false, &error);
    // The directory is intact, so the archive opens; the wrong CRC comes to light only when the
    // data are read.
    ASSERT_TRUE(crc);
    EXPECT_EQ(crc->dataOfUnzipFileAtPath("one.txt", &error), std::nullopt);
    EXPECT_EQ(error.code(), KSZipArchiveErrorUnzip);
    error = KSError();
    EXPECT_FALSE(
        crc->unzipToDirectoryAtPathOnProgressQuit(path("crc-out"), nullptr, nullptr, &error));
    EXPECT_EQ(error.code(), KSZipArchiveErrorUnzip);
    // The mismatch is known only after all the bytes have been read, so a file written by then has
    // to be taken away again.
    EXPECT_FALSE(exists(path("crc-out/one.txt")));

    error = KSError();
    bool opened = false;
    // Either outcome is accepted: the archive may be refused at once, or open and then fail when
    // extraction reaches the broken record.
    if (auto broken = KSZipArchive::archiveWithUnzipFileAtPathPasswordEnableCaches(
            path("directory.zip"), "", false, &error)) {
        opened = true;
        EXPECT_FALSE(broken->unzipToDirectoryAtPathOnProgressQuit(path("dir-out"), nullptr, nullptr,
                                                                  &error));
    }
    // Whichever way it went, an error must have been set. The flag is printed on failure to tell
    // the two ways apart.
    EXPECT_TRUE(error) << opened;

    // Two end records that disagree: other readers list the entry, so an
    // archive that opened as empty here would import nothing and succeed.
    std::string listed = python(R"(
import sys, zipfile
with zipfile.ZipFile(sys.argv[1], 'w') as z:
    z.writestr('doc.kml', '<kml/>')
d = open(sys.argv[1], 'rb').read()
open(sys.argv[2], 'wb').write(b'PK\x05\x06' + bytes(18) + d)
print(zipfile.ZipFile(sys.argv[2]).namelist())
)",
                                path("one.zip") + " " + path("two-ends.zip"));
    // Confirms the premise first. The 22 bytes put in front form an end record that states no
    // entries, while python goes by the real one at the end and lists doc.kml.
    ASSERT_EQ(listed, "['doc.kml']\n");
    error = KSError();
    EXPECT_FALSE(KSZipArchive::archiveWithUnzipFileAtPathPasswordEnableCaches(path("two-ends.zip"),
                                                                              "", false, &error));
    EXPECT_EQ(error.code(), KSZipArchiveErrorCanNotOpen);

    writeFile(path("not.zip"), "this is not a zip archive");
    EXPECT_FALSE(KSZipArchive::archiveWithUnzipFileAtPathPasswordEnableCaches(path("not.zip"), "",
                                                                              false, &error));
    EXPECT_EQ(error.code(), KSZipArchiveErrorCanNotOpen);
    // The description must be text meant for a reader, not the bare key under which it is looked
    // up.
    EXPECT_NE(error.localizedDescription(), "ZipFile_Error_CanNotOpen");
}

TEST_F(ZipArchiveTest, EmptyArchivesRoundTrip) {
    // A folder with nothing but hidden names gives an archive without
    // entries; it and one made by python's zipfile read back as empty.
    writeFile(path("bare/.hidden"), "hidden");
    // Used for every call in this test and never reset, so the check at the end covers them all.
    KSError error;
    ASSERT_TRUE(KSZipArchive::zipDirectoryAtPathToFileAtPathWithPasswordAsRootLevelOnProgressQuit(
        path("bare"), path("ours.zip"), "", false, -1, nullptr, nullptr, &error));
    // Counts the entries of the one archive and makes the other, empty one; the count is checked
    // in a run of its own below.
    python("import sys, zipfile\n"
           "print(len(zipfile.ZipFile(sys.argv[1]).namelist()))\n"
           "zipfile.ZipFile(sys.argv[2], 'w').close()\n",
           path("ours.zip") + " " + path("python.zip"));
    EXPECT_EQ(python("import sys, zipfile\nprint(len(zipfile.ZipFile(sys.argv[1]).namelist()))\n",
                     path("ours.zip")),
              "0\n");
    for (const char* name : {"ours.zip", "python.zip"}) {
        auto archive = KSZipArchive::archiveWithUnzipFileAtPathPasswordEnableCaches(path(name), "",
                                                                                    true, &error);
        ASSERT_TRUE(archive) << name;
        // Starts at 1 so that a call which reports success without writing the sum does not pass
        // for a sum of zero.
        uint64_t total = 1;
        EXPECT_TRUE(archive->getAllFilesUncompressedSizeTo(&total));
        EXPECT_EQ(total, 0u);
        EXPECT_EQ(archive->dataOfUnzipFileAtPath("a.txt", &error), std::nullopt);
        // An absent name is not an error: the result is empty and the error stays clear. A caller
        // has to look at both to tell a missing entry from an unreadable one.
        EXPECT_FALSE(error);
        std::string out = path(std::string(name) + "-out");
        EXPECT_TRUE(archive->unzipToDirectoryAtPathOnProgressQuit(out, nullptr, nullptr, &error));
        EXPECT_TRUE(listTree(out).empty());
        EXPECT_TRUE(archive->close());
    }
    EXPECT_FALSE(error);
}

// Shows how names are matched: a stored backslash counts as a slash, and the letter case matters
// differently with and without caches.
TEST_F(ZipArchiveTest, BackslashNamesCachingAndSingleEntries) {
    // The order of the entries matters: a.txt has to come before the backslash entry, so that the
    // first lookup passes it and puts it in the cache.
    python(R"(
import sys, zipfile
with zipfile.ZipFile(sys.argv[1], 'w') as z:
    z.writestr('first.txt', '1')
    z.writestr('a.txt', 'lower')
    z.writestr('dir\\b.txt', 'backslash')
    z.writestr('last.txt', 'L')
)",
           path("names.zip"));
    KSError error;
    auto reader = KSZipArchive::archiveWithUnzipFileAtPathPasswordEnableCaches(path("names.zip"),
                                                                               "", true, &error);
    ASSERT_TRUE(reader);
    // Stored as dir\b.txt, asked for with a slash. Walking to it caches the entries passed on the
    // way.
    EXPECT_EQ(reader->dataOfUnzipFileAtPath("dir/b.txt", &error),
              platform::Bytes({'b', 'a', 'c', 'k', 's', 'l', 'a', 's', 'h'}));
    // a.txt is now cached: A.TXT misses the cache and is looked for only
    // after the last cached entry.
    EXPECT_EQ(reader->dataOfUnzipFileAtPath("A.TXT", &error), std::nullopt);
    EXPECT_EQ(reader->dataOfUnzipFileAtPath("a.txt", &error),
              platform::Bytes({'l', 'o', 'w', 'e', 'r'}));
    EXPECT_EQ(reader->dataOfUnzipFileAtPath("first.txt", &error), platform::Bytes({'1'}));

    double date = 0;
    EXPECT_TRUE(reader->unzipFileAtPathToDirectoryAtPathOnProgressQuit("dir/b.txt", path("one"),
                                                                       nullptr, nullptr, &error));
    // The backslash also becomes a real folder on disk and not a part of the file name.
    EXPECT_EQ(readFile(path("one/dir/b.txt")), "backslash");
    (void)date;
    // Something already there: code 2 of the file utilities, the file kept.
    writeFile(path("one/last.txt"), "mine");
    EXPECT_FALSE(reader->unzipFileAtPathToDirectoryAtPathOnProgressQuit("last.txt", path("one"),
                                                                        nullptr, nullptr, &error));
    // The error is passed on from the file utilities with their own domain, so a caller cannot
    // expect the zip domain from every failure here.
    EXPECT_EQ(error.domain(), KSErrorDomainFileUltilities);
    EXPECT_EQ(error.code(), KSFileErrorAlreadyExists);
    EXPECT_EQ(readFile(path("one/last.txt")), "mine");

    auto plain = KSZipArchive::archiveWithUnzipFileAtPathPasswordEnableCaches(path("names.zip"), "",
                                                                              false, &error);
    // Without caches the search covers all the entries and ignores case, so the name that the
    // cached reader could not find leads to a.txt.
    EXPECT_EQ(plain->dataOfUnzipFileAtPath("A.TXT", &error),
              platform::Bytes({'l', 'o', 'w', 'e', 'r'}));
}

// Cancels at three points: while a folder is zipped, between the entries of a writer, and while an
// entry is extracted. Each must report the cancel code and leave nothing half-written.
TEST_F(ZipArchiveTest, CancelledWritesAndExtractionsLeaveNoPartialFiles) {
    std::string sample = makeSample("sample");
    // Two megabytes make up nearly all of the folder, so work is still left when progress passes
    // the 0.3 used below.
    writeFile(sample + "/sub/large.bin", std::string(2 << 20, 'L'));
    std::atomic<bool> quit{false};
    KSError error;
    // The callback sets the same flag that the call watches. Progress only rises, so once it is
    // past 0.3 later reports leave the flag set.
    EXPECT_FALSE(KSZipArchive::zipDirectoryAtPathToFileAtPathWithPasswordAsRootLevelOnProgressQuit(
        sample, path("cancel.zip"), "", false, -1, [&](float r) { quit = r > 0.3f; }, &quit,
        &error));
    EXPECT_EQ(error.domain(), KSZipArchiveErrorDomain);
    EXPECT_EQ(error.code(), KSZipArchiveErrorCancelled);
    EXPECT_FALSE(exists(path("cancel.zip")));

    // A writer cancelled entry by entry removes its archive when closed.
    auto writer =
        KSZipArchive::archiveWithFileAtPathPasswordUse64bit(path("w.zip"), "", false, &error);
    // Still true from the cancelled call above; without this the first entry would be refused as
    // well.
    quit = false;
    EXPECT_TRUE(
        writer->addFileAtPathLevelOnProgressQuit(sample + "/a.txt", -1, nullptr, &quit, &error));
    quit = true;
    EXPECT_FALSE(writer->addFileAtPathLevelOnProgressQuit(sample + "/sub/large.bin", -1, nullptr,
                                                          &quit, &error));
    EXPECT_EQ(error.code(), KSZipArchiveErrorCancelled);
    // Closing is the step that removes the unfinished archive, so a cancelled writer must be
    // closed too.
    writer->close();
    EXPECT_FALSE(exists(path("w.zip")));

    // Extraction: an entry large enough that progress reports come while
    // it is written (reports come at most every 0.1 s).
    std::string big = path("bigsrc");
    fs::create_directories(big);
    writeFile(big + "/first.txt", "first");
    int fd = ::open((big + "/zeros.bin").c_str(), O_CREAT | O_WRONLY, 0644);
    ASSERT_GE(fd, 0);
    // 512 MB of zeros that take almost no space on disk, yet enough output for extraction to last
    // past several reports.
    ASSERT_EQ(::ftruncate(fd, off_t(512) << 20), 0);
    ::close(fd);
    // Level 1 is the fastest that still compresses, which keeps the preparation short.
    ASSERT_TRUE(KSZipArchive::zipDirectoryAtPathToFileAtPathWithPasswordAsRootLevelOnProgressQuit(
        big, path("full.zip"), "", false, 1, nullptr, nullptr, &error));
    auto reader = KSZipArchive::archiveWithUnzipFileAtPathPasswordEnableCaches(path("full.zip"), "",
                                                                               false, &error);
    quit = false;
    error = KSError();
    // Only a report strictly between 0 and 1 asks for the cancel, so it comes with the work under
    // way and not at its start or end.
    EXPECT_FALSE(reader->unzipToDirectoryAtPathOnProgressQuit(
        path("x"), [&](float r) { quit = r > 0 && r < 1; }, &quit, &error));
    EXPECT_EQ(error.code(), KSZipArchiveErrorCancelled);
    // Finished files stay; the one being written when the cancel came is gone.
    EXPECT_EQ(readFile(path("x/first.txt")), "first");
    EXPECT_FALSE(exists(path("x/zeros.bin")));
    // The full list would also show a temporary file left under some other name.
    EXPECT_EQ(listTree(path("x")), (std::vector<std::string>{"first.txt"}));
    // The previous extraction ended with the flag set, and this one has to begin uncancelled.
    quit = false;
    EXPECT_FALSE(reader->unzipFileAtPathToDirectoryAtPathOnProgressQuit(
        "zeros.bin", path("y"), [&](float r) { quit = r > 0 && r < 1; }, &quit, &error));
    EXPECT_EQ(error.code(), KSZipArchiveErrorCancelled);
    EXPECT_FALSE(exists(path("y/zeros.bin")));
}

// Inflates a gzip file to a path, then runs the same call on plain data, with a cancel and with no
// source file.
TEST_F(ZipArchiveTest, GZipInflation) {
    std::string content;
    for (int i = 0; i < 300000; ++i)
        content.push_back(char('a' + i % 26));
    writeFile(path("plain.txt"), content);
    python("import gzip, sys, shutil\nshutil.copyfileobj(open(sys.argv[1], 'rb'), "
           "gzip.open(sys.argv[2], 'wb'))\n",
           path("plain.txt") + " " + path("plain.txt.gz"));
    KSError error;
    std::vector<float> reports;
    // The folder out does not exist yet; the call makes it.
    EXPECT_TRUE(KSZipArchive::inflateGZipFileAtPathToFileAtPathOnProgressQuit(
        path("plain.txt.gz"), path("out/inflated.txt"), [&](float r) { reports.push_back(r); },
        nullptr, &error));
    EXPECT_TRUE(readFile(path("out/inflated.txt")) == content);
    ASSERT_FALSE(reports.empty());
    EXPECT_FLOAT_EQ(reports.back(), 1.0f);
    // Data that are not gzip are copied as they are.
    writeFile(path("raw.txt"), "not compressed");
    // The target already exists and is replaced, unlike the extraction of a single zip entry,
    // which refuses to overwrite.
    EXPECT_TRUE(KSZipArchive::inflateGZipFileAtPathToFileAtPathOnProgressQuit(
        path("raw.txt"), path("out/inflated.txt"), nullptr, nullptr, &error));
    EXPECT_EQ(readFile(path("out/inflated.txt")), "not compressed");
    // A cancel keeps the old target and leaves no partial one.
    std::atomic<bool> quit{true};
    // The flag is set before the call begins, so the earlier text has to survive.
    EXPECT_FALSE(KSZipArchive::inflateGZipFileAtPathToFileAtPathOnProgressQuit(
        path("plain.txt.gz"), path("out/inflated.txt"), nullptr, &quit, &error));
    EXPECT_EQ(error.code(), KSZipArchiveErrorCancelled);
    // One name only, so no temporary file remains beside the target either.
    EXPECT_EQ(listTree(path("out")), (std::vector<std::string>{"inflated.txt"}));
    EXPECT_FALSE(KSZipArchive::inflateGZipFileAtPathToFileAtPathOnProgressQuit(
        path("missing.gz"), path("out/x"), nullptr, nullptr, &error));
    // The error still held the cancel code from the call before, so this also shows that a new
    // failure replaces it.
    EXPECT_EQ(error.code(), KSZipArchiveErrorUnzip);
}
