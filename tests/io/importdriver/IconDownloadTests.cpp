// The icon download after an import, against a loopback web server.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "ImportDriverSupport.h"
#include "foundation/net/LocalHTTPServer.h"
#include "model/item/TRUserImage.h"
#include "platform/Format.h"
#include "platform/Paths.h"

using namespace tervio::test;

namespace {

// A real 2x2 PNG, written by python's zlib and struct.
std::string pngBytes() {
    std::string path = testHome() + "/served.png";
    // The target path reaches the script through standard input. Each pixel row is one filter byte
    // and two red pixels of three bytes, 7 bytes, so the two rows make 14 bytes before
    // compression.
    runPython(
        "import struct, zlib, sys\n"
        "def chunk(t, d):\n"
        "    c = struct.pack('>I', len(d)) + t + d\n"
        "    return c + struct.pack('>I', zlib.crc32(t + d) & 0xffffffff)\n"
        "raw = b''.join(b'\\x00' + b'\\xff\\x00\\x00' * 2 for _ in range(2))\n"
        "png = (b'\\x89PNG\\r\\n\\x1a\\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', 2, 2, 8, 2, 0, "
        "0, 0))\n"
        "       + chunk(b'IDAT', zlib.compress(raw)) + chunk(b'IEND', b''))\n"
        "open(sys.stdin.read(), 'wb').write(png)\n",
        path);
    return readFile(path);
}

// Adds a web server, a local picture and an importer that reports icon links to the driver
// fixture. The flow is: registerLinkingImporter() stores placeholders and links, runImport() lets
// the driver offer and fetch them, and the helpers then look at the image folder, the server's
// request list and the recorded events.
class IconDownloadTest : public ImportDriverTest {
protected:
    void SetUp() override {
        ImportDriverTest::SetUp();
        png_ = pngBytes();
        // A PNG starts with an 8 byte signature, so anything longer has content after it. Stopping
        // here keeps an empty file from being served and compared as a picture.
        ASSERT_GT(png_.size(), 8u);
        // The handler reads png_ through `this`, so the server must not outlive the fixture's
        // members.
        server_ = std::make_unique<LocalHTTPServer>([this](const HTTPRequest& request) {
            HTTPAnswer answer;
            if (request.path == "/page.png") {
                // The status keeps its default here, unlike the 404 branch, so what makes this
                // download fail is its content and not a missing page.
                answer.headers = {{"Content-Type", "text/html"}};
                answer.body = "<html><body>not a picture</body></html>";
            } else if (request.path == "/pin.png" || request.path == "/flag.png") {
                answer.headers = {{"Content-Type", "image/png"}};
                answer.body = png_;
            } else {
                answer.status = 404;
            }
            return answer;
        });
        // A picture of the device that a "file:" link names.
        secret_ = testHome() + "/secret.png";
        // The temporary stream closes at the end of the statement, so the file is complete before
        // a test runs.
        std::ofstream(secret_, std::ios::binary) << png_;
    }
    void TearDown() override {
        // The server goes first because its handler uses members of this fixture, and before the
        // base takes down the rest.
        server_.reset();
        ImportDriverTest::TearDown();
    }

    // Icon rows without a picture, as an importer stores placeholders.
    uint64_t placeholder() {
        auto image = std::make_shared<TRUserImage>(TRUserImageTypeUserIcon);
        KSError error;
        // A failed update is reported with its error but does not stop the test. The ID is read
        // from the same object after the update has run.
        EXPECT_TRUE(TRUserDataDAO::updateWithBlock(&error, [&](TRUserDataDAO& dao, KSError* e) {
            return dao.addUserImageWithImageData(image, std::nullopt, e);
        })) << error.description();
        return image->imageID();
    }

    // Five placeholders: two share a link, one has its own, one names a
    // local file, one a page that is no picture.
    void registerLinkingImporter() {
        a_ = placeholder(), b_ = placeholder(), c_ = placeholder(), d_ = placeholder(),
        e_ = placeholder();
        // Five icons, but only three different web links: /pin.png appears twice and the file link
        // is not a web link. The offer message counts those three.
        infos_ = {{a_, server_->url("/pin.png")},
                  {b_, server_->url("/pin.png")},
                  {c_, server_->url("/flag.png")},
                  {d_, "file://" + secret_},
                  {e_, server_->url("/page.png")}};
        // All five are listed as changed, also the two that never get a picture, so the posted IDs
        // can be checked apart from the download's success.
        changed_ = {a_, b_, c_, d_, e_};
        registerImporter([this](ImporterCall& call) {
            *KSDictionary::imageInfosNeedDownload(*call.results) = infos_;
            *KSDictionary::changedIconIDs(*call.results) = changed_;
            return true;
        });
    }

