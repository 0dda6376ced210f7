/*
 * Starts the application and answers what the system tells it afterwards. launchApplication makes
 * the delegate, installs it and runs the launch step, which binds screens to the parts they
 * borrow, builds the window and its navigation stack, and ends by subscribing to the application's
 * notifications. From then on activations lead to usage reports and version checks, opened
 * addresses and files go to the main controller, and letter keys reach it through a filter.
 * initialize() clears leftover temporary folders, so it belongs before anything that writes to
 * them.
 */
#include "app/shell/TRAppDelegate.h"

#include <atomic>

#include "app/main/TRMainViewController.h"
#include "app/shell/TRBrowserScreenBindings.h"
#include "app/shell/TRDetailScreenBindings.h"
#include "app/shell/TRNavigationViewController.h"
#include "app/shell/TROptionsBindings.h"
#include "app/shell/TRPropertyActionsBindings.h"
#include "app/shell/TRSettingsScreenBindings.h"
#include "app/shell/TRStyleEditingBindings.h"
#include "documents/picker/TRDocumentPickerDetailSource.h"
#include "documents/picker/TRDocumentPickerIconSource.h"
#include "documents/picker/TRDocumentPickerMediaSource.h"
#include "foundation/files/KSFileUtilities.h"
#include "foundation/files/KSTemporaryFiles.h"
#include "foundation/image/KSMediaUtility.h"
#include "foundation/log/KSFileLog.h"
#include "foundation/runtime/KSScreenAlwaysOnManager.h"
#include "foundation/text/KSStringSearch.h"
#include "location/directions/TRSearchFieldConditions.h"
#include "map/platform/MapView.h"
#include "media/picking/TRMediaPickingMarkUpSource.h"
#include "media/present/TRMediaPresentViewController.h"
#include "media/view/TRAddPointMediaViews.h"
#include "model/image/TRCacheManager.h"
#include "model/label/TRTextLabelExpressionManager.h"
#include "platform/Bundle.h"
#include "platform/Clock.h"
#include "platform/Dispatch.h"
#include "platform/Format.h"
#include "platform/NotificationCenter.h"
#include "store/settings/TRAppInfo.h"
#include "store/settings/TRSettingsDAO.h"
#include "uikit/alert/KSPopAlertController.h"
#include "uikit/scheme/TRUIResourceManager.h"
#include "webshare/file/TRFileWebShareHTTPServer.h"
#include "webshare/server/TRWebShareHTTPServer.h"

namespace {

std::string shellLocalizedString(const std::string& key) {
    return platform::Bundle::main()->localizedStringForKeyValueTable(key, "", "");
}

// One clock for the whole process, empty unless a test sets it. It is not freed, so it can be used
// however late the process asks.
std::function<double()>& shellReportClock() {
    static auto* clock = new std::function<double()>();
    return *clock;
}

double shellNow() {
    // An empty function means the wall clock. Only the usage report's interval uses this time; the
    // key pause has a clock of its own.
    const auto& clock = shellReportClock();
    return clock ? clock() : platform::wallSeconds();
}

// Shorter than this after an accepted key command, a command is dropped.
constexpr double kShellKeyCommandPause = 1;

// Built on the first call and then kept, so the reference handed out stays good. The letters carry
// no modifier, which is why keyCommands() must hold them back while text is typed.
const std::vector<platform::KeyCommand>& shellLetterCommands() {
    static const auto* commands = [] {
        auto* list = new std::vector<platform::KeyCommand>;
        for (const char* letter : {"T", "U", "F", "I", "W", "S"})
            list->push_back(platform::KeyCommand::keyCommandWithInputModifierFlagsAction(
                letter, platform::KeyModifierNone, "handleKeyCommand:"));
        return list;
    }();
    return *commands;
}

// Depth first, subviews in order: the first responder ends the search; the
// map is not searched into and ends the search of its level.
enum class ShellSearch { NotFound, Found, Stop };

ShellSearch shellFindFirstResponder(const platform::View& view, platform::Responder** found) {
    for (const auto& subview : view.subviews()) {
        // Asked before the map test, so a map that is itself the first responder is still found.
        if (subview->isFirstResponder()) {
            *found = subview.get();
            return ShellSearch::Found;
        }
        // Later siblings are skipped too: with a map followed by a bar, a field inside the bar is
        // not found from this level.
        if (dynamic_cast<const platform::MapView*>(subview.get()))
            return ShellSearch::Stop;
        // Only Found is passed up. A Stop from below ends that lower level alone, and the search
        // goes on with the next sibling here.
        ShellSearch inner = shellFindFirstResponder(*subview, found);
        if (inner == ShellSearch::Found)
            return inner;
    }
    return ShellSearch::NotFound;
}

} // namespace

