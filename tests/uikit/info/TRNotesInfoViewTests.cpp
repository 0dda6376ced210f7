#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/Bundle.h"
#include "platform/Device.h"
#include "platform/Dispatch.h"
#include "platform/Paths.h"
#include "ui/Application.h"
#include "ui/RecordingWebEngine.h"
#include "uikit/info/TRDescriptionInfoViews.h"
#include "uikit/info/TRNotesInfoView.h"

using platform::WebNavigationType;

namespace {

constexpr const char* kNotesHeightScript =
    "document.getElementById('__detectorHeight__').offsetTop;";

// The overlay's part: hears height changes and may veto navigations.
class NotesTestOwner : public TRInfoViewDelagete, public TRNotesInfoViewDelegate {
public:
    void infoViewDidChangeHeight(TRInfoView&) override { ++heightChanges; }
    bool notesInfoViewWebViewNavigationTypeShouldStartLoadWithRequest(
        TRNotesInfoView&, platform::WebView&, WebNavigationType,
        const net::URLRequest& request) override {
        asked.push_back(request.url());
        return allow;
    }
    int heightChanges = 0;
    bool allow = true;
    std::vector<std::string> asked;
};

std::string notesFileURL(const std::filesystem::path& path) {
    return "file://" + path.string();
}

class NotesInfoViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        savedDevice = platform::currentDevice();
        view = TRInfoView::viewWithID<TRNotesInfoView>(31, owner);
        view->setFrame(platform::Rect{8, 0, 359, 10});
        // An item's files: the note's folder, a page beside it, and a
        // neighbour's folder the note must not reach.
        root = std::filesystem::path(platform::paths::documents()) / "notes";
        base = root / "item1";
        std::filesystem::create_directories(base / "pages");
        std::filesystem::create_directories(root / "item2");
        std::ofstream(base / "pages" / "trees.html") << "<p>Trees</p>";
        std::ofstream(root / "item2" / "secret.txt") << "secret";
        std::filesystem::create_directory_symlink("/etc", base / "system");
    }
    void TearDown() override {
        platform::RunLoop::drainMain();
        platform::setCurrentDevice(savedDevice);
        view.reset();
    }

    platform::RecordingWebEngine& engine() {
        return static_cast<platform::RecordingWebEngine&>(view->notesView()->engine());
    }
    // The height the page answers from now on; the web view comes with the
    // first notes, and the page is measured once it has loaded.
    void answerHeight(std::optional<double> height) {
        pageHeight = height;
        if (view->notesView())
            giveHeightAnswer();
    }
    void giveHeightAnswer() {
        platform::WebScriptAnswer answer;
        answer.number = pageHeight;
        engine().setAnswerForScriptPrefix(kNotesHeightScript, answer);
    }
    std::string baseURL() const { return notesFileURL(base) + "/"; }
    void showNotes(const std::string& notes) {
        view->setNotesBaseURLDetectHeightChange(notes, baseURL(), true);
        giveHeightAnswer();
        platform::RunLoop::drainMain();
    }

    platform::DeviceDescription savedDevice;
    std::shared_ptr<NotesTestOwner> owner = std::make_shared<NotesTestOwner>();
    std::shared_ptr<TRNotesInfoView> view;
    std::filesystem::path root;
    std::filesystem::path base;
    std::optional<double> pageHeight;
};

} // namespace

// The page's measured height is the row's, up to 256 points on a phone and
// 468 on a tablet; beyond it the page scrolls inside the row.
TEST_F(NotesInfoViewTest, HeightFollowsThePageUpToTheDevicesLimit) {
    struct HeightCase {
        const char* name;
        bool tablet;
        double pageHeight;
        double rowHeight;
        bool scrolls;
    };
    for (HeightCase c : {HeightCase{"one paragraph on a phone", false, 38, 38, false},
                         HeightCase{"a long note on a phone", false, 900, 256, true},
                         HeightCase{"a long note on a tablet", true, 900, 468, true},
                         HeightCase{"just under the tablet's limit", true, 467, 467, false}}) {
        SCOPED_TRACE(c.name);
        platform::DeviceDescription device = savedDevice;
        device.isTablet = c.tablet;
        platform::setCurrentDevice(device);
        view->setNotesBaseURLDetectHeightChange(std::nullopt, std::nullopt, false);
        platform::RunLoop::drainMain();
        int before = owner->heightChanges;
        answerHeight(c.pageHeight);
        showNotes(std::string("<p>") + c.name + "</p>");
        EXPECT_TRUE(view->isLoaded());
        EXPECT_EQ(owner->heightChanges, before + 1);
        EXPECT_EQ(view->heightThatFitsRowWidth(359), c.rowHeight);
        EXPECT_EQ(view->notesView()->isScrollEnabled(), c.scrolls);
        EXPECT_EQ(view->heightThatFitsRowWidth(0), 0);
    }
    EXPECT_EQ(engine().evaluatedScripts().back(), kNotesHeightScript);
}