    bool hasPicture(uint64_t imageID) { return folder().existImageOfID(imageID); }
    std::string picture(uint64_t imageID) { return readFile(folder().imageFilePathOfID(imageID)); }

    // Sorted, so the order in which requests arrive does not matter. Duplicates are kept, so a
    // link fetched twice would show up as an extra entry.
    std::vector<std::string> requestedPaths() {
        std::vector<std::string> paths;
        for (const HTTPRequest& request : server_->requests())
            paths.push_back(request.path);
        std::sort(paths.begin(), paths.end());
        return paths;
    }

    // Gives the icon IDs of the first import post. Without such a post it records a failure and
    // returns an empty set, so the caller goes on to its remaining checks.
    platform::IndexSet postedIconIDs() {
        for (const DriverEvent& e : events())
            if (e.kind == DriverEvent::ImportPost)
                return e.notification.userInfo.at(TRNotificationKeyIconIDs).indexSet();
        ADD_FAILURE() << "no import post";
        return {};
    }

    // The offer alert is the success text, a line break, and the download question with the count
    // filled in.
    std::string offerMessage(int count) {
        return localized("Import_Succeed") + "\n" +
               KSFormat(localized("Import_Download_Icons_Format"), count);
    }

    // A scratch folder that was never created counts as empty, so this also holds for imports that
    // downloaded nothing.
    static bool scratchIsEmpty() {
        std::string scratch =
            platform::paths::join(platform::paths::temporary(), "com.kesora.download");
        return !std::filesystem::exists(scratch) || std::filesystem::is_empty(scratch);
    }

    std::string png_;
    std::string secret_;
    std::unique_ptr<LocalHTTPServer> server_;
    uint64_t a_ = 0, b_ = 0, c_ = 0, d_ = 0, e_ = 0;
    TRImageInfosNeedDownload infos_;
    platform::IndexSet changed_;
};

} // namespace

// Covers the mixed outcome: of three links two bring pictures and one does not, while the file
// link is left out from the start.
TEST_F(IconDownloadTest, YesFetchesEachWebLinkOnceAndFillsEveryIconOfIt) {
    registerLinkingImporter();
    presenter_->setAnswer(localized("Yes"));
    runImport(evtFile());

    // Posting follows the panel's hide, after the completion.
    std::vector<DriverEvent> got = events();
    // runImport() drains the main loop after the completion, so the posts are already recorded
    // here.
    ASSERT_GE(got.size(), 2u);
    EXPECT_EQ(got[0].kind, DriverEvent::Completion);
    EXPECT_EQ(got[1].kind, DriverEvent::ImportPost);

    // Four icons have web links, yet there are three requests, since /pin.png is fetched once for
    // both of its icons.
    EXPECT_EQ(requestedPaths(), (std::vector<std::string>{"/flag.png", "/page.png", "/pin.png"}));
    // Shared by two icons: copied into both, so both have it.
    for (uint64_t icon : {a_, b_, c_}) {
        ASSERT_TRUE(hasPicture(icon)) << icon;
        EXPECT_EQ(picture(icon), png_);
    }
    // Looks at the database row as well, because a picture file in the folder does not prove that
    // the row learned its type. The placeholder was stored without image data.
    EXPECT_EQ(pythonOverStore(KSFormat("c = sqlite3.connect(path)\n"
                                       "print(c.execute('SELECT file_type FROM t_image WHERE id = "
                                       "%llu').fetchone()[0])\n",
                                       (unsigned long long)a_)),
              "png\n");
    EXPECT_FALSE(hasPicture(d_)) << "a file: link is never read";
    // The local file must also still be in its place, neither moved nor cleaned up with the
    // downloads.
    EXPECT_TRUE(KSFileExistAtPath(secret_));
    EXPECT_FALSE(hasPicture(e_)) << "a page that is no picture keeps the placeholder";
    // The icons without a picture are posted too: the post reports what the importer changed, not
    // what was fetched.
    EXPECT_EQ(postedIconIDs(), changed_);

    std::vector<TRHeadlessAlertPresenter::Alert> alerts = presenter_->alerts();
    // First the offer, then the result. The result says that some failed, because the page was no
    // picture while the other two links worked.
    ASSERT_EQ(alerts.size(), 2u);
    EXPECT_FALSE(alerts[0].title);
    EXPECT_EQ(alerts[0].message, offerMessage(3));
    EXPECT_EQ(alerts[0].buttons, (std::vector<std::string>{localized("No"), localized("Yes")}));
    EXPECT_FALSE(alerts[1].title);
    EXPECT_EQ(alerts[1].message, localized("Import_Download_Icons_Some_Failed"));

    std::vector<TRHeadlessOperationHost::Call> calls = host_->calls();
    auto panel = std::find_if(calls.begin(), calls.end(), [](const auto& call) {
        return call.kind == TRHeadlessOperationHost::CallKind::ShowDownloadingPanel;
    });
    ASSERT_NE(panel, calls.end());
    EXPECT_EQ(panel->title, localized("Downloading"));
    // Nothing may be shown or updated after the hide, or a panel could stay on the screen.
    EXPECT_EQ(calls.back().kind, TRHeadlessOperationHost::CallKind::HideAll);
    EXPECT_EQ(host_->busyScreenCount(), 0);

    EXPECT_TRUE(scratchIsEmpty());
}

