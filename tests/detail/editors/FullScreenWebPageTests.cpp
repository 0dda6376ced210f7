/*
 * Checks the full-screen web page screen twice over: with the recording engine, where loads,
 * scripts and link decisions are read back in the process, and, where the GTK host is built in,
 * with WebKit on a private X display. Both halves share the delegate that logs and vetoes links,
 * the lookup of tools by view ID and the page folder written under the home. The first fixture
 * pushes the screen above a plain root in a test window and drains the main loop before reading
 * results. The second asks the display singleton whether it is ready, skips its tests if not, and
 * otherwise gives each page its own desktop window and polls the host loop until a condition
 * holds.
 */
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "detail/editors/TRFullScreenWebViewController.h"
#include "platform/Dispatch.h"
#include "platform/Paths.h"
#include "support/TestHome.h"
#include "support/WindowSurfaceTest.h"
#include "ui/NavigationController.h"
#include "ui/RecordingWebEngine.h"
#include "uikit/toolbar/TRToolBarView.h"
#include "uikit/toolbar/TRToolViewContainer.h"

#if TERVIO_HAVE_GTK_HOST
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "host/HostApplication.h"

// POSIX leaves this declaration to the program. It stands outside the unnamed namespace so that it
// names the C library's variable, which the spawn below hands on to the child.
extern char** environ;
#endif

namespace {

// Compared character for character with what the screen puts before the page, the closing newline
// included. A page that defines KSLayoutWithContainer answers VALID and ends at layout status 2 in
// the tests below; one without it ends at status 1.
constexpr const char* kWebPageHook =
    "<script>function KSDetectLayout(w,h){if (typeof(KSLayoutWithContainer) == 'function'){ "
    "KSLayoutWithContainer(w,h); return 'VALID';}else{return 'NOTEXIST';}}</script>\n";

// The detail screen's rule: links that would change the item are refused.
struct WebPageVetoes : TRFullScreenWebViewControllerDelegate {
    // Both lists grow by one entry per question, refused ones included, so equal indexes belong to
    // the same request.
    std::vector<std::string> asked;
    std::vector<platform::WebNavigationType> types;
    bool fullScreenWebViewControllerWebViewNavigationTypeShouldStartLoadWithRequest(
        TRFullScreenWebViewController&, platform::WebView&, platform::WebNavigationType type,
        const net::URLRequest& request) override {
        asked.push_back(request.url());
        types.push_back(type);
        const std::string& url = request.url();
        return url.rfind("trps://updateproperty", 0) != 0 &&
               url.rfind("trps://updatefield", 0) != 0 && url.rfind("trps://selectby", 0) != 0;
    }
};

// The IDs come in the order of the bar's subviews, and views that are not tools are passed over.
// The tests compare the whole list, so a changed order fails as well as a missing tool.
std::vector<int64_t> webPageToolIDs(TRFullScreenWebViewController& screen) {
    std::vector<int64_t> ids;
    for (const auto& view : screen.footerView()->toolContainer()->subviews()) {
        if (auto tool = std::dynamic_pointer_cast<TRToolView>(view))
            ids.push_back(tool->viewID());
    }
    return ids;
}

// Null when no button tool has the ID. The callers use the result unchecked, so ask only for a
// tool the bar is known to show.
std::shared_ptr<TRButtonToolView> webPageTool(TRFullScreenWebViewController& screen, int64_t id) {
    for (const auto& view : screen.footerView()->toolContainer()->subviews()) {
        auto tool = std::dynamic_pointer_cast<TRButtonToolView>(view);
        if (tool && tool->viewID() == id)
            return tool;
    }
    return nullptr;
}

// A folder in the home with the page's neighbours: a second page.
std::string webPageFolder() {
    // Can be called repeatedly: an existing folder is kept and the file is written anew. The path
    // comes back without a closing slash, which callers add when they make a base URL of it.
    std::string folder = platform::paths::join(platform::paths::home(), "page");
    std::filesystem::create_directories(folder);
    std::ofstream(folder + "/second.html") << "<p id='second'>second page</p>";
    return folder;
}

} // namespace

// ---- The screen's own state (any engine) ----

