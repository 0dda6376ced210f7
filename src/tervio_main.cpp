// The program's entry: it shows its window when a display is there and
// serves the user's items and Documents folder to a browser (the item share
// and the file share), until the window closes or it is told to stop.
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "app/headless/TRHeadlessOptions.h"
#include "app/headless/TRHeadlessService.h"
#include "app/main/TRMainViewController.h"
#include "app/main/TRMainViewControllerOpenURL.h"
#include "app/mapwindow/TRMapWindowCommand.h"
#include "app/record/TRRecordCommand.h"
#include "app/screens/TRTreeDumpFile.h"
#include "app/shell/TRAppDelegate.h"
#include "app/startup/TRHandOver.h"
#include "app/startup/TRHomeLock.h"
#include "app/startup/TRStopSignals.h"
#include "foundation/log/KSFileLog.h"
#include "location/source/TRGPSDLocationSource.h"
#include "location/source/TRReplayLocationSource.h"
#include "platform/Bundle.h"
#include "platform/Device.h"
#include "platform/Dispatch.h"
#include "platform/Format.h"
#include "platform/NotificationCenter.h"
#include "platform/Paths.h"
#include "ui/Application.h"
#include "ui/NavigationController.h"
#include "ui/TestDriver.h"
#if TERVIO_HAVE_GTK_HOST
#include "host/HostApplication.h"
#include "host/HostFiles.h"
#endif