// ---- Process preparation ----

const std::vector<std::string>& TRAppDelegate::temporarySubDirectoriesRemovedAtStart() {
    static const auto* names = new std::vector<std::string>{
        "com.kesora.activity",       "com.kesora.activity.file",
        "com.kesora.download",       "com.kesora.media",
        "com.kesora.tervio.import",  "com.kesora.tervio.export",
        "com.kesora.tervio.restore", "com.kesora.tervio.backup",
        "com.kesora.tervio.unzip",   "com.kesora.tervio.camera",
        "com.kesora.tervio.mail",    "com.kesora.tervio.notehtmlpreview",
        "com.kesora.peer.receive"};
    return *names;
}

// Deletes what an earlier run may have left: the listed subfolders and the temporary folders of
// both share servers. Running it later would take files away from work in progress.
void TRAppDelegate::initialize() {
    // A folder that cannot go is logged by the file functions; start-up
    // goes on.
    for (const std::string& name : temporarySubDirectoriesRemovedAtStart())
        KSFileRemoveTemporarySubDiretory(name, nullptr);
    KSFileRemoveIfExistAtPath(TRFileWebShareHTTPServer::temporaryFileDirectory());
    KSFileRemoveIfExistAtPath(TRWebShareHTTPServer::temporaryFileDirectory());
    TRTextLabelExpressionManager::sharedManager();
}

// Null when no delegate is installed or when the installed one is of another class, so callers
// have to check.
std::shared_ptr<TRAppDelegate> TRAppDelegate::sharedDelegate() {
    return std::dynamic_pointer_cast<TRAppDelegate>(platform::Application::shared().delegate());
}

std::shared_ptr<TRAppDelegate> TRAppDelegate::launchApplication(platform::Application& application,
                                                                const platform::Dictionary& options,
                                                                platform::Size screenSize,
                                                                double screenScale) {
    auto delegate = std::make_shared<TRAppDelegate>();
    // Installed before the launch step runs, so that sharedDelegate() already answers this object
    // to code called from there.
    application.setDelegate(delegate);
    delegate->applicationDidFinishLaunchingWithOptions(application, options, screenSize,
                                                       screenScale);
    // The process starts active, so no change of state announces it: the
    // first activation follows the launch, as on the phone.
    platform::Application* app = &application;
    // Queued rather than posted at once, so it arrives after the launch has returned to the main
    // loop. The state is checked when the block runs: an application that has become inactive by
    // then gets no notice. The block holds a plain pointer, so the application must outlive it.
    platform::DispatchQueue::main()->async([app] {
        if (app->applicationState() == platform::ApplicationState::Active)
            platform::NotificationCenter::defaultCenter().post(
                platform::Application::didBecomeActiveNotification, app);
    });
    return delegate;
}

TRAppDelegate::TRAppDelegate() = default;

TRAppDelegate::~TRAppDelegate() {
    // Observers are registered with this object as their owner, and that same pointer removes them
    // all here.
    platform::NotificationCenter::defaultCenter().removeObserversOfOwner(this);
}

// Replaces the clock for every delegate in the process; passing an empty function brings the wall
// clock back.
void TRAppDelegate::setClockForTesting(std::function<double()> clock) {
    shellReportClock() = std::move(clock);
}

// ---- Launch ----