class FullScreenWebPageScreenTest : public WindowViewsTest {
protected:
    // The plain root below matters: a screen pushed above another gets tool 70, while the first
    // screen of a stack gets 72 in its place.
    void push(const std::shared_ptr<TRFullScreenWebViewController>& screen) {
        root = std::make_shared<TRBasicViewController>();
        root->setTitle("Notes");
        stack = std::make_shared<platform::NavigationController>(root);
        window->setRootViewController(stack);
        driver->settle();
        stack->pushViewControllerAnimated(screen, false);
        driver->settle();
    }
    void TearDown() override {
        // The window gives up the stack first, while the stack and its screens are still alive;
        // only then are the references dropped and the base fixture taken down. Tests that never
        // push come through here with both pointers null.
        window->setRootViewController(nullptr);
        stack.reset();
        root.reset();
        WindowViewsTest::TearDown();
    }
    std::shared_ptr<TRBasicViewController> root;
    std::shared_ptr<platform::NavigationController> stack;
};

TEST_F(FullScreenWebPageScreenTest, ComposedHTMLAndBaseURL) {
    // This screen is never pushed, so the test sees only what the setters compose and store.
    // Without a title the screen names itself.
    auto screen =
        TRFullScreenWebViewController::viewControllerWithTitleDelegate(std::nullopt, nullptr);
    EXPECT_EQ(screen->title(), "HTML Preview");

    // Style sheet and hook in front; without the style only the hook.
    screen->setHTMLString("<p>x</p>");
    ASSERT_TRUE(screen->originalHTMLString().has_value());
    const std::string& styled = *screen->originalHTMLString();
    EXPECT_EQ(styled.rfind("<style type='text/css'>", 0), 0u);
    EXPECT_NE(styled.find("body {"), std::string::npos); // the bundle's sheet
    // One search for the joined string also proves the order: the style ends, the hook follows
    // directly, and the page's text comes straight after it.
    EXPECT_NE(styled.find(std::string("</style>") + kWebPageHook + "<p>x</p>"), std::string::npos);
    screen->setHTMLStringWithBaseURLInsertStyle("<p>x</p>", std::nullopt, false);
    EXPECT_EQ(screen->originalHTMLString(), std::string(kWebPageHook) + "<p>x</p>");
    screen->setHTMLStringBaseURLInsertStyleInsertLayoutDetectJS("<p>x</p>", std::nullopt, false,
                                                                false);
    EXPECT_EQ(screen->originalHTMLString(), "<p>x</p>");

    // An empty text gets no prefix; nil stays nil.
    screen->setHTMLString("");
    // The comparison holds only for a value that is present and empty, which keeps this case apart
    // from the nil one below.
    EXPECT_EQ(screen->originalHTMLString(), "");
    screen->setHTMLString(std::nullopt);
    EXPECT_FALSE(screen->originalHTMLString().has_value());

    // A base of a file that is not there is dropped; one that is stays; a
    // request drops the text and the base.
    screen->setHTMLStringWithBaseURL("<p>x</p>", "file:///no/such/folder/");
    EXPECT_FALSE(screen->baseURL().has_value());
    std::string folder = "file://" + webPageFolder() + "/";
    screen->setHTMLStringWithBaseURL("<p>x</p>", folder);
    EXPECT_EQ(screen->baseURL(), folder);
    screen->setRequest(net::URLRequest("https://example.org/"));
    EXPECT_FALSE(screen->originalHTMLString().has_value());
    EXPECT_FALSE(screen->baseURL().has_value());
}

TEST_F(FullScreenWebPageScreenTest, ToolButtonsWithAndWithoutNavigation) {
    auto screen = TRFullScreenWebViewController::viewControllerWithTitleDelegate("Street", nullptr);
    screen->setHTMLString("<p>x</p>");
    push(screen);
    EXPECT_EQ(webPageToolIDs(*screen), (std::vector<int64_t>{70, 73, 74, 75}));
    // Nothing has been followed yet, so there is no page to go back to within the web view.
    EXPECT_FALSE(webPageTool(*screen, 74)->button()->isEnabled());
    // Called on a screen already shown: the bar must drop 74 and 75 at once, with no new push.
    screen->setShowNavigationButtons(false);
    EXPECT_EQ(webPageToolIDs(*screen), (std::vector<int64_t>{70, 73}));

    // As the first screen of its stack: the close button.
    auto first = TRFullScreenWebViewController::viewControllerWithTitleDelegate("Street", nullptr);
    first->setShowNavigationButtons(false);
    auto own = std::make_shared<platform::NavigationController>(first);
    window->setRootViewController(own);
    driver->settle();
    EXPECT_EQ(webPageToolIDs(*first), (std::vector<int64_t>{72, 73}));
    // The stack here is a local of the test, not the fixture's, so the window lets go of it before
    // it goes out of scope.
    window->setRootViewController(nullptr);
}