// A row without notes (most items have none) makes no web view: the first
// one of a run loads the web engine. The first notes make it, laid over the
// row; clearing them after keeps it and clears its page.
TEST_F(NotesInfoViewTest, ARowWithoutNotesMakesNoWebView) {
    view->setNotesBaseURLDetectHeightChange(std::nullopt, baseURL(), true);
    view->setNotesBaseURLDetectHeightChange(std::string(), baseURL(), true);
    view->layoutIfNeeded();
    platform::RunLoop::drainMain();
    EXPECT_EQ(view->notesView(), nullptr);
    EXPECT_TRUE(view->subviews().empty());
    EXPECT_EQ(view->heightThatFitsRowWidth(359), 0);

    answerHeight(50);
    showNotes("<p>Oak</p>");
    ASSERT_NE(view->notesView(), nullptr);
    EXPECT_EQ(view->subviews().size(), 1u);
    view->layoutIfNeeded();
    EXPECT_EQ(view->notesView()->frame(), (platform::Rect{0, 0, 359, 10}));
    EXPECT_EQ(view->heightThatFitsRowWidth(359), 50);
    view->setNotesBaseURLDetectHeightChange(std::nullopt, baseURL(), true);
    EXPECT_EQ(engine().loads().back().html, "");
}

// The page carries the style sheet, the notes and the height marker; form
// fields bring the viewport tags in front; the same notes load once; a new
// font size comes with the next notes.
TEST_F(NotesInfoViewTest, ThePageWrapsTheNotesAndLoadsEachNotesOnce) {
    answerHeight(60);
    showNotes("<p>Oak</p>");
    showNotes("<p>Oak</p>");
    ASSERT_EQ(engine().loads().size(), 1u);
    const auto& page = engine().loads()[0];
    EXPECT_EQ(page.baseURL, baseURL());
    EXPECT_EQ(page.html.rfind("<style type=\"text/css\">", 0), 0u);
    EXPECT_NE(page.html.find("</style>\n<p>Oak</p>\n<div id=\"__detectorHeight__\"></div>"),
              std::string::npos);
    EXPECT_EQ(page.html.find("<meta name=\"viewport\""), std::string::npos);
    EXPECT_EQ(page.html.find("font-size: 18px"), std::string::npos);

    view->setCustomStyleFontSize(18);
    showNotes("<p>Depth</p><input type=\"text\">");
    ASSERT_EQ(engine().loads().size(), 2u);
    const std::string& form = engine().loads()[1].html;
    EXPECT_EQ(form.rfind("<meta name=\"viewport\" content=\"user-scalable=no\"><meta "
                         "name=\"viewport\" content=\"user-scalable=no, initial-scale=1.0, "
                         "minimum-scale=1.0, maximum-scale=1.0\"><style",
                         0),
              0u);
    EXPECT_NE(form.find("\nbody{font-size: 18px;}\n</style>"), std::string::npos);
}

// Clearing the notes reports the change and leaves the row at its least
// height; clearing again reports nothing.
TEST_F(NotesInfoViewTest, EmptyNotesAfterNotesReportAndAnswerTheMinimum) {
    view->setMinHeight(30);
    EXPECT_EQ(view->heightThatFitsRowWidth(359), 30);
    answerHeight(120);
    showNotes("<p>Oak</p>");
    EXPECT_EQ(view->heightThatFitsRowWidth(359), 120);
    int before = owner->heightChanges;
    view->setNotesBaseURLDetectHeightChange(std::string(), baseURL(), true);
    EXPECT_EQ(owner->heightChanges, before + 1);
    EXPECT_FALSE(view->hasValidContent());
    EXPECT_EQ(view->heightThatFitsRowWidth(359), 30);
    EXPECT_EQ(engine().loads().back().html, "");
    view->setNotesBaseURLDetectHeightChange(std::nullopt, baseURL(), true);
    platform::RunLoop::drainMain();
    EXPECT_EQ(owner->heightChanges, before + 1);
}

// A page that does not answer with a number keeps the last height; a new
// width measures again.
TEST_F(NotesInfoViewTest, AWidthChangeMeasuresAgain) {
    answerHeight(80);
    showNotes("<p>Oak</p>");
    view->layoutIfNeeded();
    EXPECT_EQ(view->lastLayoutBoundsWidth(), 359);
    answerHeight(140);
    view->setFrame(platform::Rect{8, 0, 700, 80});
    view->layoutIfNeeded();
    platform::RunLoop::drainMain();
    EXPECT_EQ(view->lastLayoutBoundsWidth(), 700);
    EXPECT_EQ(view->heightThatFitsRowWidth(700), 140);
    EXPECT_EQ(view->notesView()->frame(), (platform::Rect{0, 0, 700, 80}));
    answerHeight(std::nullopt);
    view->setFrame(platform::Rect{8, 0, 300, 80});
    view->layoutIfNeeded();
    platform::RunLoop::drainMain();
    EXPECT_EQ(view->heightThatFitsRowWidth(300), 140);
}

