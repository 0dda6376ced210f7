// Zip64 sizes and offsets, both ways against python's zipfile. The small
// archives run always; archives beyond 4 GiB (an entry larger than 4 GiB,
// an entry after the 4 GiB mark) run by hand: TERVIO_ZIP_LARGE=1.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/statvfs.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "ZipTestSupport.h"
#include "foundation/zip/KSZipArchive.h"

using namespace files_test;
namespace fs = std::filesystem;

namespace {

// Writes an archive with zipfile (force_zip64 on every file entry) and then
// moves every size and offset of its central directory into Zip64 fields:
// 0xFFFFFFFF in the record and the value in the extra field, and the end of
// the directory in a Zip64 end record, as a writer does beyond 4 GiB.
// zipfile's own check of the result proves the form.
const char* kZip64Writer = R"(
import struct, sys, zipfile
path = sys.argv[1]
entries = [('first.txt', b'first'), ('dir/', b''),
           ('dir/second.bin', bytes(range(256)) * 400), ('last.txt', b'the last entry')]
with zipfile.ZipFile(path, 'w', zipfile.ZIP_DEFLATED) as z:
    for name, data in entries:
        if name.endswith('/'):
            z.writestr(name, data)
        else:
            with z.open(name, 'w', force_zip64=True) as f:
                f.write(data)
d = open(path, 'rb').read()
e = d.rindex(b'PK\x05\x06')
count, _, start = struct.unpack('<HII', d[e + 10:e + 20])
records, p = [], start
for _ in range(count):
    f = list(struct.unpack('<4s6H3I5H2I', d[p:p + 46]))
    n, m, k = f[10], f[11], f[12]
    name, extra, comment = d[p + 46:p + 46 + n], d[p + 46 + n:p + 46 + n + m], d[p + 46 + n + m:p + 46 + n + m + k]
    p += 46 + n + m + k
    kept, q = b'', 0
    while q < len(extra):
        tag, size = struct.unpack('<HH', extra[q:q + 4])
        if tag != 1:
            kept += extra[q:q + 4 + size]
        q += 4 + size
    crc, csize, usize, offset = f[7], f[8], f[9], f[16]
    extra = struct.pack('<HHQQQ', 1, 24, usize, csize, offset) + kept
    f[2] = max(f[2], 45)
    f[8] = f[9] = f[16] = 0xFFFFFFFF
    f[11] = len(extra)
    records.append(struct.pack('<4s6H3I5H2I', *f) + name + extra + comment)
directory = b''.join(records)
end64 = start + len(directory)
out = d[:start] + directory
out += struct.pack('<4sQHHIIQQQQ', b'PK\x06\x06', 44, 45, 45, 0, 0, count, count, len(directory), start)
out += struct.pack('<4sIQI', b'PK\x06\x07', 0, end64, 1)
out += struct.pack('<4s4H2IH', b'PK\x05\x06', 0, 0, 0xFFFF, 0xFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0)
open(path, 'wb').write(out)
z = zipfile.ZipFile(path)
assert z.testzip() is None
for name, data in entries:
    assert z.read(name) == data, name
print(sum(len(data) for _, data in entries))
)";

// What zipfile reads in an archive: testzip, then each entry's name, size
// and whether its local header carries a Zip64 block.
const char* kZip64Reader = R"(
import struct, sys, zipfile
z = zipfile.ZipFile(sys.argv[1])
if len(sys.argv) > 2:
    z.setpassword(sys.argv[2].encode())
assert z.testzip() is None
d = open(sys.argv[1], 'rb')
for i in z.infolist():
    d.seek(i.header_offset + 26)
    n, m = struct.unpack('<HH', d.read(4))
    d.seek(n, 1)
    extra = d.read(m)
    print(i.filename, i.file_size, len(extra) >= 4 and struct.unpack('<H', extra[:2])[0] == 1)
)";

} // namespace