// The recording engine: loads on view load, the hook asked after each load.
TEST_F(FullScreenWebPageScreenTest, LayoutHookWithoutADisplay) {
    // The display class further down installs its engine for the whole program. Once a WebKit test
    // has run in the same process, in a shuffled run for example, a web view no longer gets the
    // recorder.
    if (platform::WebView::hasHostEngine())
        GTEST_SKIP() << "a display engine is installed";
    auto screen =
        TRFullScreenWebViewController::viewControllerWithTitleDelegate(std::nullopt, nullptr);
    screen->setHTMLString("<p>x</p>");
    push(screen);
    auto* engine = dynamic_cast<platform::RecordingWebEngine*>(&screen->webView()->engine());
    ASSERT_NE(engine, nullptr);
    // The answer is in place only after the first load, so the reload below is what makes the page
    // ask again and hear VALID. Matching by prefix leaves the size in the call open.
    engine->setAnswerForScriptPrefix("KSDetectLayout(", {std::string("VALID"), {}, {}});
    ASSERT_EQ(engine->loads().size(), 1u);
    // The engine must get the composed text with style and hook, not the bare paragraph given to
    // the setter.
    EXPECT_EQ(engine->loads()[0].html, *screen->originalHTMLString());
    screen->reloadOriginalContent();
    platform::RunLoop::drainMain();
    EXPECT_EQ(screen->layoutStatus(), 2);
    const platform::Rect page = screen->webView()->bounds();
    // Later checks compare against this count, so it does not matter how often the hook was asked
    // during the two loads.
    const size_t asked = engine->evaluatedScripts().size();
    // The sizes are rounded to whole numbers: a view of 390 by 520 gives KSDetectLayout(390, 520).
    EXPECT_EQ(engine->evaluatedScripts().back(),
              KSFormat("KSDetectLayout(%.0f, %.0f)", page.width, page.height));

    // A new size is told again; the same size is not.
    driver->settle();
    EXPECT_EQ(engine->evaluatedScripts().size(), asked);
    window->setSize(platform::Size{500, 700});
    driver->settle();
    platform::RunLoop::drainMain();
    // Exactly one more question, though the new window size may change both width and height.
    ASSERT_EQ(engine->evaluatedScripts().size(), asked + 1);
    EXPECT_EQ(screen->lastLayoutSize().width, screen->webView()->bounds().width);
    // Without this the line above would also pass if the resize had never reached the web view.
    EXPECT_NE(screen->lastLayoutSize().width, page.width);
}