// Declining must cost only the pictures: no request goes out, but the import is posted with the
// same icon IDs as after a download.
TEST_F(IconDownloadTest, NoPostsTheSameResultsWithoutARequest) {
    registerLinkingImporter();
    runImport(evtFile()); // the presenter answers "No" by default

    EXPECT_TRUE(server_->requests().empty());
    for (uint64_t icon : {a_, b_, c_, d_, e_})
        EXPECT_FALSE(hasPicture(icon));
    EXPECT_EQ(postedIconIDs(), changed_);
    std::vector<TRHeadlessAlertPresenter::Alert> alerts = presenter_->alerts();
    // Only the offer. No download ran, so there is no result to tell about.
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0].message, offerMessage(3));
    EXPECT_EQ(alerts[0].answeredIndex, 0);
}

// Runs whole imports over the ends a download can have. The store and the server stay the same
// between cases, while the host, the presenter and the records are new.
TEST_F(IconDownloadTest, OutcomesOfTheDownload) {
    struct Case {
        const char* name;
        std::vector<std::string> links; // paths on the server, or a whole link
        bool cancelOnPanel;
        bool offered;                           // the offer alert appears
        std::optional<const char*> resultAlert; // the alert after the download
        size_t pictures;                        // icons that got their picture
    };
    // The result alert tells total failure from success by its presence; a full success and a
    // cancel both show none. A list with only local links does not even bring up the offer.
    const Case cases[] = {
        {"every link fails",
         {"/missing.png", "/page.png"},
         false,
         true,
         "Import_Download_Icons_Failed",
         0},
        {"all fetched", {"/pin.png", "/flag.png"}, false, true, std::nullopt, 2},
        {"cancelled on the panel", {"/pin.png", "/flag.png"}, true, true, std::nullopt, 0},
        {"only local links: nothing to offer",
         {"file:///etc/hostname"},
         false,
         false,
         std::nullopt,
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        startAfresh();
        // Has to follow startAfresh(), which replaces the presenter and with it any preset answer.
        presenter_->setAnswer(localized("Yes"));
        TRImageInfosNeedDownload infos;
        // A link starting with a slash becomes an address on the test server; anything else is
        // used as written. Each link gets its own new placeholder, so two good links give two
        // pictures.
        for (const std::string& link : c.links)
            infos[placeholder()] = link[0] == '/' ? server_->url(link) : link;
        registerImporter([infos](ImporterCall& call) {
            *KSDictionary::imageInfosNeedDownload(*call.results) = infos;
            return true;
        });
        if (c.cancelOnPanel) {
            // A plain pointer, because the observer is stored in the host itself: a shared pointer
            // captured there would make the host keep itself alive.
            auto* host = host_.get();
            // Presses cancel from inside the report that the panel is shown, which is the earliest
            // moment. This needs the host to have stored the panel's callback before it reports
            // the call.
            host_->setCallObserver([host](const TRHeadlessOperationHost::Call& call) {
                if (call.kind == TRHeadlessOperationHost::CallKind::ShowDownloadingPanel)
                    host->pressDownloadingCancel();
            });
        }
        runImport(evtFile());

        std::vector<TRHeadlessAlertPresenter::Alert> alerts = presenter_->alerts();
        // For example, "every link fails" expects 1 + 1 = 2 alerts, "all fetched" 1 + 0 = 1, and
        // the local link 0.
        size_t expectedAlerts = (c.offered ? 1 : 0) + (c.resultAlert ? 1 : 0);
        ASSERT_EQ(alerts.size(), expectedAlerts);
        if (c.resultAlert) {
            EXPECT_EQ(alerts.back().message, localized(*c.resultAlert));
        }
        size_t pictures = 0;
        // Counts over the placeholders of this case only, so pictures from earlier cases in the
        // same store do not add to it.
        for (const auto& entry : infos)
            pictures += hasPicture(entry.first) ? 1 : 0;
        EXPECT_EQ(pictures, c.pictures);
        std::vector<DriverEvent> got = events();
        ASSERT_EQ(got.size(), 3u) << "completion, import and edit posts, also after a cancel";
        EXPECT_EQ(host_->busyScreenCount(), 0);
        EXPECT_TRUE(scratchIsEmpty()) << "the download folder goes on every path";
    }
}