bool TRAppDelegate::applicationDidFinishLaunchingWithOptions(platform::Application& application,
                                                             const platform::Dictionary& options,
                                                             platform::Size screenSize,
                                                             double screenScale) {
    (void)options;
    // The logs come first, so that the steps below can already write to them.
    KSSetupApplicationEventLog(std::string(kEventLogName));
    KSSetupApplicationErrorLog(std::string(kErrorLogName));
    KSMediaRemoveTemporaryFiles();
    TRUIResourceManager::currentScheme().setSchemeID(kUISchemeID);
    // Screens that pick media open the document picker for files.
    TRDocumentPickerBindMediaPicking();
    // The markup editor takes fill images from the album and from files.
    TRMediaPickingBindMarkUpEditor();
    // The icon screens take pictures from the album and from files.
    TRDocumentPickerBindIconScreens();
    TRDocumentPickerBindDetailScreen();
    // The detail screen reaches the media views, the step cell and this
    // screen through makers.
    TRDetailScreenBindAppParts();
    // The detail screen's title icon opens the item's icon chooser.
    TRStyleEditingBindAppParts();
    // Property value actions reach preview, sharing, picking and the media
    // browser; note pages' property links run through them.
    TRPropertyActionsBindAppParts();
    // The add-point screen shows its photo through the media views.
    TRAddPointBindMediaViews();
    // Files are imported through the import option screen.
    TROptionsBindAppParts();
    // The settings screen runs the version check and sizes the info panels.
    TRSettingsScreenBindAppParts();
    // The item browser opens the style, import and other screens above it.
    TRBrowserScreenBindAppParts();
    // Browsing an album opens the presentation screen.
    TRMediaPresentViewController::bindAsPickingPresentationScreen();
    // Search fields hand their item or text to the directions back ends.
    TRGeoQueryBindSearchTextFieldConditions();

    // The window is made after the bindings above, so the first screens find their makers in
    // place.
    window_ = platform::Window::makeWindow(screenSize, screenScale);
    mainViewController_ = TRMainViewController::initWithDefaultNib();
    // The main controller is the root of the stack and is also kept in a member, as addresses,
    // files and keys are handed to it directly.
    topViewController_ = std::make_shared<TRNavigationViewController>(mainViewController_);
    topViewController_->setNavigationBarHidden(true);
    mainViewController_->setTitle(shellLocalizedString("Map"));
    window_->setRootViewController(topViewController_);
    window_->makeKeyAndVisible();
    // The status bar shows; the shown screen decides its style.
    topViewController_->setNeedsStatusBarAppearanceUpdate();

    // The launch is counted here, before the queued first activation, so the usage report sent
    // then includes this launch: a stored 4 is reported as 5.
    TRSettingsDAO& settings = TRSettingsDAO::sharedDAO();
    if (settings.screenAlwaysOn())
        KSScreenAlwaysOnManager::enableForReason(kScreenAlwaysOnReason);
    // There is no iCloud container here: nothing to prepare for it.
    settings.setAppLaunchTimes(settings.appLaunchTimes() + 1);
    platform::UserNotificationCenter::current().setDelegate(
        std::dynamic_pointer_cast<TRAppDelegate>(sharedResponder()));
    // Last, so that the window, the screens and the settings are ready before a notification can
    // reach a handler.
    observeApplication(application);
    return true;
}

void TRAppDelegate::observeApplication(platform::Application& application) {
    auto& center = platform::NotificationCenter::defaultCenter();
    // Drops earlier registrations of this delegate, so a second call does not make each handler
    // run twice.
    center.removeObserversOfOwner(this);
    // The notification centre holds the blocks, and a strong pointer in them would keep the
    // delegate alive for as long as they are registered.
    std::weak_ptr<platform::Responder> weakSelf = sharedResponder();
    using Handler = void (TRAppDelegate::*)(platform::Application&);
    // Each notification is paired with the method that answers it; a new one needs only a row
    // here, provided its method takes the application.
    const std::pair<const char*, Handler> events[] = {
        {platform::Application::willResignActiveNotification,
         &TRAppDelegate::applicationWillResignActive},
        {platform::Application::didEnterBackgroundNotification,
         &TRAppDelegate::applicationDidEnterBackground},
        {platform::Application::willEnterForegroundNotification,
         &TRAppDelegate::applicationWillEnterForeground},
        {platform::Application::didBecomeActiveNotification,
         &TRAppDelegate::applicationDidBecomeActive},
        {platform::Application::willTerminateNotification,
         &TRAppDelegate::applicationWillTerminate},
        {platform::Application::didReceiveMemoryWarningNotification,
         &TRAppDelegate::applicationDidReceiveMemoryWarning},
    };
    // Serves twice: as the sender to listen to, so that other senders' posts are ignored, and as
    // the argument for the handlers. It is not owned, so the application must live as long as the
    // registrations.
    platform::Application* app = &application;
    for (const auto& event : events)
        center.addObserver(
            event.first, app,
            [weakSelf, app, handler = event.second](const platform::Notification&) {
                // The lock keeps the delegate alive while its handler runs; if it is already gone,
                // the notification is dropped.
                if (auto self = std::dynamic_pointer_cast<TRAppDelegate>(weakSelf.lock()))
                    (self.get()->*handler)(*app);
            },
            this);
}

// ---- Activity ----

void TRAppDelegate::applicationWillResignActive(platform::Application& application) {
    (void)application;
    // Settings are written on leaving the active state as well as at termination, because a
    // process that is killed gets no notice of its end.
    TRSettingsDAO::sharedDAO().synchronize();
}

void TRAppDelegate::applicationWillTerminate(platform::Application& application) {
    (void)application;
    TRSettingsDAO::sharedDAO().synchronize();
}

void TRAppDelegate::applicationDidReceiveMemoryWarning(platform::Application& application) {
    (void)application;
    TRCacheManager::cleanUpAllCaches();
}

