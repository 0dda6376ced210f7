// "tervio-screens --window NAME": a gallery screen live in a desktop window,
// typed into on a private X display; and the refusal without a display.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <thread>

#include "platform/Format.h"
#include "support/TestHome.h"

using tervio::test::readFile;
using tervio::test::runCommand;
using tervio::test::shellQuoted;
using tervio::test::testHome;
using tervio::test::writeFileMakingFolders;

namespace {

std::string screensWindowProgram() {
    const char* program = std::getenv("TERVIO_TEST_PROGRAM");
    return (std::filesystem::path(program ? program : "").parent_path() / "tervio-screens")
        .string();
}

bool screensWindowWaitUntil(const std::function<bool()>& condition, double seconds) {
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(int64_t(seconds * 1000));
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return condition();
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

struct ScreensWindowRefusal {
    std::string arguments;
    std::string message;
};

TEST(ScreensWindow, WithoutADisplayOrAScreenItSaysSoAndEnds2) {
    const std::string program = shellQuoted(screensWindowProgram());
    const std::string err = testHome() + "/window-err.txt";
    for (const ScreensWindowRefusal& c :
         {ScreensWindowRefusal{"--window input-form", "cannot show a window"},
          ScreensWindowRefusal{"--window no-such-screen", "no screen named \"no-such-screen\""},
          ScreensWindowRefusal{"--window input-form --out x", "usage: tervio-screens"}}) {
        SCOPED_TRACE(c.arguments);
        auto run =
            runCommand("env -u DISPLAY -u WAYLAND_DISPLAY TERVIO_HOME=" + shellQuoted(testHome()) +
                       " timeout 60 " + program + " " + c.arguments + " > /dev/null 2>" +
                       shellQuoted(err) + "; exit $?");
        EXPECT_EQ(run.status, 2);
        EXPECT_NE(readFile(err).find(c.message), std::string::npos) << readFile(err);
    }
}

#if TERVIO_HAVE_GTK_HOST

// A private X display (Xvfb through `xvfb-run -a`, with a window manager)
// in a process group of its own, for this program's window tests; every
// command on it is limited to 20 s, and everything on it ends with it.
class ScreensWindowDisplay {
public:
    ScreensWindowDisplay() {
        const std::string names = testHome() + "/display";
        const std::string group = testHome() + "/display.pid";
        const std::string script = writeFileMakingFolders(
            testHome() + "/display.sh",
            KSFormat("echo $$ > %@\n"
                     "exec xvfb-run -a -s '-screen 0 1024x1024x24 -nolisten tcp' sh -c '"
                     "echo \"$DISPLAY $XAUTHORITY\" > \"$0.tmp\" && mv \"$0.tmp\" \"$0\" && "
                     "{ openbox & } && exec sleep 300' %@\n",
                     shellQuoted(group), shellQuoted(names)));
        runCommand("setsid sh " + shellQuoted(script) + " > /dev/null 2>&1 < /dev/null &");
        screensWindowWaitUntil([&] { return !readFile(names).empty(); }, 20);
        std::istringstream words(readFile(names));
        words >> display_ >> authority_;
        group_ = std::atoi(readFile(group).c_str());
    }
    ~ScreensWindowDisplay() {
        stopProgram();
        if (group_ <= 0)
            return;
        kill(-group_, SIGTERM);
        if (!screensWindowWaitUntil([&] { return kill(-group_, 0) != 0; }, 5))
            kill(-group_, SIGKILL);
    }
    bool isReady() const { return !display_.empty() && group_ > 0; }

    tervio::test::CommandResult run(const std::string& command) const {
        return runCommand("DISPLAY=" + display_ + " XAUTHORITY=" + shellQuoted(authority_) +
                          " timeout 20 " + command + " 2>&1");
    }

    // Starts "tervio-screens --window NAME"; its output goes to `log`.
    // Answers the window's id, empty when it did not show.
    std::string startScreen(const std::string& name, const std::string& log) {
        const std::string home = testHome();
        const std::string pid = home + "/screens.pid";
        // Sanitized GTK keeps much of what it allocates to the end.
        const std::string script = writeFileMakingFolders(
            home + "/screens.sh",
            KSFormat("DISPLAY=%@ XAUTHORITY=%@ TERVIO_HOME=%@ GSK_RENDERER=cairo NO_AT_BRIDGE=1 "
                     "GTK_A11Y=none "
                     "ASAN_OPTIONS=detect_leaks=0 timeout 120 %@ --window %@ > %@ 2>&1 "
                     "< /dev/null &\necho $! > %@\n",
                     display_, shellQuoted(authority_), shellQuoted(home),
                     shellQuoted(screensWindowProgram()), shellQuoted(name), shellQuoted(log),
                     shellQuoted(pid)));
        runCommand("sh " + shellQuoted(script) + " > /dev/null 2>&1 < /dev/null");
        screensWindowWaitUntil([&] { return !readFile(pid).empty(); }, 10);
        program_ = std::atoi(readFile(pid).c_str());
        for (int attempt = 0; attempt < 3; ++attempt) {
            auto found =
                run("xdotool search --sync --name " + shellQuoted("^Tervio - " + name + "$"));
            if (found.status == 0)
                return found.output.substr(0, found.output.find('\n'));
        }
        return "";
    }
    void stopProgram() {
        if (program_ > 0)
            kill(program_, SIGTERM);
        program_ = -1;
    }

private:
    std::string display_;
    std::string authority_;
    pid_t group_ = -1;
    pid_t program_ = -1;
};

// Typed through the desktop's keyboard and input method, committed with
// Return: the text input screen's completion gets the text as typed.
TEST(ScreensWindow, TypedTextAndReturnReachTheTextInputsCompletion) {
    if (runCommand("command -v xvfb-run xdotool openbox").status != 0)
        GTEST_SKIP() << "needs xvfb-run, xdotool and openbox";
    ScreensWindowDisplay display;
    ASSERT_TRUE(display.isReady()) << "no private display";
    const std::string log = testHome() + "/screens.log";
    std::string window = display.startScreen("input-text-expression", log);
    ASSERT_FALSE(window.empty()) << readFile(log);
    ASSERT_EQ(display.run("xdotool windowactivate --sync " + window).status, 0) << readFile(log);
    // The screen focuses its field on appearing; its expression is
    // replaced by what is typed.
    ASSERT_EQ(display.run("xdotool key ctrl+a").status, 0);
    // Plain letters only: xdotool's non-ASCII keystrokes were now and then
    // lost on a loaded machine, even with a layout that has them. Text
    // beyond ASCII is covered where the field is driven directly.
    ASSERT_EQ(display.run("xdotool type --delay 100 " + shellQuoted("Gruesse 42")).status, 0);
    ASSERT_EQ(display.run("xdotool key Return").status, 0);
    EXPECT_TRUE(screensWindowWaitUntil(
        [&] { return readFile(log).find("completion: Gruesse 42\n") != std::string::npos; }, 30))
        << readFile(log);
    display.stopProgram();
}

#endif

} // namespace
