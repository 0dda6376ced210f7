// The exclusive-action rule: the action record, conflicts and their 406,
// cancel, progress, and the checks of "/export" and "/upload".

#include <filesystem>

#include "WebShareServerTestSupport.h"

namespace tervio::test {
namespace {

std::string actionsLocalized(const char* key) {
    return TRWebShareConnection::localized(key);
}

// Action names match by exact case, so "Upload" gives 0, while export types ignore case, as "KML"
// and "GeoJSON" show. Both need the whole word: "kmlx" is no type. Unknown, empty and nil texts
// give 0.
TEST(TRWebShareAction, TypeTextsAndExportTypes) {
    // "upload" and "import" are two names of one action id.
    const std::pair<std::optional<std::string>, uint32_t> ids[] = {
        {"upload", 2}, {"import", 2}, {"export", 3}, {"json", 1},
        {"Upload", 0}, {"", 0},       {std::nullopt, 0},
    };
    for (const auto& [text, id] : ids)
        EXPECT_EQ(TRWebShareAction::actionIDFormTypeString(text), id) << text.value_or("(nil)");
    const std::pair<std::optional<std::string>, TRItemExportType> types[] = {
        {"trz", 1},      {"KML", 2},           {"kmz", 3},   {"gpx", 4}, {"csv", 5},
        {"tab", 6},      {"shp", 7},           {"GeoJSON", 9}, {"original_file", 10},
        {"dxf", 12},     {"gml", 0},           {"kmlx", 0},  {"", 0},    {std::nullopt, 0},
    };
    for (const auto& [text, type] : types)
        EXPECT_EQ(TRWebShareHTTPConnection::itemExportTypeFromString(text), type)
            << text.value_or("(nil)");
    EXPECT_FALSE(TRWebShareAction::titleForActionID(2));
    EXPECT_FALSE(TRWebShareAction::actionWithConnectionActionID(nullptr, 2));
}

// Works on a bare action with no server, so each status change is made by the test itself.
TEST(TRWebShareAction, CancelOnlyWhileRunningAndProgressOfReceivedBytes) {
    TRWebShareAction action({}, TRWebShareActionIDUpload);
    // A new action is not running yet, so cancel leaves it as it was instead of marking it
    // cancelled in advance.
    action.cancel();
    EXPECT_EQ(action.status(), TRWebShareActionStatusNew);
    EXPECT_FALSE(action.isCancelled());

    action.updateProgressWithNewlyLoads(10); // no length yet: nothing counted
    EXPECT_EQ(action.contentLoaded(), 0u);
    action.setContentLength(100);
    // 25 of 100 gives 0.25; had the 10 bytes from before the length was known been counted, it
    // would be 0.35.
    action.updateProgressWithNewlyLoads(25);
    EXPECT_FLOAT_EQ(action.progress(), 0.25f);
    // The sum is now 125 of 100, and progress stops at 1.
    action.updateProgressWithNewlyLoads(100);
    EXPECT_FLOAT_EQ(action.progress(), 1.0f);

    action.setStatus(TRWebShareActionStatusRunning);
    action.cancel();
    EXPECT_EQ(action.status(), TRWebShareActionStatusCancelled);
    EXPECT_TRUE(action.isCancelled());
    // A job ending later leaves the cancellation.
    EXPECT_FALSE(action.finishIfRunning(TRWebShareActionStatusDone));
    // The refused failure must not leave its error behind either, or a cancelled action would
    // report one.
    EXPECT_FALSE(action.failIfRunning(KSError("X", 1, {})));
    EXPECT_EQ(action.status(), TRWebShareActionStatusCancelled);
    EXPECT_FALSE(action.lastError());
}

class ActionsTest : public WebShareServerTest {
protected:
    // The header of a raw upload of `length` bytes.
    static std::string rawUploadHeader(const std::string& target, const std::string& name,
                                       size_t length) {
        // Written by hand so that a test can announce a length and then send less, or nothing, of
        // the body. The blank line ends the header, so body bytes may follow directly.
        return "POST " + target + " HTTP/1.1\r\nHost: t\r\nContent-Type: application/octet-stream\r\n"
               "X-File-Name: " + name + "\r\nContent-Length: " + std::to_string(length) + "\r\n\r\n";
    }
    // Asks "exclusive" (a bounded number of times) until it answers `idle`.
    bool waitForIdle(bool idle) {
        // Compares the whole answer text, so a refusal or any other answer counts as "not yet" and
        // is asked again.
        std::string expected = idle ? "{\"idle\":true}" : "{\"idle\":false}";
        for (int i = 0; i < 500; ++i)
            if (json("operation=exclusive") == expected)
                return true;
        // Running out of tries returns false rather than failing here; callers assert the result.
        return false;
    }
    std::string uploadFolder() const { return TRWebShareServer::uploadFileTempDirectory(); }
    bool uploadFolderIsEmpty() const {
        namespace fs = std::filesystem;
        // A folder that was never made or is already removed counts as empty; is_empty would throw
        // on a missing path.
        return !fs::exists(uploadFolder()) || fs::is_empty(uploadFolder());
    }
};

// The first upload is held open by sending 40 bytes of its body, which keeps the share busy for as
// long as the test needs.
TEST_F(ActionsTest, ASecondUploadIsRefusedUnreadUntilTheFirstEnds) {
    std::string kml = kmlDocument("First", kmlPlacemark("One", 13.4, 52.5));
    httptest::RawClient first(port_);
    ASSERT_TRUE(first.send(rawUploadHeader("/upload?category_id=1", "first.kml", kml.size()) +
                           kml.substr(0, 40)));
    // A finished send does not mean the server has read the header. Without this wait the second
    // upload could arrive first and be the one accepted.
    ASSERT_TRUE(waitForIdle(false));

    // Announces a body it never sends: the refusal comes without reading it.
    httptest::RawClient second(port_);
    ASSERT_TRUE(second.send(rawUploadHeader("/upload?category_id=1", "second.kml", 100000)));
    auto refused = second.readResponse();
    EXPECT_EQ(refused.status, 406);
    EXPECT_EQ(refused.body, "");
    EXPECT_TRUE(second.waitClosed());
    // Nor does a form post that starts an atomic call or an export.
    EXPECT_EQ(post("/json/atomic", "application/x-www-form-urlencoded", "operation=config").status,
              406);
    // The route goes by the start of the path: "/exportfoo" is refused as an export with 406, not
    // answered as an unknown address. "/uploadfoo" further down is likewise taken as an upload.
    EXPECT_EQ(post("/exportfoo", "application/x-www-form-urlencoded", "id=1").status, 406);
    // Reads still pass.
    EXPECT_EQ(json("operation=progress&type=upload").rfind("{\"status\":1, ", 0), 0u);

    // The rest of the body completes the first upload, and the refused requests in between must
    // not have disturbed it. Its progress status goes from 1, running, to 2, done.
    ASSERT_TRUE(first.send(kml.substr(40)));
    auto accepted = first.readResponse();
    EXPECT_EQ(shareAnswerWithoutAction(accepted.body), "{\"uploadStart\": true}");
    waitForJob();
    EXPECT_EQ(action()->status(), TRWebShareActionStatusDone);
    EXPECT_TRUE(waitForImportPosts(1));
    EXPECT_EQ(sqlite("SELECT count(*) FROM t_item WHERE name = 'One'"), "1");
    EXPECT_EQ(json("operation=progress&type=upload").rfind("{\"status\":2, ", 0), 0u);

    // The finished action is still the recorded one, but being done it no longer blocks: this
    // upload is accepted without clearing anything first.
    std::string again = kmlDocument("Again", kmlPlacemark("Two", 13.4, 52.5));
    auto r = post("/uploadfoo?category_id=1", "application/octet-stream", again,
                  "X-File-Name: again.kml\r\n");
    EXPECT_EQ(shareAnswerWithoutAction(r.body), "{\"uploadStart\": true}");
    waitForJob();
    EXPECT_EQ(sqlite("SELECT count(*) FROM t_item WHERE name = 'Two'"), "1");
    EXPECT_TRUE(uploadFolderIsEmpty());
}

TEST_F(ActionsTest, AClientLeavingMidUploadFreesTheShare) {
    {
        // The block ends the client's life after 1000 of the 5000 announced bytes, so the server
        // sees the connection go in the middle of the body.
        httptest::RawClient leaving(port_);
        ASSERT_TRUE(leaving.send(rawUploadHeader("/upload?category_id=1", "torn.kml", 5000) +
                                 std::string(1000, 'x')));
        ASSERT_TRUE(waitForIdle(false));
    }
    // The server notices the lost connection in its own time, so the status and the file can be
    // checked only once the share is idle again.
    ASSERT_TRUE(waitForIdle(true));
    EXPECT_EQ(action()->status(), TRWebShareActionStatusCancelled);
    // The part already received must not stay behind as if it were a complete upload.
    EXPECT_FALSE(std::filesystem::exists(uploadFolder() + "/torn.kml"));
    std::string kml = kmlDocument("After", kmlPlacemark("Three", 13.4, 52.5));
    auto r = post("/upload?category_id=1", "application/octet-stream", kml,
                  "X-File-Name: after.kml\r\n");
    EXPECT_EQ(shareAnswerWithoutAction(r.body), "{\"uploadStart\": true}");
    waitForJob();
    EXPECT_EQ(action()->status(), TRWebShareActionStatusDone);
}

// Follows one export through running, cancelled and cleared. The test's exporter takes the place
// of the KML one, so the export is still under way when the cancel arrives.
TEST_F(ActionsTest, CancelDuringAnExportLeavesItCancelled) {
    WebShareSurvey s = buildSurvey();
    auto exporter = std::make_shared<GatedExporter>();
    ASSERT_TRUE(
        TRUserItemExportDAO::registerExportDAOClassForExportType(exporter, TRItemExportTypeKML));
    EXPECT_EQ(
        shareAnswerWithoutAction(json("id=" + std::to_string(s.folder) + "&type=KML", "/export")),
        "{\"exportStarted\":true}");
    // Wait until the exporter is at work; otherwise the checks below could run before the job has
    // begun.
    ASSERT_TRUE(exporter->waitStarted());
    // Progress is told only for the type asked about: an upload query during an export gets a bare
    // status 0.
    EXPECT_EQ(json("operation=progress&type=upload"), "{\"status\":0}");
    EXPECT_EQ(json("operation=progress&type=export").rfind("{\"status\":1, ", 0), 0u);
    EXPECT_EQ(json("operation=exclusive"), "{\"idle\":false}");
    // The file being written is no download yet.
    EXPECT_EQ(get("/download.get?id=" + std::to_string(s.folder) + "&type=kml").status, 404);
    EXPECT_EQ(json("operation=cancel"), "{\"succeed\":true}");
    // The job may still be ending when cancel has answered. After it ends the status must read 3,
    // cancelled, and not be overwritten with done.
    waitForJob();
    EXPECT_EQ(json("operation=progress&type=export").rfind("{\"status\":3, ", 0), 0u);
    // Nothing is running any more, so a second cancel has no effect and says so.
    EXPECT_EQ(json("operation=cancel"), "{\"succeed\":false}");
    EXPECT_EQ(json("operation=clearExclusive"), "{\"succeed\":true}");
    EXPECT_EQ(json("operation=exclusive"), "{\"idle\":true}");
    // The cancelled export is nothing to download.
    EXPECT_EQ(get("/download.get?id=" + std::to_string(s.folder) + "&type=kml").status, 404);
}

// Each case runs right after the one before with nothing cleared between, so a refusal that kept
// the share busy would turn the next answer into a 406.
TEST_F(ActionsTest, ExportChecksAnswerTheirErrorsAndFreeTheShare) {
    // Items on both sides of the last id of the fixed system items.
    exec("UPDATE t_sequence SET sequence = 9998");
    std::vector<uint64_t> edge;
    // Folders are added until one has id 10001. The empty check must come first, since back() on
    // an empty vector is undefined.
    while (edge.empty() || edge.back() < 10001)
        edge.push_back(addFolder("Edge"));
    // Id 10000 must really exist: its refusal with code 3 then comes from the id's range and not
    // from a missing item, which would be code 4.
    ASSERT_NE(std::find(edge.begin(), edge.end(), 10000u), edge.end());
    addPlacemark("At 10001", 1, 2, 10001);
    WebShareSurvey s = buildSurvey();
    struct ExportCase {
        std::string fields;
        int code; // 0: accepted
        const char* messageKey;
    };
    // Code 3 is an id in the system range, such as 1 or 10000; code 4 an item that is not there,
    // which includes a request with no id; code 2 an export type that is missing, unknown or not
    // offered. 10001 is the first id past the range and is accepted. The accepted cases stand
    // last, which the final status check relies on.
    const ExportCase cases[] = {
        {"id=10000&type=kml", 3, "Share_Web_Error_Invalid_ItemID"},
        {"id=1&type=kml", 3, "Share_Web_Error_Invalid_ItemID"},
        {"id=999999&type=kml", 4, "Share_Web_Error_Item_Not_Exist"},
        {"type=kml", 4, "Share_Web_Error_Item_Not_Exist"},
        {"id=" + std::to_string(s.folder) + "&type=xyz", 2, "Share_Web_Error_Export_File_BadType"},
        {"id=" + std::to_string(s.folder), 2, "Share_Web_Error_Export_File_BadType"},
        // Folder-writing types.
        {"id=" + std::to_string(s.folder) + "&type=shp", 2, "Share_Web_Error_Export_File_BadType"},
        {"id=" + std::to_string(s.folder) + "&type=dxf", 0, ""},
        {"id=10001&type=KML", 0, ""},
        {"id=" + std::to_string(s.folder) + "&type=KML", 0, ""},
    };
    for (const auto& c : cases) {
        std::string answer = json(c.fields, "/export");
        if (c.code == 0) {
            EXPECT_EQ(shareAnswerWithoutAction(answer), "{\"exportStarted\":true}");
            // An accepted export has to finish before the next case, or that one would be refused
            // as a conflict.
            waitForJob();
            continue;
        }
        auto parsed = parsedByPython(answer);
        EXPECT_EQ(parsed["error"], c.code) << c.fields;
        EXPECT_EQ(parsed["errorMessage"], actionsLocalized(c.messageKey)) << c.fields;
        EXPECT_EQ(action()->status(), TRWebShareActionStatusFailed) << c.fields;
        // The same message must also come from the progress query. There "error" is a plain true,
        // while the direct answer carries the code.
        auto progress = parsedByPython(json("operation=progress&type=export"));
        EXPECT_EQ(progress["error"], true) << c.fields;
        EXPECT_EQ(progress["errorMessage"], actionsLocalized(c.messageKey)) << c.fields;
    }
    // The last case was accepted, so its success has replaced the earlier failures.
    EXPECT_EQ(action()->status(), TRWebShareActionStatusDone);
}

TEST_F(ActionsTest, UploadChecksAndNamesStayInTheUploadFolder) {
    std::string kml = kmlDocument("Named", kmlPlacemark("Four", 13.4, 52.5));
    std::string storeFile = TRUserDataDAO::databaseFilePath();
    std::string storeBefore = readFile(storeFile);
    struct UploadCase {
        std::string target;
        std::string name; // "" sends no X-File-Name
        std::string body;
        const char* messageKey; // nullptr: accepted
    };
    // A category that is missing or 0 is refused before the file matters. A name is decoded first
    // and then cut to its last part: "%2e%2e%2f%2e%2e%2fy.kml" becomes "../../y.kml" and then
    // "y.kml". Names with nothing usable left, such as "..", "a/" or the broken escape "%zz.kml",
    // count as no file. An empty body and an unsupported kind of file have messages of their own.
    const UploadCase cases[] = {
        {"/upload", "a.kml", kml, "Share_Web_Error_Invalid_ItemID"},
        {"/upload?category_id=0", "a.kml", kml, "Share_Web_Error_Invalid_ItemID"},
        {"/upload?category_id=1", "", kml, "Share_Web_Error_Upload_File_NotExist"},
        {"/upload?category_id=1", "..", kml, "Share_Web_Error_Upload_File_NotExist"},
        {"/upload?category_id=1", "a/", kml, "Share_Web_Error_Upload_File_NotExist"},
        {"/upload?category_id=1", "%zz.kml", kml, "Share_Web_Error_Upload_File_NotExist"},
        {"/upload?category_id=1", "empty.kml", "", "Share_Web_Error_Upload_File_Invalid"},
        {"/upload?category_id=1", "notes.txt", "hello", "Share_Web_Error_Upload_File_NotSupport"},
        // Once the store's file, now only a name in the upload folder.
        {"/upload?category_id=1", "../../database/data.sdb", "junk",
         "Share_Web_Error_Upload_File_NotSupport"},
        {"/upload?category_id=1", "../../x.kml", kml, nullptr},
        {"/upload?category_id=1", "%2e%2e%2f%2e%2e%2fy.kml", kml, nullptr},
    };
    std::string temporary = platform::paths::temporary();
    for (const auto& c : cases) {
        // An empty name leaves the whole header line out rather than sending it without a value.
        std::string extra = c.name.empty() ? "" : "X-File-Name: " + c.name + "\r\n";
        auto r = post(c.target, "application/octet-stream", c.body, extra);
        // Refused uploads answer 200 as well, with the error in the body; a 406 is kept for
        // conflicts between actions.
        EXPECT_EQ(r.status, 200) << c.name;
        EXPECT_EQ(r.header("Content-Type"), "text/html") << c.name;
        if (!c.messageKey) {
            EXPECT_EQ(shareAnswerWithoutAction(r.body), "{\"uploadStart\": true}") << c.name;
            waitForJob();
            EXPECT_EQ(action()->status(), TRWebShareActionStatusDone) << c.name;
        } else {
            auto parsed = parsedByPython(r.body);
            // The upload refusals share the number 3, so the message is what tells them apart.
            EXPECT_EQ(parsed["error"], 3) << c.name;
            EXPECT_EQ(parsed["errorMessage"], actionsLocalized(c.messageKey)) << c.name;
            EXPECT_EQ(action()->status(), TRWebShareActionStatusFailed) << c.name;
        }
        // Holds after success too: the received file is removed once the import has ended.
        EXPECT_TRUE(uploadFolderIsEmpty()) << c.name;
    }
    EXPECT_FALSE(std::filesystem::exists(temporary + "/x.kml"));
    EXPECT_FALSE(std::filesystem::exists(temporary + "/y.kml"));
    // One item for each of the two accepted cases; the refused ones that carried the same KML
    // added nothing.
    EXPECT_EQ(sqlite("SELECT count(*) FROM t_item WHERE name = 'Four'"), "2");
    EXPECT_EQ(sqlite("PRAGMA integrity_check"), "ok");
}

// An atomic call runs as an action of type "json" and ends it before answering, so its outcome can
// be read at once without waiting for a job.
TEST_F(ActionsTest, AnAtomicCallEndsItsActionDoneOrFailedWithItsMessage) {
    WebShareSurvey s = buildSurvey();
    std::string placemark = std::to_string(s.placemark);
    EXPECT_EQ(json("operation=edit&itemID=" + placemark + "&ctype=0&position=52.6,13.5",
                   "/json/atomic"),
              "{\"succeed\":true}");
    // Status 2 means done although progress is still 0.000, so the end of such a call must be read
    // from the status, not from the progress.
    EXPECT_EQ(json("operation=progress&type=json"), "{\"status\":2, \"progress\":0.000}");
    EXPECT_EQ(sqlite("SELECT printf('%.1f,%.1f', latitude, longitude) FROM t_place WHERE item_id = " +
                     placemark),
              "52.6,13.5");

    // Latitude 91 lies beyond the pole, so the edit fails with error 9, and the action keeps the
    // message for the progress query.
    auto failed = parsedByPython(
        json("operation=edit&itemID=" + placemark + "&ctype=0&position=91,13", "/json/atomic"));
    EXPECT_EQ(failed["error"], 9);
    EXPECT_EQ(action()->status(), TRWebShareActionStatusFailed);
    auto progress = parsedByPython(json("operation=progress&type=json"));
    EXPECT_EQ(progress["error"], true);
    EXPECT_EQ(progress["errorMessage"], actionsLocalized("Share_Web_Error_Bad_Geo_Format"));
    // A failed call does not block the next.
    EXPECT_EQ(json("operation=config", "/json/atomic").rfind("{ \"language\"", 0), 0u);
    EXPECT_EQ(action()->status(), TRWebShareActionStatusDone);
}

// Stopping has to end a job in progress and not merely close the port.
TEST_F(ActionsTest, StoppingTheShareCancelsItsExportAndEmptiesItsFolder) {
    WebShareSurvey s = buildSurvey();
    auto exporter = std::make_shared<GatedExporter>();
    ASSERT_TRUE(
        TRUserItemExportDAO::registerExportDAOClassForExportType(exporter, TRItemExportTypeKML));
    EXPECT_EQ(
        shareAnswerWithoutAction(json("id=" + std::to_string(s.folder) + "&type=kml", "/export")),
        "{\"exportStarted\":true}");
    ASSERT_TRUE(exporter->waitStarted());
    // Taken before the stop, so the status can still be checked on this very action afterwards.
    auto running = action();
    // The test never lets the exporter go on by itself, so true here means that stopping brought
    // the job to its end.
    EXPECT_TRUE(server_->stopSharingWaitingForJob(20));
    EXPECT_EQ(running->status(), TRWebShareActionStatusCancelled);
    EXPECT_FALSE(std::filesystem::exists(TRWebShareServer::temporaryFileDirectory()));
    // The port must take no new connection once the share has stopped.
    EXPECT_FALSE(httptest::RawClient(port_, 1).connected());
}

} // namespace
} // namespace tervio::test