namespace {

// How long the stop waits for a running export or import to end.
constexpr double kStopWaitSeconds = 30;
// How long the end waits for later starts to be told nothing more is taken.
constexpr double kHandOverAnswerWaitSeconds = 2;
// The window's first size in points: a phone's, or a tablet's when the
// environment asks for one (TERVIO_DEVICE_KIND=tablet). The screens lay
// themselves out by the device's kind, which a device keeps for its life,
// so a tablet is chosen at start, not by resizing the window later.
constexpr double kMainWindowWidth = 390;
constexpr double kMainWindowHeight = 844;
constexpr double kTabletWindowWidth = 1024;
constexpr double kTabletWindowHeight = 768;

platform::Size takeDeviceKindFromEnvironment() {
    const char* kind = std::getenv("TERVIO_DEVICE_KIND");
    if (!kind || std::string(kind) != "tablet")
        return {kMainWindowWidth, kMainWindowHeight};
    platform::DeviceDescription device = platform::currentDevice();
    device.isTablet = true;
    device.screenWidth = kTabletWindowWidth;
    device.screenHeight = kTabletWindowHeight;
    platform::setCurrentDevice(device);
    return {kTabletWindowWidth, kTabletWindowHeight};
}

void printLine(std::FILE* stream, const std::string& line) {
    std::fputs((line + "\n").c_str(), stream);
    std::fflush(stream);
}

void printFailure(const std::string& reason) {
    printLine(stderr, "tervio: " + reason);
}

// SIGINT and SIGTERM, blocked in every thread from before the libraries'
// constructors run, end the main run loop from the one thread that takes
// them; the stop that follows saves and closes.
TR_BLOCK_STOP_SIGNALS_BEFORE_LIBRARIES();

void stopMainOnSignal(int) {
    // Before the loop ends: a later start's files are never taken by a
    // program on its way out.
    TRHandOverStopTaking();
    platform::RunLoop::stopMain();
}

// Whether a view of the tree is moving now (a screen sliding in, a menu
// fading): its frames in the dump are where it will end, not where it is
// drawn yet.
bool mainWindowTreeAnimates(const platform::View& view) {
    if (view.hasRunningAnimations())
        return true;
    for (const auto& subview : view.subviews())
        if (subview && mainWindowTreeAnimates(*subview))
            return true;
    return false;
}

// The tree a test reads of the window: its controllers (the navigation and
// the screens on its stack, with their titles), the line "animations:
// running" while a view moves, then its views.
std::string mainWindowDumpText(const platform::Window& window) {
    std::string text;
    if (auto root = window.rootViewController()) {
        text += "controller: " + root->className() + "\n";
        if (auto navigation = std::dynamic_pointer_cast<platform::NavigationController>(root)) {
            for (const auto& screen : navigation->viewControllers())
                text += KSFormat("  controller: %@ \"%@\"\n", screen->className(), screen->title());
        }
    }
    if (mainWindowTreeAnimates(window))
        text += "animations: running\n";
    return text + platform::TestDriver::dumpTreeOfView(window);
}

// The window's position source from the options "--record" takes; nil
// without them (the main screen then has location services off).
bool makeWindowLocationSource(const TRHeadlessOptions& options,
                              std::shared_ptr<TRLocationSource>* source, std::string* failure) {
    source->reset();
    if (!options.location)
        return true;
    const TRRecordOptions& location = *options.location;
    if (location.usesGPSD()) {
        *source = TRGPSDLocationSource::create(location.gpsdHost, location.gpsdPort);
        return true;
    }
    KSError error;
    auto replay = TRReplayLocationSource::initWithFileAtPathSpeed(*location.replayPath,
                                                                  location.speed, &error);
    if (!replay) {
        *failure = KSFormat("cannot replay %@: %@", *location.replayPath, error);
        return false;
    }
    *source = replay;
    return true;
}

// A later start on a home another program holds: its files and links go
// to that program; nothing of this start stays behind.
int handOverToHolderOfHome(const TRHeadlessOptions& options) {
    if (options.openPaths.empty() && options.openLinks.empty()) {
        printFailure(TRHomeLock::heldByAnotherMessage());
        return 1;
    }
    TRHandOverRequest request;
    for (const std::string& path : options.openPaths) {
        std::error_code ec;
        std::filesystem::path absolute = std::filesystem::absolute(path, ec);
        request.paths.push_back(ec ? path : absolute.string());
    }
    request.links = options.openLinks;
    request.sourceApplication = options.sourceApplication;
    TRHandOverAnswer answer = TRHandOverToRunningProgram(request, kTRHandOverWaitSeconds);
    if (!answer.handed) {
        printFailure(answer.message);
        return 1;
    }
    printLine(stdout, "Handed to the running program");
    return 0;
}

// What a later start hands over, taken by a program without a window.
TRHandOverHandler refuseHandOverWithoutWindow() {
    TRHandOverHandler handler;
    handler.open = [](const TRHandOverRequest&, const TRHandOverReceived&) {
        return TRHandOverAnswer{
            false, KSFormat("the program running on the home folder %@ has no window to open "
                            "files and links in",
                            platform::paths::home())};
    };
    return handler;
}

// The shares that run, where a browser on this machine finds them.
void printShareURLs(const TRHeadlessService& service) {
    if (!service.itemShareURL().empty())
        printLine(stdout, "Item share: " + service.itemShareURL());
    if (!service.fileShareURL().empty())
        printLine(stdout, "File share: " + service.fileShareURL());
    printLine(stdout, "Ctrl-C stops");
}

#if TERVIO_HAVE_GTK_HOST
std::string joinedNames(const std::vector<std::string>& names, const char* separator) {
    std::string text;
    for (const std::string& name : names)
        text += (text.empty() ? "" : separator) + name;
    return text;
}

// What a start that named files is told: handed only when every file was
// taken; why not otherwise.
TRHandOverAnswer answerOfOpenedFiles(const std::vector<std::string>& copyFailures,
                                     const std::vector<std::string>& refused) {
    TRHandOverAnswer answer;
    answer.handed = copyFailures.empty() && refused.empty();
    answer.message = joinedNames(copyFailures, " ");
    if (!refused.empty())
        answer.message += (answer.message.empty() ? "" : " ") +
                          KSFormat("Not opened (the window says why): %@.",
                                   joinedNames(refused, ", "));
    return answer;
}

// Files and links into the window. The files are copied off the main
// thread; on the main queue the copies are opened, and the files that could
// not be copied or were not taken are said in the window (one alert) and
// to the sender.
TRHandOverHandler openInWindow() {
    TRHandOverHandler handler;
    handler.receive = [](const TRHandOverRequest& request, const std::function<bool()>& stopping) {
        platform::host::InboxCopies copied =
            platform::host::copyFilesIntoInbox(request.paths, stopping);
        return TRHandOverReceived{copied.copies, copied.failures};
    };
    handler.open = [](const TRHandOverRequest& request, const TRHandOverReceived& received) {
        platform::host::OpenedFiles opened =
            platform::host::openCopiedFiles(received.copies, request.sourceApplication);
        platform::host::openLinks(request.links, request.sourceApplication);
        TROpenURLAlertFilesNotReceived(received.failures);
        return answerOfOpenedFiles(received.failures, opened.refused);
    };
    return handler;
}

// A share that cannot start (a port asked for is taken) is said in the
// window, once for both, and on the terminal; the window and the other
// share go on.
void alertSharesNotStarted(const TRHeadlessService& service, const std::string& message) {
    printFailure(message);
    std::vector<uint16_t> ports;
    KSError error;
    for (const TRHeadlessService::ShareFailure& failure : service.shareFailures()) {
        for (uint16_t port : failure.portsTried)
            if (port != 0 && std::find(ports.begin(), ports.end(), port) == ports.end())
                ports.push_back(port);
        error = failure.error;
    }
    TRMainViewController::alertWebShareNotStarted(ports, error);
}

// The window over the main map until it closes or a stop signal ends the
// loop. The main screen opens the store itself (with its panels and the
// upgrade's progress); the shares start once it reports the store ready.
// Answers NO when the window's position source cannot be made.
bool runWindow(const TRHeadlessOptions& options, TRHeadlessService& service) {
    platform::host::installServices();
    // Whatever the main screen opens, the stop closes.
    service.adoptOpenStore();
    bool sharesStarted = false;
    auto& center = platform::NotificationCenter::defaultCenter();
    auto token = center.addObserver(TRMainViewController::userDataDidBecomeReadyNotification,
                                    nullptr, [&](const platform::Notification&) {
                                        if (sharesStarted)
                                            return;
                                        sharesStarted = true;
                                        std::string message;
                                        if (!service.startShares(options, geteuid() == 0, &message))
                                            alertSharesNotStarted(service, message);
                                        printShareURLs(service);
                                    });
    std::shared_ptr<TRLocationSource> source;
    std::string failure;
    if (!makeWindowLocationSource(options, &source, &failure)) {
        printFailure(failure);
        center.removeObserver(token);
        return false;
    }
    if (source)
        TRMainViewController::setLocationSourceFactory([source] { return source; });
    const platform::Size size = takeDeviceKindFromEnvironment();
    {
        auto delegate =
            TRAppDelegate::launchApplication(platform::Application::shared(), {}, size, 1);
        auto window = delegate->window();
        platform::host::showWindow(window, "Tervio", size);
        // Files first, then links, as a later start's are opened.
        platform::host::openFiles(
            options.openPaths, options.sourceApplication,
            [links = options.openLinks,
             source = options.sourceApplication](const platform::host::OpenedFiles& opened) {
                platform::host::openLinks(links, source);
                TROpenURLAlertFilesNotReceived(opened.copyFailures);
                TRHandOverAnswer answer = answerOfOpenedFiles(opened.copyFailures, opened.refused);
                if (!answer.handed)
                    printFailure(answer.message);
            });
        TRTreeDumpFile dump(options.dumpTreePath, [window] { return mainWindowDumpText(*window); });
        dump.start();
        platform::host::run();
        // Closed by the person or stopped: whatever comes now is not taken.
        TRHandOverStopTaking();
        dump.finish();
        platform::Application::shared().setDelegate(nullptr);
    }
    center.removeObserver(token);
    return true;
}

// "--map": the map window, titled apart from the main one; Ctrl-C or the
// window's closing ends it.
bool showMapWindow(const std::shared_ptr<platform::Window>& window) {
    if (!platform::host::openDisplay())
        return false;
    platform::host::installServices();
    platform::host::showWindow(window, "Tervio - Map", window->size());
    TRTakeStopSignals(stopMainOnSignal);
    platform::host::run();
    return true;
}
#endif

} // namespace