void TRAppDelegate::applicationDidBecomeActive(platform::Application& application) {
    (void)application;
    double now = shellNow();
    // The first activation passes, since no time is stored yet. Returning early skips the version
    // check as well as the report; an activation exactly one interval later passes.
    if (lastUsageReportTime_ && now - *lastUsageReportTime_ < kUsageReportInterval)
        return;
    // Stored before the report is sent, so the next attempt waits a full interval whatever becomes
    // of this one.
    lastUsageReportTime_ = now;
    TRSettingsDAO& settings = TRSettingsDAO::sharedDAO();
    TRMakerServices::sendUsageReport(settings.appLaunchTimes());
    // Respects the "never" choice from the update alert. This automatic check offers that choice
    // again and says nothing when the version is current.
    if (!settings.disableAskForUpdate())
        checkForLatestVersonWhileAllowedDisableAlertIfLatest(true, false);
}

bool TRAppDelegate::applicationOpenURLOptions(platform::Application& application,
                                              const std::string& url,
                                              const platform::Dictionary& options) {
    std::optional<std::string> sourceApplication;
    auto found = options.find(platform::Application::openURLOptionsSourceApplicationKey);
    // A missing key or a value that is not a string leaves the source empty; the address is opened
    // all the same.
    if (found != options.end() && found->second.isString())
        sourceApplication = found->second.stringValue();
    return applicationOpenURLSourceApplicationAnnotation(application, url, sourceApplication);
}

bool TRAppDelegate::applicationOpenURLSourceApplicationAnnotation(
    platform::Application& application, const std::string& url,
    const std::optional<std::string>& sourceApplication) {
    (void)application;
    // Answers false while there is no main controller, that is, before the launch step has made
    // it.
    return mainViewController_ &&
           mainViewController_->openURLFromOutsideSourceApplication(url, sourceApplication);
}

bool TRAppDelegate::tryToImportUnknownFileAtPathWithBasicVC(
    const std::string& path, const std::shared_ptr<TRBasicViewController>& screen) {
    // The same guard as for addresses: without a main controller the file counts as not imported.
    return mainViewController_ &&
           mainViewController_->tryToImportUnknownFileAtPathWithBasicVC(path, screen);
}

// ---- Latest version ----

void TRAppDelegate::checkForLatestVersonWhileAllowedDisableAlertIfLatest(bool allowedDisable,
                                                                         bool alertIfLatest) {
    // The answer may come after the delegate is gone, so the query holds it only weakly.
    std::weak_ptr<platform::Responder> weakSelf = sharedResponder();
    TRMakerServices::startLatestVersionQuery(
        [weakSelf, allowedDisable, alertIfLatest](const std::optional<TRLatestVersionInfo>& info) {
            // A query without a result ends silently, even when alertIfLatest is set.
            if (!info)
                return;
            // Alerts belong to the main queue, wherever the answer arrives. The info is copied
            // into the block because the reference is good only during this call.
            platform::DispatchQueue::main()->async(
                [weakSelf, allowedDisable, alertIfLatest, info = *info] {
                    if (auto self = std::dynamic_pointer_cast<TRAppDelegate>(weakSelf.lock()))
                        self->handleLatestVersionInfo(info, allowedDisable, alertIfLatest);
                });
        });
}

void TRAppDelegate::handleLatestVersionInfo(const TRLatestVersionInfo& info, bool allowedDisable,
                                            bool alertIfLatest) {
    // An unknown version of the application becomes an empty text, which the check further down
    // uses to hold back the message that would quote it.
    std::string current = TRAppInfo::appVersionString().value_or("");
    // -1: the service's version ranks higher.
    if (KSString::compareVersion(info.version, current) == -1) {
        showUpdateAlert(info, allowedDisable);
        // Ends here so that the "no update needed" message cannot follow the update alert.
        return;
    }
    // Reached when the installed version equals the service's or ranks above it.
    if (alertIfLatest && !current.empty())
        KSPopAlertController::showAlertWithMessageInViewController(
            KSFormat(shellLocalizedString("App_LatestVersion_NoNeed_Fmt"), current), alertScreen());
}

