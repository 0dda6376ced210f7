/*
 * Checks how a document picker answers its delegate, and how the application hands on URLs that
 * arrive from outside. The delegates here only record what they hear, so a test compares the
 * number, order and content of the calls. After present() the tests drain the main run loop before
 * they look at the outcome.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/Dispatch.h"
#include "ui/Application.h"
#include "ui/DocumentPicker.h"

using namespace platform;

namespace {

// One line per callback, so a second answer to the same presentation would show up as an extra
// line.
class PickerLog : public DocumentPickerDelegate {
public:
    void documentPickerDidPickDocumentsAtURLs(DocumentPicker&,
                                              const std::vector<std::string>& urls) override {
        std::string line = "picked";
        for (const auto& url : urls)
            line += " " + url;
        lines.push_back(line);
    }
    void documentPickerWasCancelled(DocumentPicker&) override { lines.push_back("cancelled"); }

    std::vector<std::string> lines;
};

class DocumentPickerTest : public ::testing::Test {
protected:
    void TearDown() override {
        // The presenter is shared by all pickers and may refer to a local of the test that just
        // ended, so it is cleared before any queued work runs.
        DocumentPicker::setPresenter({});
        RunLoop::drainMain();
    }
};

TEST_F(DocumentPickerTest, WithoutADesktopDialogThePickerIsCancelledAfterTheCall) {
    auto log = std::make_shared<PickerLog>();
    auto picker = std::make_shared<DocumentPicker>(std::vector<std::string>{"gpx", "kml"},
                                                   DocumentPickerMode::Open);
    picker->setDelegate(log);
    picker->present();
    // With no presenter set the picker still counts as presented, until the queued cancellation
    // runs.
    EXPECT_TRUE(picker->isPresented());
    EXPECT_TRUE(log->lines.empty()); // never inside present()
    RunLoop::drainMain();
    EXPECT_EQ((std::vector<std::string>{"cancelled"}), log->lines);
    EXPECT_FALSE(picker->isPresented());
}

TEST_F(DocumentPickerTest, EachPresentationIsAnsweredOnce) {
    std::vector<std::shared_ptr<DocumentPicker>> shown;
    DocumentPicker::setPresenter(
        [&](const std::shared_ptr<DocumentPicker>& p) { shown.push_back(p); });
    auto log = std::make_shared<PickerLog>();
    auto picker =
        std::make_shared<DocumentPicker>(std::vector<std::string>{}, DocumentPickerMode::Folder);
    picker->setDelegate(log);
    picker->present();
    picker->present(); // already showing
    RunLoop::drainMain();
    ASSERT_EQ(1u, shown.size());
    EXPECT_EQ(DocumentPickerMode::Folder, shown[0]->mode());

    // A late second answer (a dialog closing with its window) is dropped.
    picker->finishWithURLs({"file:///tmp/a%20b", "file:///tmp/c"});
    picker->finishCancelled();
    // The URLs arrive in order and as given: %20 is not decoded.
    EXPECT_EQ((std::vector<std::string>{"picked file:///tmp/a%20b file:///tmp/c"}), log->lines);

    // Shown again, answered again; a delegate that is gone hears nothing.
    picker->present();
    RunLoop::drainMain();
    picker->finishCancelled();
    log.reset();
    picker->present();
    RunLoop::drainMain();
    picker->finishWithURLs({"file:///tmp/d"});
    // Three, not four: the two present() calls in a row count once, and each of the two later
    // presentations adds one.
    EXPECT_EQ(3u, shown.size());
    // The last answer ends the presentation even though no delegate was left to hear it.
    EXPECT_FALSE(picker->isPresented());
}

class OpenLog : public ApplicationDelegate {
public:
    bool applicationOpenURLOptions(Application&, const std::string& url,
                                   const Dictionary&) override {
        urls.push_back(url);
        return answer;
    }
    std::vector<std::string> urls;
    // What the delegate returns; openURLFromOutside() gives it back to its own caller.
    bool answer = true;
};

TEST(ApplicationOpenFromOutside, UrlsGoToTheDelegateWhileThereIsOne) {
    Application& app = Application::shared();
    // The application object is shared by the whole process, so this holds only while no other
    // test leaves a delegate set.
    EXPECT_FALSE(app.openURLFromOutside("file:///tmp/Inbox/a.gpx"));
    auto log = std::make_shared<OpenLog>();
    app.setDelegate(log);
    EXPECT_TRUE(app.openURLFromOutside("file:///tmp/Inbox/a.gpx"));
    log->answer = false;
    EXPECT_FALSE(app.openURLFromOutside("file:///tmp/Inbox/b.kml"));
    EXPECT_EQ((std::vector<std::string>{"file:///tmp/Inbox/a.gpx", "file:///tmp/Inbox/b.kml"}),
              log->urls);
    // The application must not keep its delegate alive: dropping this last reference makes
    // delegate() null, which also leaves the shared object as the test found it.
    log.reset();
    EXPECT_FALSE(app.openURLFromOutside("file:///tmp/Inbox/c.gpx"));
    EXPECT_EQ(nullptr, app.delegate());
}

} // namespace
