#include "app/mapwindow/TRMapWindowCommand.h"

#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>

#include "app/headless/TRHeadlessService.h"
#include "app/mapwindow/TRMapSnapshotFile.h"
#include "app/mapwindow/TRMapWindowOptions.h"
#include "app/mapwindow/TRMapWindowScreen.h"
#include "app/startup/TRHomeLock.h"
#include "app/startup/TRStopSignals.h"
#include "foundation/log/KSFileLog.h"
#include "platform/Format.h"
#include "platform/KSError.h"
#include "ui/Window.h"

namespace {

// How long the end waits for the store's jobs (a viewer starts none).
constexpr double kMapWindowStopWaitSeconds = 10;

void mapWindowPrint(std::FILE* stream, const std::string& line) {
    std::fputs((line + "\n").c_str(), stream);
    std::fflush(stream);
}

void mapWindowFail(const std::string& reason) {
    mapWindowPrint(stderr, "tervio: " + reason);
}

// With the store open: the picture or the window. Answers the exit status.
int mapWindowShow(const TRMapWindowOptions& options, TRMapSnapshotFile* snapshot,
                  const TRMapWindowShowBlock& showWindow) {
    TRMapItemArray items = TRMapWindowScreen::loadShownItems();
    mapWindowPrint(stdout, KSFormat("Items on the map: %lu", (unsigned long)items.size()));
    // The window is made at scale 1 below; the picture at its own.
    std::unique_ptr<TRMapWindowScreen> made;
    auto make = [&] {
        made = std::make_unique<TRMapWindowScreen>(std::move(items), options.width, options.height,
                                                   snapshot ? options.scale : 1);
    };
    // A picture has no time in which the arriving views could grow into
    // place: they are drawn where they settle.
    if (snapshot)
        platform::View::performWithoutAnimation(make);
    else
        make();
    TRMapWindowScreen& screen = *made;
    if (snapshot) {
        KSError error;
        std::optional<platform::Bytes> png = screen.snapshotPNG(options.scale, &error);
        if (!png || !snapshot->writeBytes(*png, &error)) {
            mapWindowFail(KSFormat("the picture %@ could not be written: %@", options.snapshotPath,
                                   error.localizedDescription()));
            return 1;
        }
        mapWindowPrint(stdout, "Picture written: " + options.snapshotPath);
        return 0;
    }
    if (options.headless || !showWindow) {
        mapWindowFail(std::string(options.headless ? "no window with --headless"
                                                   : "built without a window host") +
                      ": --snapshot FILE.png draws the map into a picture");
        return 1;
    }
    auto window = platform::Window::makeWindow(platform::Size{options.width, options.height}, 1);
    auto view = screen.topView();
    window->addSubview(view);
    view->setFrame(window->bounds());
    if (!showWindow(window)) {
        mapWindowFail("no display: --snapshot FILE.png draws the map into a picture");
        return 1;
    }
    return 0;
}

// The stop signals (SIGINT, SIGTERM) are blocked in every thread from the
// program's start. While a picture is made one thread takes them and ends
// the program at once with the shell's status for the signal (128 + its
// number): the drawing cannot be cut short, so the process goes, and the
// picture's work file with it.
void mapWindowStopSnapshotOnSignal(const std::shared_ptr<TRMapSnapshotFile>& snapshot) {
    TRTakeStopSignals([snapshot](int received) {
        snapshot->abandon();
        mapWindowFail(KSFormat("stopped by signal %d: no picture written", received));
        std::_Exit(128 + received);
    });
}

} // namespace

int TRMapWindowCommandMain(const std::vector<std::string>& arguments,
                           const TRMapWindowShowBlock& showWindow) {
    TRMapWindowOptions options;
    std::string message;
    if (!TRMapWindowParseArguments(arguments, &options, &message)) {
        mapWindowFail(message);
        std::fputs(TRMapWindowUsage().c_str(), stderr);
        return 2;
    }
    if (options.showHelp) {
        std::fputs(TRMapWindowUsage().c_str(), stdout);
        return 0;
    }
    std::shared_ptr<TRMapSnapshotFile> snapshot;
    if (!options.snapshotPath.empty()) {
        snapshot = std::make_shared<TRMapSnapshotFile>(options.snapshotPath);
        mapWindowStopSnapshotOnSignal(snapshot);
    }
    // Before anything of the home is touched: the map beside another
    // program of the home would open its store and clear the temporary
    // folders its jobs work in.
    TRHomeLock homeLock;
    if (!homeLock.lockForMode(&message)) {
        mapWindowFail(message);
        return 1;
    }
    if (!TRHeadlessService::prepareHome(&message)) {
        mapWindowFail(message);
        return 1;
    }
    TRHeadlessService service;
    if (!service.openStore([](const std::string& line) { mapWindowPrint(stdout, line); },
                           &message)) {
        mapWindowFail(message);
        return 1;
    }
    KSLog("Map shown (%@)", std::string(options.snapshotPath.empty() ? "window" : "picture"));
    const int status = mapWindowShow(options, snapshot.get(), showWindow);
    if (!service.stop(kMapWindowStopWaitSeconds) && status == 0) {
        mapWindowFail("the store could not be closed");
        return 1;
    }
    return status;
}