// Every size and offset of the central directory in Zip64 fields: read,
// looked up (scanning and from the cache), summed and extracted.
TEST_F(ZipArchiveTest, Zip64FieldsWrittenByZipfileReadHere) {
    std::string zip = path("zip64.zip");
    std::string total = python(kZip64Writer, zip);
    KSError error;
    auto reader =
        KSZipArchive::archiveWithUnzipFileAtPathPasswordEnableCaches(zip, "", true, &error);
    ASSERT_TRUE(reader) << error.description();
    uint64_t sum = 0;
    EXPECT_TRUE(reader->getAllFilesUncompressedSizeTo(&sum));
    EXPECT_EQ(std::to_string(sum) + "\n", total);
    std::string second;
    for (int i = 0; i < 400; ++i)
        for (int b = 0; b < 256; ++b)
            second.push_back(char(b));
    EXPECT_EQ(reader->dataOfUnzipFileAtPath("last.txt", &error), bytesOf("the last entry"));
    // All of them are cached now: these come from the cache.
    EXPECT_EQ(reader->dataOfUnzipFileAtPath("first.txt", &error), bytesOf("first"));
    EXPECT_EQ(reader->dataOfUnzipFileAtPath("dir/second.bin", &error), bytesOf(second));
    EXPECT_TRUE(reader->unzipFileAtPathToDirectoryAtPathOnProgressQuit(
        "dir/second.bin", path("one"), nullptr, nullptr, &error));
    EXPECT_TRUE(readFile(path("one/dir/second.bin")) == second);

    EXPECT_TRUE(KSZipArchive::unzipFileAtPathWithPasswordToDirectoryAtPathOnProgressQuit(
        zip, "", path("all"), nullptr, nullptr, &error))
        << error.description();
    EXPECT_EQ(listTree(path("all")),
              (std::vector<std::string>{"dir/", "dir/second.bin", "first.txt", "last.txt"}));
    EXPECT_EQ(readFile(path("all/last.txt")), "the last entry");
}

// Archives written here in Zip64 form, plain and with a password, read by
// zipfile.
TEST_F(ZipArchiveTest, Zip64ArchivesWrittenHereReadByZipfile) {
    std::string sample = makeSample("sample");
    for (std::string password : {"", "s3cret"}) {
        std::string zip = path("ours" + password + ".zip");
        KSError error;
        ASSERT_TRUE(KSZipArchive::
                        zipDirectoryAtPathToFileAtPathWithPasswordUse64bitAsRootLevelOnProgressQuit(
                            sample, zip, password, true, false, -1, nullptr, nullptr, &error));
        std::string listing = python(kZip64Reader, zip + (password.empty() ? "" : " " + password));
        EXPECT_EQ(listing, "a.txt 5 True\n"
                           "empty/ 0 True\n"
                           "sub/ 0 True\n"
                           "sub/b.bin 100003 True\n"
                           "sub/deeper/ 0 True\n"
                           "sub/deeper/c.txt 5 True\n"
                           "Überweg ø.txt 7 True\n")
            << password;
    }
}

namespace {

bool largeTestsWanted() {
    const char* flag = std::getenv("TERVIO_ZIP_LARGE");
    return flag && std::strcmp(flag, "1") == 0;
}

uint64_t freeBytes(const std::string& folder) {
    struct statvfs fs;
    return ::statvfs(folder.c_str(), &fs) == 0 ? uint64_t(fs.f_bavail) * fs.f_frsize : 0;
}

constexpr uint64_t kLargeSize = 4831838208ull; // 4.5 GiB

// Streams an entry and answers its size, or -1 when it fails or holds a
// byte other than zero.
int64_t zeroBytesOfEntry(KSZipArchive& reader, const std::string& name) {
    uint64_t received = 0;
    bool allZero = true;
    KSError error;
    bool ok = reader.unzipFileAtPathOnGetUncompressedSizeModifiedDateToOnGetDataOnProgressQuit(
        name, nullptr, nullptr,
        [&](const uint8_t* bytes, int32_t length, KSError*) {
            received += uint64_t(length);
            allZero =
                allZero && std::all_of(bytes, bytes + length, [](uint8_t b) { return b == 0; });
            return true;
        },
        nullptr, nullptr, &error);
    return ok && allZero ? int64_t(received) : -1;
}

} // namespace

