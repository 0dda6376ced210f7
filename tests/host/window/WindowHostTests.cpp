// The window host on a private X display, showing the view layer's live
// gallery ("tervio-screens --live") and driven as a person would: clicks,
// typing, keys, resizing, minimising, the file dialog, files named on the
// command line; and the program without a display.
#include <gtest/gtest.h>

#if TERVIO_HAVE_GTK_HOST
#include <csignal>
#include <filesystem>
#include <sstream>

#include "foundation/text/KSURLExtension.h"
#include "host/window/HostSession.h"
#include "support/TestHome.h"

using namespace tervio::test;

namespace {

// Starting a sanitized program and the display takes a while on a loaded
// machine; each step then waits for its own state.
constexpr double kHostStartSeconds = 60;
constexpr double kHostStepSeconds = 20;

// Points of the gallery page, in window coordinates.
constexpr int kSwitchX = 325;
constexpr int kSwitchY = 91;
// Just inside the switch's track at its centre column: the knob covers
// the very centre in both states, the track shows here in both.
constexpr int kSwitchTrackY = 79;
constexpr int kFirstFieldX = 195;
constexpr int kFirstFieldY = 148;
constexpr int kSecondFieldY = 198;
constexpr int kOpenButtonX = 100;
constexpr int kOpenButtonY = 250;
constexpr int kListX = 195;
constexpr int kListY = 380;
constexpr int kEmptyY = 650;

bool hostDumpHas(const HostProgram& program, const std::string& text) {
    return program.dump().find(text) != std::string::npos;
}

bool hostWaitForDump(const HostProgram& program, const std::string& text) {
    return hostWaitUntil([&] { return hostDumpHas(program, text); }, kHostStepSeconds);
}

size_t hostCount(const std::vector<std::string>& events, const std::string& event) {
    return size_t(std::count(events.begin(), events.end(), event));
}

class WindowHost : public ::testing::Test {
protected:
    // The display, the program on it with `arguments` and its window. A
    // keyboard layout given is set first: typing a character the layout
    // lacks makes xdotool change the key map under the program's feet.
    // The tests of this program share one display, started with the first
    // of them; each puts back the layout it wants.
    static void SetUpTestSuite() { sharedDisplay_ = new HostDisplay(); }
    static void TearDownTestSuite() {
        delete sharedDisplay_;
        sharedDisplay_ = nullptr;
    }

    void start(std::vector<std::string> arguments = {}, const std::string& layout = "us") {
        display_ = sharedDisplay_;
        ASSERT_TRUE(display_ && display_->isReady()) << "no private display (xvfb-run, openbox)";
        ASSERT_EQ(0, display_->run("setxkbmap " + layout).status);
        program_ = std::make_unique<HostProgram>(HostProgramKind::LiveGallery, display_,
                                                 std::move(arguments));
        ASSERT_TRUE(program_->started());
        std::optional<std::string> id = display_->waitForWindow("Tervio", kHostStartSeconds);
        ASSERT_TRUE(id) << program_->output();
        window_ = *id;
        ASSERT_TRUE(hostWaitUntil([&] { return hostDumpHas(*program_, "windowWidth: "); },
                                  kHostStartSeconds))
            << program_->output();
    }

    HostDisplay::Result xdotool(const std::string& arguments) {
        return display_->run("xdotool " + arguments);
    }
    void clickAt(int x, int y) {
        ASSERT_TRUE(display_->pointerAt(window_, x, y));
        ASSERT_EQ(0, xdotool("click 1").status);
    }
    // The file dialog open and holding the focus: its window mapped and the
    // program told it resigned active for the `times`-th time. The focus
    // event may come well after the window on a loaded machine, and keys
    // typed before it go to the program's own window.
    void openDialog(size_t times) {
        ASSERT_NO_FATAL_FAILURE(clickAt(kOpenButtonX, kOpenButtonY));
        ASSERT_TRUE(display_->waitForWindow("Open", kHostStartSeconds));
        ASSERT_TRUE(hostWaitUntil(
            [&] {
                return hostCount(hostDumpEvents(program_->dump()), "willResignActive") >= times;
            },
            kHostStepSeconds))
            << program_->dump();
    }
    // The program ends by itself (the window closed) or on SIGTERM.
    int finish(bool terminate) {
        if (terminate)
            program_->sendSignal(SIGTERM);
        std::optional<int> status = program_->waitForExit(kHostStartSeconds);
        EXPECT_TRUE(status) << program_->output();
        return status.value_or(-2);
    }

