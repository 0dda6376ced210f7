// An upload the disk cannot hold whole is never imported: the item share
// answers that it could not be stored and why, and neither the store nor
// the upload folder keeps any of it. A store that cannot be written says
// why as well. The uploads are sent by python3's http.client over real
// sockets; the store is read back with the sqlite3 tool.

#include <sys/mount.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "WebShareServerTestSupport.h"
#include "support/SmallDisk.h"

namespace tervio::test {
namespace {

namespace fs = std::filesystem;

// Posts the files to the share as one request, raw (one file, its name in
// "X-File-Name") or as "qqfile" parts of a multipart form, and prints the
// status and the answer's body.
const char* kUploadClient = R"PY(
import http.client, json, sys
spec = json.loads(sys.stdin.read())
files = [(name, open(path, "rb").read()) for name, path in spec["files"]]
conn = http.client.HTTPConnection("127.0.0.1", spec["port"], timeout=60)
if spec["multipart"]:
    boundary = "tervio-test-boundary-7d41"
    body = b""
    for name, data in files:
        body += ("--%s\r\nContent-Disposition: form-data; name=\"qqfile\"; filename=\"%s\"\r\n"
                 "Content-Type: application/octet-stream\r\n\r\n" % (boundary, name)).encode()
        body += data + b"\r\n"
    body += ("--%s--\r\n" % boundary).encode()
    headers = {"Content-Type": "multipart/form-data; boundary=" + boundary}
else:
    body = files[0][1]
    headers = {"Content-Type": "application/octet-stream", "X-File-Name": files[0][0]}
conn.request("POST", spec["target"], body=body, headers=headers)
answer = conn.getresponse()
print(answer.status)
print(answer.read().decode())
)PY";

struct PythonAnswer {
    int status = 0;
    std::string body;
};

// The system's own text of the errno value, as python3 reads it.
std::string pythonStrerror(const char* name) {
    std::string text =
        runPython("import errno, os\nprint(os.strerror(errno." + std::string(name) + "))\n");
    while (!text.empty() && text.back() == '\n')
        text.pop_back();
    return text;
}

// A CSV of numbered points, written by python3.
std::string writePointsCSV(const std::string& path, int rows) {
    runPython("with open(" + shellQuoted(path) +
              ", 'w') as f:\n"
              "    f.write('NAME,LATITUDE,LONGITUDE\\n')\n"
              "    for i in range(" +
              std::to_string(rows) +
              "):\n"
              "        f.write('Point %d,%.6f,%.6f\\n' % (i, 48 + i * 1e-6, 11 + i * 1e-6))\n");
    return path;
}

// A zip of one Shapefile whose main file inflates to `bytes` (zeros: the
// archive itself stays small).
std::string writeShapefileZip(const std::string& path, int bytes) {
    runPython("import zipfile\nwith zipfile.ZipFile(" + shellQuoted(path) +
              ", 'w', zipfile.ZIP_DEFLATED) as z:\n"
              "    z.writestr('roads.shp', bytes(" +
              std::to_string(bytes) +
              "))\n"
              "    z.writestr('roads.shx', bytes(100))\n"
              "    z.writestr('roads.dbf', bytes(100))\n");
    return path;
}

class ShareUploadDiskTest : public WebShareServerTest {
protected:
    PythonAnswer upload(const std::vector<std::pair<std::string, std::string>>& files,
                        bool multipart, const std::string& target = "/upload?category_id=1") {
        std::string list;
        for (const auto& [name, path] : files)
            list += std::string(list.empty() ? "" : ",") + "[\"" + name + "\", \"" + path + "\"]";
        std::string spec = "{\"port\": " + std::to_string(port_) + ", \"target\": \"" + target +
                           "\", \"multipart\": " + (multipart ? "true" : "false") +
                           ", \"files\": [" + list + "]}";
        std::string printed = runPython(kUploadClient, spec);
        PythonAnswer answer;
        size_t newline = printed.find('\n');
        if (newline == std::string::npos)
            return answer;
        answer.status = std::atoi(printed.substr(0, newline).c_str());
        answer.body = printed.substr(newline + 1);
        while (!answer.body.empty() && answer.body.back() == '\n')
            answer.body.pop_back();
        return answer;
    }
    // The answer's field, read by python3's json ("" when absent).
    static std::string field(const std::string& answer, const std::string& key) {
        std::string text = runPython("import json, sys\nd = json.loads(sys.stdin.read())\n"
                                     "print(d.get(" +
                                         shellQuoted(key) + ", ''))\n",
                                     answer);
        while (!text.empty() && text.back() == '\n')
            text.pop_back();
        return text;
    }
    static std::vector<std::string> uploadFolderEntries() {
        std::vector<std::string> names;
        std::error_code ec;
        for (auto it =
                 fs::recursive_directory_iterator(TRWebShareServer::uploadFileTempDirectory(), ec);
             !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
            names.push_back(it->path().filename().string());
        return names;
    }
    std::string itemCount() { return sqlite("SELECT count(*) FROM t_item"); }
};

// The home's tmp/ (where uploads are written first) with about 1 MB free;
// each upload needs more than that, in the file or when unpacked.
TEST_F(ShareUploadDiskTest, AnUploadLargerThanTheDiskFailsNamingTheFullDiskAndImportsNothing) {
    std::string sources = testHome() + "/sources";
    fs::create_directories(sources);
    std::string big = writePointsCSV(sources + "/points.csv", 60000);
    ASSERT_GT(fs::file_size(big), 1500000u);
    std::string small = writePointsCSV(sources + "/few.csv", 20);
    std::string zip = writeShapefileZip(sources + "/roads.zip", 3 << 20);
    ASSERT_LT(fs::file_size(zip), 100000u);

    SmallDisk disk(platform::paths::temporary(), 1u << 20);
    if (!disk.mounted())
        GTEST_SKIP() << "a tmpfs cannot be mounted here: " << disk.whyNot();
    ASSERT_EQ(TRWebShareServer::uploadFileTempDirectory().rfind(platform::paths::temporary(), 0),
              0u);
    const std::string full = pythonStrerror("ENOSPC");
    const std::string notStored =
        TRWebShareConnection::localized("Share_Web_Error_Upload_File_NotStored") + " (" + full +
        ")";
    const std::string notUnpacked =
        TRWebShareConnection::localized("Share_Web_Error_Upload_File_NotUnpacked") + " (" + full +
        ")";
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, std::string>> files;
        bool multipart;
        std::string message;
    };
    const Case cases[] = {
        {"a raw body of 60,000 rows", {{"points.csv", big}}, false, notStored},
        {"a multipart body of 60,000 rows", {{"points.csv", big}}, true, notStored},
        {"a small file, then one too large in the same form",
         {{"few.csv", small}, {"points.csv", big}},
         true,
         notStored},
        {"a zipped Shapefile that unpacks to more than the room",
         {{"roads.zip", zip}},
         false,
         notUnpacked},
    };
    const std::string before = itemCount();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PythonAnswer answer = upload(c.files, c.multipart);
        EXPECT_EQ(answer.status, 200);
        EXPECT_EQ(field(answer.body, "error"), "3") << answer.body;
        EXPECT_EQ(field(answer.body, "errorMessage"), c.message) << answer.body;
        // A page that asks for the action's end is told the same.
        std::string progress = json("operation=progress&type=upload");
        EXPECT_EQ(field(progress, "errorMessage"), c.message) << progress;
        EXPECT_EQ(itemCount(), before);
        EXPECT_EQ(uploadFolderEntries(), std::vector<std::string>{});
        EXPECT_GT(disk.freeBytes(), 1000000u);
    }
    platform::RunLoop::drainMain();
    EXPECT_EQ(importPosts_.load(), 0);
    // The share is free again: an upload that fits imports whole.
    PythonAnswer fits = upload({{"few.csv", small}}, false);
    EXPECT_EQ(shareAnswerWithoutAction(fits.body), "{\"uploadStart\": true}");
    waitForJob();
    EXPECT_EQ(action()->status(), TRWebShareActionStatusDone);
    EXPECT_EQ(sqlite("SELECT count(*) FROM t_item WHERE name LIKE 'Point %'"), "20");
}