// An entry of 4.5 GiB, and an entry that lies after the 4 GiB mark, both
// ways against zipfile. About 10 GB of disk, each archive removed when
// checked.
TEST_F(ZipArchiveTest, ArchivesBeyondFourGiB) {
    if (!largeTestsWanted())
        GTEST_SKIP() << "archives beyond 4 GiB run with TERVIO_ZIP_LARGE=1";
    if (freeBytes(path("")) < 3 * kLargeSize)
        GTEST_SKIP() << "not enough free disk for archives beyond 4 GiB";

    // zipfile's archive, stored, so that the last entry lies beyond 4 GiB.
    std::string theirs = path("theirs.zip");
    python(R"(
import sys, zipfile
chunk = bytes(1 << 24)
with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_STORED) as z:
    z.writestr('first.txt', 'first')
    with z.open(zipfile.ZipInfo('big.bin'), 'w', force_zip64=True) as f:
        left = int(sys.argv[2])
        while left:
            f.write(chunk[:min(left, len(chunk))])
            left -= min(left, len(chunk))
    z.writestr('after.txt', 'after the mark')
assert z.getinfo('after.txt').header_offset > 1 << 32
)",
           theirs + " " + std::to_string(kLargeSize));
    KSError error;
    auto reader =
        KSZipArchive::archiveWithUnzipFileAtPathPasswordEnableCaches(theirs, "", true, &error);
    ASSERT_TRUE(reader);
    uint64_t total = 0;
    EXPECT_TRUE(reader->getAllFilesUncompressedSizeTo(&total));
    EXPECT_EQ(total, kLargeSize + 5 + 14);
    EXPECT_EQ(reader->dataOfUnzipFileAtPath("after.txt", &error), bytesOf("after the mark"));
    EXPECT_EQ(zeroBytesOfEntry(*reader, "big.bin"), int64_t(kLargeSize));
    EXPECT_TRUE(reader->unzipFileAtPathToDirectoryAtPathOnProgressQuit("after.txt", path("out"),
                                                                       nullptr, nullptr, &error));
    EXPECT_EQ(readFile(path("out/after.txt")), "after the mark");
    reader->close();
    fs::remove(theirs);

    // Ours, from a sparse file: stored (level 0) so that the small file
    // lands beyond 4 GiB, and by a writer opened without Zip64 (the large
    // file asks for it by itself).
    std::string folder = path("big");
    fs::create_directories(folder);
    int fd = ::open((folder + "/a-big.bin").c_str(), O_CREAT | O_WRONLY, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, off_t(kLargeSize)), 0);
    ::close(fd);
    writeFile(folder + "/b-after.txt", "after the mark");
    for (int level : {0, -1}) {
        std::string ours = path("ours" + std::to_string(level) + ".zip");
        ASSERT_TRUE(KSZipArchive::
                        zipDirectoryAtPathToFileAtPathWithPasswordUse64bitAsRootLevelOnProgressQuit(
                            folder, ours, "", false, false, level, nullptr, nullptr, &error));
        EXPECT_EQ(python(R"(
import sys, zipfile
z = zipfile.ZipFile(sys.argv[1])
assert z.testzip() is None
for i in z.infolist():
    print(i.filename, i.file_size, i.header_offset > 1 << 32)
print(z.read('b-after.txt'))
)",
                         ours),
                  "a-big.bin 4831838208 False\nb-after.txt 14 " +
                      std::string(level == 0 ? "True" : "False") + "\nb'after the mark'\n")
            << level;
        auto back =
            KSZipArchive::archiveWithUnzipFileAtPathPasswordEnableCaches(ours, "", false, &error);
        ASSERT_TRUE(back);
        EXPECT_EQ(back->dataOfUnzipFileAtPath("b-after.txt", &error), bytesOf("after the mark"));
        back->close();
        fs::remove(ours);
    }
}
