// Draws named screens of the view layer headless into PNG files, for
// people to look at: tervio-screens NAME... --out DIR (--list names them,
// --help shows the usage); --window NAME shows one of them live in a
// desktop window, to type into and tap (--dump-tree PATH keeps the window's
// tree in a file for tests); --live shows the view layer's live gallery in
// the window the program's would be, for the window host's tests.

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "app/screens/TRLiveGallery.h"
#include "app/screens/TRScreenGallery.h"
#include "app/screens/TRTreeDumpFile.h"
#include "app/startup/TRStopSignals.h"
#include "foundation/log/KSFileLog.h"
#include "platform/Dispatch.h"
#include "platform/Format.h"
#include "ui/TestDriver.h"
#include "ui/Window.h"
#if TERVIO_HAVE_GTK_HOST
#include "app/screens/TRScreenGalleryWeb.h"
#include "host/HostApplication.h"
#endif

namespace {

void screensPrint(std::FILE* stream, const std::string& line) {
    std::fputs((line + "\n").c_str(), stream);
}

void screensPrintUsage(std::FILE* stream) {
    screensPrint(stream, "usage: tervio-screens NAME... --out DIR");
    screensPrint(stream, "       tervio-screens --window NAME [--dump-tree PATH]");
    screensPrint(stream, "       tervio-screens --live [--dump-tree PATH] [FILE...]");
    screensPrint(stream, "       tervio-screens --list");
    screensPrint(stream, "       tervio-screens --help");
}

// A wrong command line: the usage on standard error, status 2.
int screensUsage() {
    screensPrintUsage(stderr);
    return 2;
}

// SIGINT and SIGTERM end the window's loop: blocked in every thread from
// before the libraries' constructors run, and taken by one waiting thread,
// so nothing runs inside a signal handler.
TR_BLOCK_STOP_SIGNALS_BEFORE_LIBRARIES();

void screensStopOnSignal(int) {
    platform::RunLoop::stopMain();
}

// The screen live in a window until the window closes: what it reports
// goes to standard output, a line each, as it happens; its tree dump kept in
// `dumpPath` throughout (none without a path).
int screensShowWindow(const std::string& name, const std::string& dumpPath) {
#if TERVIO_HAVE_GTK_HOST
    if (!platform::host::openDisplay()) {
        screensPrint(stderr, "tervio-screens: no display: cannot show a window");
        return 2;
    }
    TRTakeStopSignals(screensStopOnSignal);
    platform::host::installServices();
    platform::Size size{TRScreenGallery::kWidth, TRScreenGallery::kHeight};
    auto window = platform::Window::makeWindow(size, 1);
    {
        // Built on test time, so it opens as its picture looks; the
        // window's own clock runs from here on.
        platform::TestDriver driver(window);
        TRScreenGallery::buildScreen(name, window, driver);
    }
    TRScreenGallery::setReportHandler([](const std::string& line) {
        screensPrint(stdout, line);
        std::fflush(stdout);
    });
    platform::host::showWindow(window, "Tervio - " + name, size);
    TRTreeDumpFile dump(dumpPath,
                        [window] { return platform::TestDriver::dumpTreeOfView(*window); });
    dump.start();
    platform::host::run();
    dump.finish();
    TRScreenGallery::setReportHandler(nullptr);
    return 0;
#else
    (void)name;
    (void)dumpPath;
    screensPrint(stderr, "tervio-screens: built without GTK: cannot show a window");
    return 2;
#endif
}

// The live gallery's window: a phone's size in points.
constexpr double kLiveWidth = 390;
constexpr double kLiveHeight = 844;

// The live gallery in a window titled as the program's, the files handed to
// it as opened from outside, until the window closes or a stop signal comes;
// its tree dump kept in `dumpPath` throughout.
int screensShowLive(const std::string& dumpPath, const std::vector<std::string>& files) {
#if TERVIO_HAVE_GTK_HOST
    if (!platform::host::openDisplay()) {
        screensPrint(stderr, "tervio-screens: no display: cannot show a window");
        return 2;
    }
    TRTakeStopSignals(screensStopOnSignal);
    platform::host::installServices();
    platform::Size size{kLiveWidth, kLiveHeight};
    auto window = platform::Window::makeWindow(size, 1);
    auto gallery = TRLiveGallery::install(window);
    platform::host::showWindow(window, "Tervio", size);
    platform::host::openFiles(files);
    TRTreeDumpFile dump(dumpPath, [gallery] { return gallery->dumpText(); });
    dump.start();
    platform::host::run();
    dump.finish();
    return 0;
#else
    (void)dumpPath;
    (void)files;
    screensPrint(stderr, "tervio-screens: built without GTK: cannot show a window");
    return 2;
#endif
}

} // namespace

int main(int argc, char** argv) {
#if TERVIO_HAVE_GTK_HOST
    // Pictures of web pages open the display when they are drawn.
    TRScreenGalleryWeb::setDisplay(
        [] {
            if (!platform::host::openDisplay())
                return false;
            platform::host::installWebViewEngine();
            return true;
        },
        platform::host::runHostLoopUntil);
#endif
    std::vector<std::string> names;
    std::string out;
    std::string windowName;
    bool live = false;
    std::string dumpPath;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            // Asked for: the usage is the answer, on standard output.
            screensPrintUsage(stdout);
            return 0;
        }
        if (arg == "--list") {
            for (const auto& name : TRScreenGallery::screenNames())
                screensPrint(stdout, name);
            return 0;
        }
        if (arg == "--window") {
            if (i + 1 >= argc)
                return screensUsage();
            windowName = argv[++i];
            continue;
        }
        if (arg == "--live") {
            live = true;
            continue;
        }
        if (arg == "--dump-tree") {
            if (i + 1 >= argc)
                return screensUsage();
            dumpPath = argv[++i];
            continue;
        }
        if (arg == "--out") {
            if (i + 1 >= argc)
                return screensUsage();
            out = argv[++i];
            continue;
        }
        if (!arg.empty() && arg[0] == '-')
            return screensUsage();
        names.push_back(arg);
    }
    if (live) {
        // The names are files to open here.
        if (!windowName.empty() || !out.empty())
            return screensUsage();
        return screensShowLive(dumpPath, names);
    }
    if (!dumpPath.empty() && windowName.empty())
        return screensUsage();
    if (!windowName.empty()) {
        if (!names.empty() || !out.empty())
            return screensUsage();
        if (!TRScreenGallery::hasScreen(windowName)) {
            screensPrint(stderr, KSFormat("tervio-screens: no screen named \"%@\"", windowName));
            return 2;
        }
        return screensShowWindow(windowName, dumpPath);
    }
    if (names.empty() || out.empty())
        return screensUsage();
    for (const auto& name : names) {
        if (!TRScreenGallery::hasScreen(name)) {
            screensPrint(stderr, KSFormat("tervio-screens: no screen named \"%@\"", name));
            return 2;
        }
    }
    KSError error;
    if (!TRScreenGallery::renderScreensToFolder(names, out, &error)) {
        screensPrint(stderr, KSFormat("tervio-screens: %@", error.localizedDescription()));
        return 1;
    }
    for (const auto& name : names) {
        std::string path = out + "/" + name + ".png";
        if (std::filesystem::exists(path))
            screensPrint(stdout, path);
    }
    return 0;
}