    static inline HostDisplay* sharedDisplay_ = nullptr;
    HostDisplay* display_ = nullptr;
    std::unique_ptr<HostProgram> program_;
    std::string window_;
};

bool hostIsGreen(const HostPixel& p) {
    return p.g > 150 && p.r < 120 && p.b < 140;
}

bool hostIsLightGrey(const HostPixel& p) {
    return p.r > 200 && p.g > 200 && p.b > 200 && std::abs(p.r - p.g) < 8 &&
           std::abs(p.g - p.b) < 8;
}

TEST_F(WindowHost, ClickFlipsTheSwitchOnScreenAndInTheTree) {
    ASSERT_NO_FATAL_FAILURE(start());
    std::optional<std::pair<int, int>> probe =
        display_->pointerAt(window_, kSwitchX, kSwitchTrackY);
    ASSERT_TRUE(probe);
    std::string before = display_->screenshot("switch-off");
    HostPixel off = hostPixelAt(before, probe->first, probe->second);
    EXPECT_TRUE(hostIsLightGrey(off)) << off.r << "," << off.g << "," << off.b;

    ASSERT_NO_FATAL_FAILURE(clickAt(kSwitchX, kSwitchY));
    ASSERT_TRUE(hostWaitForDump(*program_, "switch: on")) << program_->dump();
    // The frame reaches the screen after the tree: look until it shows.
    HostPixel on;
    EXPECT_TRUE(hostWaitUntil(
        [&] {
            on = hostPixelAt(display_->screenshot("switch-on"), probe->first, probe->second);
            return hostIsGreen(on);
        },
        kHostStepSeconds))
        << on.r << "," << on.g << "," << on.b;
    std::vector<std::string> events = hostDumpEvents(program_->dump());
    EXPECT_EQ(1u, hostCount(events, "valueChanged switch on"));
    EXPECT_EQ(0, finish(true));
}

TEST_F(WindowHost, TypingEditingAndTheClipboardBetweenTwoFields) {
    ASSERT_NO_FATAL_FAILURE(start({}, "de"));
    ASSERT_NO_FATAL_FAILURE(clickAt(kFirstFieldX, kFirstFieldY));
    ASSERT_TRUE(hostWaitForDump(*program_, "selection 0-0 focused"));
    ASSERT_EQ(0, xdotool("type --delay 30 " + shellQuoted("Grüße")).status);
    EXPECT_TRUE(hostWaitForDump(*program_, "field1: \"Grüße\" selection 5-5 focused"))
        << program_->dump();
    ASSERT_EQ(0, xdotool("key BackSpace").status);
    EXPECT_TRUE(hostWaitForDump(*program_, "field1: \"Grüß\" selection 4-4 focused"))
        << program_->dump();
    // Shift with the caret keys grows the selection from where it began.
    ASSERT_EQ(0, xdotool("key shift+Left shift+Left").status);
    EXPECT_TRUE(hostWaitForDump(*program_, "field1: \"Grüß\" selection 2-4 focused"))
        << program_->dump();
    ASSERT_EQ(0, xdotool("key shift+Right").status);
    EXPECT_TRUE(hostWaitForDump(*program_, "field1: \"Grüß\" selection 3-4 focused"))
        << program_->dump();
    // Caret keys move inside the text; Delete takes the character after.
    ASSERT_EQ(0, xdotool("key Home Right Delete").status);
    EXPECT_TRUE(hostWaitForDump(*program_, "field1: \"Güß\" selection 1-1 focused"))
        << program_->dump();
    ASSERT_EQ(0, xdotool("key End ctrl+a ctrl+c").status);
    EXPECT_TRUE(hostWaitForDump(*program_, "field1: \"Güß\" selection 0-3 focused"))
        << program_->dump();
    ASSERT_NO_FATAL_FAILURE(clickAt(kFirstFieldX, kSecondFieldY));
    ASSERT_TRUE(hostWaitForDump(*program_, "field2: \"\" selection 0-0 focused"));
    ASSERT_EQ(0, xdotool("key ctrl+v").status);
    EXPECT_TRUE(hostWaitForDump(*program_, "field2: \"Güß\" selection 3-3 focused"))
        << program_->dump();
    EXPECT_TRUE(hostDumpHas(*program_, "field1: \"Güß\""));
    // A hardware keyboard: no keyboard appeared or went.
    for (const std::string& event : hostDumpEvents(program_->dump()))
        EXPECT_EQ(std::string::npos, event.find("keyboard")) << event;
    EXPECT_EQ(0, finish(true));
}

// The desktop's clipboard joins two programs: what one copies the other
// pastes, read when the other program took the clipboard.
TEST_F(WindowHost, ClipboardCarriesTextToAnotherProgram) {
    ASSERT_NO_FATAL_FAILURE(start());
    HostProgram other(HostProgramKind::LiveGallery, display_, {});
    ASSERT_TRUE(other.started());
    std::string otherWindow;
    ASSERT_TRUE(hostWaitUntil(
        [&] {
            HostDisplay::Result r = display_->run("xdotool search --onlyvisible --name '^Tervio$'");
            std::istringstream ids(r.output);
            for (std::string id; std::getline(ids, id);) {
                if (!id.empty() && id != window_)
                    otherWindow = id;
            }
            return !otherWindow.empty() && hostDumpHas(other, "windowWidth: ");
        },
        kHostStartSeconds))
        << other.output();

    ASSERT_EQ(0, xdotool("windowactivate --sync " + window_).status);
    ASSERT_NO_FATAL_FAILURE(clickAt(kFirstFieldX, kFirstFieldY));
    ASSERT_EQ(0, xdotool("type --delay 30 'copied text'").status);
    ASSERT_TRUE(hostWaitForDump(*program_, "field1: \"copied text\""));
    ASSERT_EQ(0, xdotool("key ctrl+a ctrl+c").status);
    ASSERT_TRUE(hostWaitForDump(*program_, "field1: \"copied text\" selection 0-11 focused"));

    ASSERT_EQ(0, xdotool("windowactivate --sync " + otherWindow).status);
    ASSERT_TRUE(display_->pointerAt(otherWindow, kFirstFieldX, kFirstFieldY));
    ASSERT_EQ(0, xdotool("click 1").status);
    ASSERT_TRUE(hostWaitForDump(other, "field1: \"\" selection 0-0 focused")) << other.dump();
    // The other program reads the clipboard when it changes hands, in the
    // background: paste again (over the selection) until it has arrived.
    EXPECT_TRUE(hostWaitUntil(
        [&] {
            xdotool("key ctrl+a ctrl+v");
            return hostDumpHas(other, "field1: \"copied text\" selection 11-11 focused");
        },
        kHostStepSeconds))
        << other.dump();
    other.sendSignal(SIGTERM);
    EXPECT_EQ(0, other.waitForExit(kHostStartSeconds));
    EXPECT_EQ(0, finish(true));
}

TEST_F(WindowHost, LetterKeysAreCommandsUnlessAFieldTakesThem) {
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_EQ(0, xdotool("key t").status);
    ASSERT_TRUE(hostWaitForDump(*program_, "event: keyCommand T")) << program_->dump();
    ASSERT_NO_FATAL_FAILURE(clickAt(kFirstFieldX, kFirstFieldY));
    ASSERT_TRUE(hostWaitForDump(*program_, "selection 0-0 focused"));
    ASSERT_EQ(0, xdotool("key t").status);
    ASSERT_TRUE(hostWaitForDump(*program_, "field1: \"t\" selection 1-1 focused"))
        << program_->dump();
    EXPECT_EQ(1u, hostCount(hostDumpEvents(program_->dump()), "keyCommand T"));
    EXPECT_EQ(0, finish(true));
}

TEST_F(WindowHost, ResizingTheWindowResizesTheTreeAndTheDevice) {
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_EQ(0, xdotool("windowsize --sync " + window_ + " 500 700").status);
    EXPECT_TRUE(hostWaitForDump(*program_, "Window (0, 0, 500, 700)")) << program_->dump();
    std::string dump = program_->dump();
    // The page fills the window; the device's window is as wide.
    EXPECT_NE(std::string::npos, dump.find("\n  TRLiveGalleryRoot (0, 0, 500, 700)")) << dump;
    EXPECT_NE(std::string::npos, dump.find("windowWidth: 500\n")) << dump;
    display_->screenshot("resized-500x700");
    EXPECT_EQ(0, finish(true));
}

TEST_F(WindowHost, WheelScrollsTheListUnderThePointerAndPinchesWithControl) {
    ASSERT_NO_FATAL_FAILURE(start());
    // Over the switch nothing scrolls; over the list each click moves it.
    ASSERT_TRUE(display_->pointerAt(window_, kSwitchX, kSwitchY));
    ASSERT_EQ(0, xdotool("click 5").status);
    ASSERT_TRUE(display_->pointerAt(window_, kListX, kListY));
    ASSERT_EQ(0, xdotool("click --repeat 3 5").status);
    EXPECT_TRUE(hostWaitForDump(*program_, "list offset: 120\n")) << program_->dump();
    ASSERT_EQ(0, xdotool("click 4").status);
    EXPECT_TRUE(hostWaitForDump(*program_, "list offset: 80\n")) << program_->dump();
    // Far past the end it stops at the content's end (1200 - 200).
    ASSERT_EQ(0, xdotool("click --repeat 40 --delay 5 5").status);
    EXPECT_TRUE(hostWaitForDump(*program_, "list offset: 1000\n")) << program_->dump();
    EXPECT_TRUE(hostDumpHas(*program_, "switch: off"));

    // With Ctrl the wheel pinches instead: down closes, up opens, by a
    // tenth a click; the list stays where it was.
    ASSERT_TRUE(display_->pointerAt(window_, kListX, kEmptyY));
    ASSERT_EQ(0, xdotool("keydown ctrl click 5 keyup ctrl").status);
    EXPECT_TRUE(hostWaitForDump(*program_, "event: pinch ended scale 0.91\n")) << program_->dump();
    ASSERT_EQ(0, xdotool("keydown ctrl click 4 keyup ctrl").status);
    EXPECT_TRUE(hostWaitForDump(*program_, "event: pinch ended scale 1.10\n")) << program_->dump();
    EXPECT_TRUE(hostDumpHas(*program_, "list offset: 1000\n"));
    EXPECT_EQ(0, finish(true));
}

TEST_F(WindowHost, MinimisingRestoringAndClosingAreApplicationStates) {
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_EQ(0, xdotool("windowminimize --sync " + window_).status);
    ASSERT_TRUE(hostWaitForDump(*program_, "event: didEnterBackground")) << program_->dump();
    ASSERT_EQ(0, xdotool("windowactivate --sync " + window_).status);
    ASSERT_TRUE(hostWaitForDump(*program_, "event: didBecomeActive")) << program_->dump();
    EXPECT_EQ((std::vector<std::string>{"willResignActive", "didEnterBackground",
                                        "willEnterForeground", "didBecomeActive"}),
              hostDumpEvents(program_->dump()));

    // Closing through the window manager, as the title bar's button does.
    ASSERT_EQ(0, display_->run("wmctrl -i -c " + window_).status);
    EXPECT_EQ(0, finish(false)) << program_->output();
    std::vector<std::string> events = hostDumpEvents(program_->dump());
    ASSERT_FALSE(events.empty());
    EXPECT_EQ("willTerminate", events.back());
    EXPECT_EQ(1u, hostCount(events, "willTerminate"));
}

TEST_F(WindowHost, FileDialogHandsThePathTypedOrACancel) {
    std::string fixture =
        std::filesystem::canonical(testSourcePath("host/window/fixtures/walk.gpx")).string();
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_NO_FATAL_FAILURE(openDialog(1));
    ASSERT_EQ(0, xdotool("type --delay 20 " + shellQuoted(fixture)).status);
    ASSERT_EQ(0, xdotool("key Return").status);
    std::string picked = "event: pickedDocuments " + KSURL::fileURLWithPath(fixture) + "\n";
    EXPECT_TRUE(hostWaitForDump(*program_, picked)) << program_->dump();

    ASSERT_NO_FATAL_FAILURE(openDialog(2));
    ASSERT_EQ(0, xdotool("key Escape").status);
    EXPECT_TRUE(hostWaitForDump(*program_, "event: pickerCancelled")) << program_->dump();
    std::vector<std::string> events = hostDumpEvents(program_->dump());
    EXPECT_EQ(1u, hostCount(events, "pickedDocuments " + KSURL::fileURLWithPath(fixture)));
    EXPECT_EQ(1u, hostCount(events, "pickerCancelled"));
    EXPECT_EQ(0, finish(true));
}

// The toolkit ignores a close of a window its modal dialog blocks; a stop
// signal closes it all the same, and the picker's delegate must not be left
// waiting for an answer.
TEST_F(WindowHost, ClosingTheWindowUnderAnOpenDialogCancelsThePicker) {
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_NO_FATAL_FAILURE(openDialog(1));
    EXPECT_EQ(0, finish(true)) << program_->output();
    // The dialog took the focus (resign-active) before.
    EXPECT_EQ((std::vector<std::string>{"willResignActive", "pickerCancelled", "willTerminate"}),
              hostDumpEvents(program_->dump()))
        << program_->dump();
}

TEST_F(WindowHost, FileNamedOnTheCommandLineArrivesAsACopyInTheInbox) {
    std::string fixture =
        std::filesystem::canonical(testSourcePath("host/window/fixtures/walk.gpx")).string();
    std::string content = readFile(fixture);
    ASSERT_NO_FATAL_FAILURE(start({fixture}));
    std::string copy = program_->home() + "/Documents/Inbox/walk.gpx";
    EXPECT_TRUE(hostWaitForDump(*program_, "event: openURL " + KSURL::fileURLWithPath(copy) + "\n"))
        << program_->dump();
    EXPECT_EQ(content, readFile(copy));
    EXPECT_EQ(content, readFile(fixture));
    EXPECT_EQ(0, finish(true));
}

// Without a display, or told so, the program runs headless: it says so,
// serves its shares and ends on SIGTERM.
TEST(WindowHostHeadless, WithoutADisplayOrWithHeadlessTheSharesRunAlone) {
    HostDisplay display;
    ASSERT_TRUE(display.isReady());
    const std::pair<const HostDisplay*, std::vector<std::string>> cases[] = {
        {nullptr, {}},
        {&display, {"--headless"}},
    };
    const char* says[] = {"No display: running without a window",
                          "Running without a window (--headless)"};
    for (size_t i = 0; i < 2; ++i) {
        HostProgram program(HostProgramKind::Program, cases[i].first, cases[i].second);
        ASSERT_TRUE(program.started());
        ASSERT_TRUE(hostWaitUntil(
            [&] { return program.output().find(says[i]) != std::string::npos; }, kHostStartSeconds))
            << program.output();
        std::string output = program.output();
        size_t at = output.find("Item share: ");
        ASSERT_NE(std::string::npos, at) << output;
        std::string url = output.substr(at + 12, output.find('\n', at) - at - 12);
        CommandResult get =
            runCommand("curl -s -o /dev/null --max-time 20 -w '%{http_code}' " + shellQuoted(url));
        EXPECT_EQ("200", get.output) << url;
        EXPECT_FALSE(display.run("xdotool search --name '^Tervio$'").status == 0);
        program.sendSignal(SIGTERM);
        EXPECT_EQ(0, program.waitForExit(kHostStartSeconds)) << program.output();
    }
}

} // namespace
#endif