// Links to local files are followed only inside the folder of the page's
// base; the delegate decides first; web links go as the delegate lets them.
TEST_F(FullScreenWebPageScreenTest, FileLinksOnlyInsideTheBaseFolder) {
    auto vetoes = std::make_shared<WebPageVetoes>();
    auto screen =
        TRFullScreenWebViewController::viewControllerWithTitleDelegate(std::nullopt, vetoes);
    const std::string folder = webPageFolder();
    std::filesystem::create_directories(folder + "/photos");
    // With an error code the call does not throw when the link is left from an earlier run. The
    // link makes system/hostname lie inside the folder by its name but in /etc once resolved.
    std::error_code linkError;
    std::filesystem::create_directory_symlink("/etc", folder + "/system", linkError);
    screen->setHTMLStringWithBaseURL("<p>x</p>", "file://" + folder + "/");
    push(screen);
    auto* engine = dynamic_cast<platform::RecordingWebEngine*>(&screen->webView()->engine());
    if (!engine)
        GTEST_SKIP() << "a display engine is installed";
    struct Case {
        std::string url;
        bool followed;
    };
    // Each refused file link defeats a simpler rule. Plain .. steps and their %2e spelling begin
    // with the folder's path yet climb out of it; page-other shares the prefix "page" but is a
    // sibling; system leads out through the symbolic link. The trps link is the delegate's own
    // refusal. Of the followed ones, photos/a.jpg names no existing file, so the place decides and
    // not the presence.
    const std::vector<Case> cases = {
        {"file:///etc/hostname", false},
        {"file://" + folder + "/../../../etc/hostname", false},
        {"file://" + folder + "-other/x.html", false},
        {"file://" + folder + "/system/hostname", false},
        {"file://" + folder + "/%2e%2e/%2E%2E/%2e%2e/etc/hostname", false},
        {"trps://updatefield/x", false},
        {"file://" + folder + "/second.html", true},
        {"file://" + folder + "/photos/a.jpg", true},
        {"https://example.org/", true},
        {"http://example.org/a", true},
    };
    for (const Case& c : cases) {
        // Taken afresh in each round, so questions asked during the reload at the end of the loop
        // are not counted against the next link.
        size_t asked = vetoes->asked.size();
        EXPECT_EQ(engine->followLink(c.url), c.followed) << c.url;
        // One question even for links the folder rule refuses, which shows that this rule comes
        // after the delegate.
        EXPECT_EQ(vetoes->asked.size(), asked + 1) << c.url; // the delegate first
        // Returns to the screen's own page, so that each link is followed from the same place.
        screen->reloadOriginalContent();
        platform::RunLoop::drainMain();
    }
}

// Freeing the screen removes the notes' preview folder.
TEST_F(FullScreenWebPageScreenTest, FreeingRemovesThePreviewFolder) {
    std::string folder =
        platform::paths::join(platform::paths::temporary(), "com.kesora.tervio.notehtmlpreview");
    // The folder has to exist before the base is set, since a base that is not there is dropped.
    std::filesystem::create_directories(folder);
    std::ofstream(folder + "/photo.jpg") << "x";
    auto screen =
        TRFullScreenWebViewController::viewControllerWithTitleDelegate(std::nullopt, nullptr);
    screen->setHTMLStringWithBaseURL("<p>x</p>", "file://" + folder + "/");
    EXPECT_TRUE(screen->baseURL().has_value());
    // No stack or window holds this screen, so the reset frees it and the folder must be gone by
    // the next line.
    screen.reset();
    EXPECT_FALSE(std::filesystem::exists(folder));
}

// ---- Real pages (WebKit on a private display) ----

#if TERVIO_HAVE_GTK_HOST

namespace {

// One display for the whole program: xvfb-run -a picks a free number, and
// the program's own GTK and WebKit draw there.
class WebPageDisplay {
public:
    // The first call starts the display and can block for up to a minute. The result is kept,
    // failure included, so later tests skip at once with the same reason. The object is never
    // deleted; the exit handler stops the display instead.
    static WebPageDisplay& shared() {
        static auto* display = new WebPageDisplay;
        return *display;
    }
    bool ready() const { return ready_; }
    const std::string& why() const { return why_; }