void TRAppDelegate::showUpdateAlert(const TRLatestVersionInfo& info, bool allowedDisable) {
    // With allowedDisable the alert has two actions, "never" and "update now", besides its cancel
    // button; without it only "update now". Cancelling stores nothing, so a later check may ask
    // again.
    KSPopAlertActions actions;
    if (allowedDisable)
        actions.push_back(KSPopAlertAction::actionWithTitleHandler(
            shellLocalizedString("App_LatestVersion_Never"),
            [] { TRSettingsDAO::sharedDAO().setDisableAskForUpdate(true); }));
    // The block captures nothing, so the alert can outlive the delegate.
    actions.push_back(KSPopAlertAction::actionWithTitleHandler(
        shellLocalizedString("App_LatestVersion_UpdateNow"), [] { openAppStorePage(); }));
    KSPopAlertController::
        showAlertWithTitleMessageCancelButtonTitleOnClickedCancelButtonOtherButtonActionsCompletionInViewController(
            shellLocalizedString("App_LatestVersion_TT"),
            KSFormat(shellLocalizedString("App_LatestVersion_MSG"), info.version, info.brief),
            shellLocalizedString("App_LatestVersion_No"), nullptr, actions, nullptr, alertScreen());
}

// The store application's page first, the web page when that does not open.
void TRAppDelegate::openAppStorePage() {
    // Read beforehand and copied into the block, because the answer about the first page may come
    // after this function has returned.
    std::string webPage =
        TRMakerServices::addressForInfoKey(TRMakerServices::kStoreWebPageURLInfoKey);
    platform::Application::shared().openURL(
        TRMakerServices::addressForInfoKey(TRMakerServices::kStoreAppPageURLInfoKey),
        [webPage](bool opened) {
            if (!opened)
                platform::Application::shared().openURL(webPage);
        });
}

// The navigation controller when there is one, otherwise the key window's root, or null when
// neither exists. The pointer is borrowed: callers must not delete it or keep it.
platform::ViewController* TRAppDelegate::alertScreen() const {
    if (topViewController_)
        return topViewController_.get();
    auto window = platform::Window::keyWindow();
    return window ? window->rootViewController().get() : nullptr;
}

// ---- Notifications ----

void TRAppDelegate::userNotificationCenterDidReceiveNotificationResponseWithCompletionHandler(
    platform::UserNotificationCenter& center, const platform::NotificationResponse& response,
    std::function<void()> completion) {
    // A repeating request stays pending after it has been delivered, so it is removed by its
    // identifier once the user has answered it.
    center.removePendingNotificationRequestsWithIdentifiers({response.request.identifier});
    // An arrival reminder (tag "remind") would vibrate the phone; a desktop
    // has nothing to vibrate.
    if (completion)
        completion();
}

// ---- Keyboard ---------------------------------------------------------------------

std::vector<platform::KeyCommand> TRAppDelegate::keyCommands() const {
    // An empty list lets plain letters through as text: with a field active, "T" must be typed and
    // not taken as a command. The two cheaper checks come first, before the search through the
    // views.
    if (!TRSettingsDAO::sharedDAO().enableExternalKeyboardControl() || !mainViewController_ ||
        !mainViewController_->supportExternalKeyboardShortcut() || isInputingToATextField())
        return {};
    return shellLetterCommands();
}

bool TRAppDelegate::performKeyCommand(const platform::KeyCommand& command) {
    handleKeyCommand(&command);
    // Answers true even when handleKeyCommand() drops the command, so the key counts as handled
    // and goes no further.
    return true;
}

bool TRAppDelegate::isInputingToATextField() const {
    if (!window_)
        return false;
    platform::Responder* first = window_->firstResponder();
    // With no first responder, or with this object or the application in that role, no view can be
    // taking text, and the search is spared.
    if (!first || first == this || first == &platform::Application::shared())
        return false;
    platform::Responder* found = nullptr;
    // The result is left aside because found tells enough: it stays null when the first responder
    // is not a view of this window or lies within the map, and the answer is then false.
    shellFindFirstResponder(*window_, &found);
    return found && found->isTextInput();
}

void TRAppDelegate::handleKeyCommand(const platform::KeyCommand* command) {
    // Asked again although keyCommands() has checked it, because a command can also arrive
    // straight through performKeyCommand().
    if (!TRSettingsDAO::sharedDAO().enableExternalKeyboardControl())
        return;
    // An interval: a wall clock set back would shut the keys out until it
    // caught up again.
    const double now = platform::monotonicSeconds();
    // A gap of exactly one second is still too short: after a command accepted at 10.0, one at
    // 11.0 is dropped and one at 11.2 passes. Dropped commands do not lengthen the pause, since
    // the time is stored only below.
    if (now - lastKeyCommandTime_ <= kShellKeyCommandPause)
        return;
    // Stored before the main controller is asked, so a command that it does not support at the
    // moment starts the pause as well.
    lastKeyCommandTime_ = now;
    if (command && mainViewController_ && mainViewController_->supportExternalKeyboardShortcut())
        mainViewController_->handleExternalKeyboardShortcutWithCommand(*command);
}