// Notes come from imported files. A tapped web link opens outside and the
// page stays; local files are followed only below the note's folder or in
// the bundle; a page's own redirect to the web or to another file is
// cancelled, not opened (before, every file URL and every load the page
// started itself went through).
TEST_F(NotesInfoViewTest, NavigationsStayBelowTheNotesFolder) {
    answerHeight(60);
    showNotes("<p><a href=\"https://example.org/oaks\">Oaks</a></p>");
    const std::string page = engine().currentURL();
    const std::string bundle = platform::Bundle::main()->bundlePath();
    struct NavigationCase {
        const char* name;
        std::string url;
        WebNavigationType type;
        bool followed;
        bool openedOutside;
    };
    const std::vector<NavigationCase> cases = {
        {"a tapped web link", "https://example.org/oaks", WebNavigationType::LinkActivated, false,
         true},
        {"a page beside the note", notesFileURL(base / "pages" / "trees.html"),
         WebNavigationType::LinkActivated, true, false},
        {"a bundle file",
         notesFileURL(std::filesystem::path(bundle) / "Template" / "DefaultHTMLPreviewStyle.css"),
         WebNavigationType::LinkActivated, true, false},
        {"the system's password file", "file:///etc/passwd", WebNavigationType::LinkActivated,
         false, false},
        {"a neighbour's file through ..", notesFileURL(base / ".." / "item2" / "secret.txt"),
         WebNavigationType::LinkActivated, false, false},
        {"a link in the note's folder leading out", notesFileURL(base / "system" / "passwd"),
         WebNavigationType::LinkActivated, false, false},
        {"a script's redirect to the web", "http://example.net/track", WebNavigationType::Other,
         false, false},
        {"a script's redirect to a file", "file:///etc/passwd", WebNavigationType::Other, false,
         false},
        {"a form sent to the web", "https://example.org/form", WebNavigationType::FormSubmitted,
         false, false},
    };
    for (const NavigationCase& c : cases) {
        SCOPED_TRACE(c.name);
        size_t opened = platform::Application::shared().openedURLs().size();
        std::string before = engine().currentURL();
        EXPECT_EQ(engine().followLink(c.url, c.type), c.followed);
        platform::RunLoop::drainMain();
        const auto& urls = platform::Application::shared().openedURLs();
        EXPECT_EQ(urls.size(), opened + (c.openedOutside ? 1 : 0));
        if (c.openedOutside)
            EXPECT_EQ(urls.back(), c.url);
        EXPECT_EQ(engine().currentURL(), c.followed ? c.url : before);
        if (c.followed)
            engine().goBack();
        platform::RunLoop::drainMain();
        EXPECT_EQ(engine().currentURL(), page);
    }
    // The owner's answer comes first: a vetoed page beside the note stays.
    owner->allow = false;
    EXPECT_FALSE(engine().followLink(notesFileURL(base / "pages" / "trees.html")));
    EXPECT_EQ(owner->asked.back(), notesFileURL(base / "pages" / "trees.html"));
}

// Up to five lines of description; a change from or to a text reports.
TEST(ItemDescriptionInfoView, HeightCountsItsLinesUpToFive) {
    auto owner = std::make_shared<NotesTestOwner>();
    auto view = TRInfoView::viewWithID<TRItemDescriptionInfoView>(12, owner);
    EXPECT_EQ(view->heightThatFitsRowWidth(359), 0);
    EXPECT_FALSE(view->hasDescriptionText());
    view->setDescriptionTextDetectHeightChange(std::string("Oak"), true);
    const double one = view->heightThatFitsRowWidth(359);
    EXPECT_GT(one, 0);
    EXPECT_EQ(view->heightThatFitsRowWidth(0), 0);
    view->setDescriptionTextDetectHeightChange(std::string("Oak\nabout 120 years old"), true);
    EXPECT_NEAR(view->heightThatFitsRowWidth(359), 2 * one, 1);
    view->setDescriptionTextDetectHeightChange(std::string("1\n2\n3\n4\n5\n6\n7"), true);
    EXPECT_NEAR(view->heightThatFitsRowWidth(359), 5 * one, 2);
    EXPECT_EQ(owner->heightChanges, 3);
    view->setDescriptionTextDetectHeightChange(std::string("1\n2\n3\n4\n5\n6\n7"), true);
    view->setDescriptionTextDetectHeightChange(std::nullopt, false);
    view->setDescriptionTextDetectHeightChange(std::nullopt, true);
    EXPECT_EQ(owner->heightChanges, 3);
    view->setDescriptionTextDetectHeightChange(std::string("Beech"), true);
    view->setDescriptionTextDetectHeightChange(std::string(), true);
    EXPECT_EQ(owner->heightChanges, 5);
    EXPECT_EQ(view->margin().top, 4);
    EXPECT_EQ(view->margin().bottom, 4);
}

TEST(SeperatorInfoView, OnePointForAnyWidth) {
    auto view = TRInfoView::viewWithID<TRSeperatorInfoView>(13, nullptr);
    EXPECT_EQ(view->heightThatFitsRowWidth(359), 1);
    EXPECT_EQ(view->heightThatFitsRowWidth(0), 0);
    EXPECT_EQ(view->backgroundColor(), view->seperatorColor());
    view->setSeperatorColor(platform::Color{1, 0, 0, 1});
    EXPECT_EQ(view->backgroundColor(), (platform::Color{1, 0, 0, 1}));
}