    // Runs a command on the display, at most 10 s.
    int run(const std::string& command) const {
        // The command goes through a shell, so callers quote their own arguments. Zero means
        // success; a command cut off by the time limit gives a nonzero status like other failures.
        return std::system(("timeout 10 " + command + " >/dev/null 2>&1").c_str());
    }

private:
    WebPageDisplay() {
        // The process ID keeps test programs running side by side from reading each other's
        // display.
        std::string file = platform::paths::join(std::filesystem::temp_directory_path().string(),
                                                 "tervio-web-display-" + std::to_string(getpid()));
        // Both lines go to a temporary name first and mv puts the finished file in place, so the
        // wait below cannot see half of it. The sleep then keeps xvfb-run and its server alive,
        // for an hour at most if nobody stops them.
        std::string inside = "echo \"$DISPLAY\" > " + file + ".tmp; echo \"$XAUTHORITY\" >> " +
                             file + ".tmp; mv " + file + ".tmp " + file + "; exec sleep 3600";
        std::vector<std::string> argv = {
            "xvfb-run", "-a", "-s", "-screen 0 1280x1024x24 -nolisten tcp", "sh", "-c", inside};
        // These point into the strings of argv, which must stay unchanged until the spawn; the
        // list ends with a null pointer as the call requires.
        std::vector<char*> pointers;
        for (auto& a : argv)
            pointers.push_back(a.data());
        pointers.push_back(nullptr);
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        // Group 0 puts the child in a new group numbered by its own process ID, so stop() can
        // reach the script, the X server and the sleep with one signal.
        posix_spawnattr_setpgroup(&attributes, 0);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
        pid_t pid = -1;
        bool spawned =
            posix_spawnp(&pid, "xvfb-run", nullptr, &attributes, pointers.data(), environ) == 0;
        posix_spawnattr_destroy(&attributes);
        if (!spawned) {
            why_ = "xvfb-run is not installed";
            return;
        }
        group_ = pid;
        // Registered before the wait, so a display that starts too late or not at all is stopped
        // too.
        std::atexit([] { WebPageDisplay::shared().stop(); });
        // The result is not needed: if the time runs out there is no file to read, the display
        // name stays empty and the check below reports it.
        platform::RunLoop::runMainUntil([&] { return std::filesystem::exists(file); }, 60);
        std::ifstream in(file);
        std::string display, authority;
        std::getline(in, display);
        std::getline(in, authority);
        std::filesystem::remove(file);
        if (display.empty()) {
            why_ = "the display did not start";
            return;
        }
        // The environment must be set before GTK opens its display. Without WAYLAND_DISPLAY it
        // cannot pick the desktop's own session, and the cairo renderer draws without OpenGL.
        // Commands started by run() inherit the same display.
        setenv("DISPLAY", display.c_str(), 1);
        setenv("XAUTHORITY", authority.c_str(), 1);
        unsetenv("WAYLAND_DISPLAY");
        setenv("GSK_RENDERER", "cairo", 1);
        if (!platform::host::openDisplay()) {
            why_ = "GTK could not open " + display;
            return;
        }
        platform::host::installWebViewEngine();
        ready_ = true;
    }
    void stop() {
        // A negative number signals the whole group. The guard matters because group_ is -1 when
        // nothing was started, and negating that would address process 1.
        if (group_ > 0)
            kill(-group_, SIGTERM);
        group_ = -1;
    }

    pid_t group_ = -1;
    bool ready_ = false;
    std::string why_;
};

} // namespace

class FullScreenWebPageWebKitTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A skip here leaves out the test's body but not TearDown, which therefore has to cope
        // with a fixture where nothing was shown.
        if (!WebPageDisplay::shared().ready())
            GTEST_SKIP() << "no web pages without a display: " << WebPageDisplay::shared().why();
        // Titles such as web-page-RefusedLinksLeaveThePage-2 are how xdotool finds a window.
        // Earlier desktop windows stay open, so the test's name and a running number keep them
        // apart.
        name = std::string("web-page-") +
               ::testing::UnitTest::GetInstance()->current_test_info()->name();
    }
    void TearDown() override {
        if (stack)
            window->setRootViewController(nullptr);
        stack.reset();
        root.reset();
        screen.reset();
        // The desktop windows stay until the program ends (closing the
        // last would end the application); they show nothing any more.
        window.reset();
    }
    // A new desktop window for each page.
    void show(const std::string& html,
              std::shared_ptr<TRFullScreenWebViewControllerDelegate> delegate) {
        if (window)
            window->setRootViewController(nullptr);
        window = platform::Window::makeWindow(platform::Size{390, 600}, 1);
        title = name + "-" + std::to_string(++shown);
        screen =
            TRFullScreenWebViewController::viewControllerWithTitleDelegate(std::nullopt, delegate);
        // Text and base are set before the push, so the first load already has them and relative
        // links resolve inside the page folder.
        screen->setHTMLStringWithBaseURL(html, "file://" + webPageFolder() + "/");
        root = std::make_shared<TRBasicViewController>();
        root->setTitle("Notes");
        stack = std::make_shared<platform::NavigationController>(root);
        window->setRootViewController(stack);
        stack->pushViewControllerAnimated(screen, false);
        platform::host::showWindow(window, title, platform::Size{390, 600});
    }
    // Runs the host's loop while waiting, since WebKit's answers and window events arrive through
    // it. False means the time ran out before the condition held.
    bool until(const std::function<bool()>& done, double seconds = 20) {
        return platform::host::runHostLoopUntil(done, seconds);
    }
    // Turns the asynchronous answer into a return value. Numbers come back as whole-number text,
    // so sizes.length is compared with "2"; nothing comes back if the page does not answer in 10
    // s.
    std::optional<std::string> evaluate(const std::string& script) {
        std::optional<platform::WebScriptAnswer> got;
        screen->webView()->evaluateJavaScript(script,
                                              [&](const platform::WebScriptAnswer& a) { got = a; });
        until([&] { return got.has_value(); }, 10);
        if (!got)
            return std::nullopt;
        if (got->number)
            return KSFormat("%.0f", *got->number);
        return got->text;
    }
    // The person clicks the element: the pointer moved over its middle in
    // the desktop window, then a button press.
    void click(const std::string& id) {
        auto middle = evaluate("(function(){var r=document.getElementById('" + id +
                               "').getBoundingClientRect();return Math.round(r.left+r.width/2)+' '+"
                               "Math.round(r.top+r.height/2);})()");
        ASSERT_TRUE(middle.has_value());
        // The script gives the middle relative to the web view, while xdotool wants it relative to
        // the window, so the view's own position is added. A middle of 110 50 in a view that
        // starts at 0, 44 puts the pointer at 110, 94.
        platform::Rect page =
            screen->webView()->convertRectToView(screen->webView()->bounds(), nullptr);
        int x = 0, y = 0;
        ASSERT_EQ(sscanf(middle->c_str(), "%d %d", &x, &y), 2);
        // After formatting, %%1 is %1, xdotool's name for the first window found. The anchors keep
        // a title ending in -1 from matching one ending in -10.
        ASSERT_EQ(run(KSFormat("xdotool search --name '^%@$' mousemove --window %%1 %d %d click 1",
                               title, int(page.x) + x, int(page.y) + y)),
                  0);
    }
    int run(const std::string& command) { return WebPageDisplay::shared().run(command); }

    std::string name;
    std::string title;
    int shown = 0;
    std::shared_ptr<platform::Window> window;
    std::shared_ptr<TRBasicViewController> root;
    std::shared_ptr<platform::NavigationController> stack;
    std::shared_ptr<TRFullScreenWebViewController> screen;
};

// The page's hook hears the web view's size after loading and after the
// window was resized from outside.
TEST_F(FullScreenWebPageWebKitTest, LayoutHookFollowsTheWindowSize) {
    show("<script>var sizes=[];function KSLayoutWithContainer(w,h){sizes.push(w+'x'+h);}</script>"
         "<div id='box'>box</div>",
         nullptr);
    ASSERT_TRUE(until([&] { return screen->layoutStatus() == 2; })) << screen->layoutStatus();
    const platform::Rect first = screen->webView()->bounds();
    // The joined list has no comma only if the hook was called once, so this checks the number of
    // calls along with the size.
    EXPECT_EQ(evaluate("sizes.join(',')"), KSFormat("%.0fx%.0f", first.width, first.height));

    ASSERT_EQ(run("xdotool search --name '^" + title + "$' windowsize 500 700"), 0);
    ASSERT_TRUE(until([&] { return screen->webView()->bounds().width == 500; }));
    const platform::Rect second = screen->webView()->bounds();
    ASSERT_TRUE(until([&] { return evaluate("sizes.length") == "2"; }, 10));
    // Compared with the view's real bounds and not with 500 by 700, because the window's height is
    // not all the web view's.
    EXPECT_EQ(evaluate("sizes[1]"), KSFormat("%.0fx%.0f", second.width, second.height));
    EXPECT_EQ(screen->lastLayoutSize().width, 500);
    EXPECT_EQ(screen->layoutStatus(), 2);
}