int main(int argc, char** argv) {
    // Blocked already before the libraries were loaded; again here for a
    // reader of this function.
    TRBlockStopSignals();
    // A browser that closes its connection mid-answer must not end the
    // program.
    std::signal(SIGPIPE, SIG_IGN);

    if (argc > 1 && std::string(argv[1]) == "--record")
        return TRRecordCommandMain(std::vector<std::string>(argv + 2, argv + argc));
    if (argc > 1 && std::string(argv[1]) == "--map") {
        TRMapWindowShowBlock show;
#if TERVIO_HAVE_GTK_HOST
        show = showMapWindow;
#endif
        return TRMapWindowCommandMain(std::vector<std::string>(argv + 2, argv + argc), show);
    }

    TRHeadlessOptions options;
    std::string message;
    if (!TRHeadlessParseArguments(std::vector<std::string>(argv + 1, argv + argc), &options,
                                  &message)) {
        printFailure(message);
        std::fputs(TRHeadlessUsage().c_str(), stderr);
        return 2;
    }
    if (options.showHelp) {
        std::fputs(TRHeadlessUsage().c_str(), stdout);
        return 0;
    }

    // Taken before anything in the home is touched, and held to the end:
    // never two programs on one store.
    TRHomeLock homeLock;
    switch (homeLock.lock(&message)) {
    case TRHomeLock::Result::Failed:
        printFailure(message);
        return 1;
    case TRHomeLock::Result::HeldByAnother:
        return handOverToHolderOfHome(options);
    case TRHomeLock::Result::Held:
        break;
    }

    if (!TRHeadlessService::prepareHome(&message)) {
        printFailure(message);
        return 1;
    }
    KSLog("Tervio %@ started", platform::Bundle::main()->shortVersionString());
#if TERVIO_HAVE_GTK_HOST
    // Half copies a program killed while it took a file in left behind.
    platform::host::removeLeftoverInboxCopies();
#endif

    TRAppDelegate::initialize();
    TRHeadlessService service;
    TRTakeStopSignals(stopMainOnSignal);
    bool windowShown = false;
    std::string why = options.headless ? "Running without a window (--headless)"
                                       : "Built without GTK: running without a window";
    TRHandOverHandler handOver = refuseHandOverWithoutWindow();
#if TERVIO_HAVE_GTK_HOST
    bool withWindow = !options.headless && platform::host::openDisplay();
    if (withWindow)
        handOver = openInWindow();
#endif
    if (!TRHandOverStartListening(handOver, &message))
        printFailure(message + "; later starts cannot hand files and links to this program");
#if TERVIO_HAVE_GTK_HOST
    if (withWindow) {
        // The bus is only for the desktop's notifications here: the window's
        // first frame does not wait for it.
        platform::host::registerOnSessionBusSoon(platform::Bundle::main()->bundleIdentifier());
        windowShown = true;
        if (!runWindow(options, service)) {
            service.stop(kStopWaitSeconds);
            return 1;
        }
    } else if (!options.headless) {
        why = "No display: running without a window";
    }
#endif
    if (!windowShown) {
        if (!service.openStore([](const std::string& line) { printLine(stdout, line); },
                               &message)) {
            printFailure(message);
            return 1;
        }
        if (!service.startShares(options, geteuid() == 0, &message)) {
            printFailure(message);
            service.stop(kStopWaitSeconds);
            return 1;
        }
        printShareURLs(service);
        printLine(stdout, why);
        KSLog("Running without a window");
        if (!options.openPaths.empty() || !options.openLinks.empty())
            printFailure("files and links to open are ignored without a window");
        if (options.location)
            printFailure("a position source is for the window; it is ignored without one");
        platform::RunLoop::runMain();
    }

    TRHandOverStopTaking();
    printLine(stdout, "Stopping");
    if (!service.stop(kStopWaitSeconds)) {
        printFailure(KSFormat("a job was still running after %.0f s and is left unfinished",
                              kStopWaitSeconds));
        // The job's thread still holds the store: no exit handlers run. Its
        // open transaction is rolled back when the store is next opened.
        std::fflush(nullptr);
        std::_Exit(1);
    }
    TRHandOverAwaitAnswers(kHandOverAnswerWaitSeconds);
    KSLog("Tervio stopped");
    return 0;
}