// The store's folder made read-only under the running share (a read-only
// bind mount of it): the import fails, and the page is told why, not only
// that the database could not be changed.
TEST_F(ShareUploadDiskTest, AReadOnlyStoresUploadAnswerNamesTheCause) {
    std::string sources = testHome() + "/sources";
    fs::create_directories(sources);
    std::string csv = writePointsCSV(sources + "/few.csv", 20);
    const std::string before = itemCount();
    const std::string folder = fs::path(TRUserDataDAO::databaseFilePath()).parent_path().string();
    if (::mount(folder.c_str(), folder.c_str(), nullptr, MS_BIND, nullptr) != 0)
        GTEST_SKIP() << "the store's folder cannot be mounted here: " << std::strerror(errno);
    struct Unmount {
        std::string folder;
        ~Unmount() { ::umount2(folder.c_str(), MNT_DETACH); }
    } unmount{folder};
    ASSERT_EQ(::mount(nullptr, folder.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr),
              0)
        << std::strerror(errno);

    PythonAnswer answer = upload({{"few.csv", csv}}, false);
    EXPECT_EQ(shareAnswerWithoutAction(answer.body), "{\"uploadStart\": true}");
    waitForJob();
    EXPECT_EQ(action()->status(), TRWebShareActionStatusFailed);
    std::string message = field(json("operation=progress&type=upload"), "errorMessage");
    EXPECT_NE(message.find(pythonStrerror("EROFS")), std::string::npos) << message;
    EXPECT_EQ(itemCount(), before);
    EXPECT_EQ(uploadFolderEntries(), std::vector<std::string>{});
}

} // namespace
} // namespace tervio::test