// Without a hook the page is asked once per load, not on resizes.
TEST_F(FullScreenWebPageWebKitTest, PageWithoutHookIsAskedOncePerLoad) {
    // The hook stands in front of the page's text, so KSDetectLayout already exists when this
    // script runs and can be wrapped in a counter that still returns its answer.
    show("<script>var asked=0;var ours=KSDetectLayout;"
         "KSDetectLayout=function(w,h){asked++;return ours(w,h);};</script><p id='box'>x</p>",
         nullptr);
    ASSERT_TRUE(until([&] { return screen->layoutStatus() == 1; }));
    run("xdotool search --name '^" + title + "$' windowsize 450 650");
    until([&] { return screen->webView()->bounds().width == 450; });
    EXPECT_EQ(evaluate("String(asked)"), "1");
    // A reload runs the page's script again, so the counter starts from 0 and one question brings
    // it back to 1.
    screen->reloadOriginalContent();
    ASSERT_TRUE(
        until([&] { return evaluate("String(asked)") == "1" && screen->layoutStatus() == 1; }));
}

// A followed link: back enabled, the screen's content no longer shown;
// 73 brings it back.
TEST_F(FullScreenWebPageWebKitTest, FollowedLinkThenOriginalContent) {
    auto vetoes = std::make_shared<WebPageVetoes>();
    // The fixed block size gives the pointer a target that does not depend on the font. The
    // relative address leads to second.html in the page folder.
    show("<a id='next' style='display:block;width:200px;height:60px' href='second.html'>next</a>",
         vetoes);
    ASSERT_TRUE(until([&] { return screen->layoutStatus() == 1; }));
    EXPECT_TRUE(screen->isViewingOriginalHTMLString());
    EXPECT_FALSE(webPageTool(*screen, 74)->button()->isEnabled());

    click("next");
    ASSERT_TRUE(until([&] { return webPageTool(*screen, 74)->button()->isEnabled(); }))
        << ::testing::PrintToString(vetoes->asked) << " " << screen->webView()->currentURL();
    EXPECT_FALSE(screen->isViewingOriginalHTMLString());
    EXPECT_EQ(evaluate("document.getElementById('second') ? 'second' : 'first'"), "second");
    ASSERT_FALSE(vetoes->types.empty());
    EXPECT_EQ(vetoes->types.back(), platform::WebNavigationType::LinkActivated);

    screen->didSelectToolView(*webPageTool(*screen, 73));
    // Already true when the call returns, before the page is loaded again; what the page shows has
    // to be waited for.
    EXPECT_TRUE(screen->isViewingOriginalHTMLString());
    ASSERT_TRUE(until([&] {
        return evaluate("document.getElementById('next') ? 'first' : 'other'") == "first";
    }));
}

// Links the delegate vetoes, and links to the machine's own files, leave
// the page as it is. (WebKit itself does not even ask about files outside
// the base folder of a page given as text; the screen's own rule is shown
// with the recording engine above.)
TEST_F(FullScreenWebPageWebKitTest, RefusedLinksLeaveThePage) {
    struct Case {
        const char* href;
        const char* asked; // what the delegate must have been asked, if anything
    };
    // Null asks for no particular question, as WebKit may drop such a link by itself. The last
    // link climbs eight folders; steps above the root stay at the root.
    const std::vector<Case> cases = {
        {"trps://updatefield/x", "trps://updatefield/x"},
        {"file:///etc/hostname", nullptr},
        {"../../../../../../../../etc/hostname", nullptr},
    };
    for (const Case& c : cases) {
        auto vetoes = std::make_shared<WebPageVetoes>();
        show(std::string("<a id='away' style='display:block;width:200px;height:60px' href='") +
                 c.href + "'>away</a>",
             vetoes);
        ASSERT_TRUE(until([&] { return screen->layoutStatus() == 1; })) << c.href;
        click("away");
        if (c.asked) {
            // The click is handled in another process, so the question is awaited first; otherwise
            // an unchanged page could simply mean that the click had not arrived.
            ASSERT_TRUE(until([&] {
                return std::find(vetoes->asked.begin(), vetoes->asked.end(), c.asked) !=
                       vetoes->asked.end();
            })) << c.href;
        }
        // The condition never holds, so the loop runs for the full 1.5 s. A link followed against
        // the rule gets that time to load before the page is checked.
        until([] { return false; }, 1.5);
        EXPECT_TRUE(screen->isViewingOriginalHTMLString()) << c.href;
        EXPECT_EQ(evaluate("document.getElementById('away') ? 'page' : 'gone'"), "page") << c.href;
        EXPECT_FALSE(webPageTool(*screen, 74)->button()->isEnabled()) << c.href;
    }
}

#endif
