#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/shell/TRMakerServices.h"
#include "platform/UserNotificationCenter.h"
#include "platform/Value.h"
#include "ui/Application.h"
#include "ui/Responder.h"
#include "ui/Window.h"

class TRBasicViewController;
class TRMainViewController;
class TRNavigationViewController;

// The application's delegate: prepares the process, builds the one window
// with the main map screen at the root of a navigation, and answers the
// application's life-cycle events (it observes the application's
// notifications from launch on): becoming active sends the usage report and
// runs the latest-version check at most once a day; resigning and
// terminating write the settings; a memory warning empties the shared
// caches. It is the delegate of the user-notification centre too. Lives as
// long as the process; main thread only; made with std::make_shared.
class TRAppDelegate : public platform::Responder,
                      public platform::ApplicationDelegate,
                      public platform::UserNotificationCenterDelegate {
public:
    static constexpr double kUsageReportInterval = 86400;
    static constexpr int64_t kScreenAlwaysOnReason = -100;
    static constexpr int64_t kUISchemeID = 1;
    static constexpr const char* kEventLogName = "log/common.log";
    static constexpr const char* kErrorLogName = "log/errors.log";
    // Arrival reminders carry this "tag" in their user info.
    static constexpr const char* kRemindNotificationTag = "remind";

    // Process preparation, once before launching (with or without a
    // window): the scratch folders of an earlier run go, and the label
    // expression manager is made.
    static void initialize();
    // The sub-folders of the temporary folder it removes, in order.
    static const std::vector<std::string>& temporarySubDirectoriesRemovedAtStart();

    // The application's delegate, when it is one of these.
    static std::shared_ptr<TRAppDelegate> sharedDelegate();
    // Makes the delegate, hands it to the application and launches it; the
    // first activation (the delegate's and the application's notification)
    // follows from the main queue.
    static std::shared_ptr<TRAppDelegate> launchApplication(platform::Application& application,
                                                            const platform::Dictionary& options,
                                                            platform::Size screenSize,
                                                            double screenScale);

    TRAppDelegate();
    ~TRAppDelegate() override;

    // Logs, UI scheme, the window of the screen's size holding the
    // navigation over the main screen, and the launch bookkeeping. Answers
    // YES.
    bool applicationDidFinishLaunchingWithOptions(platform::Application& application,
                                                  const platform::Dictionary& options,
                                                  platform::Size screenSize, double screenScale);
    void applicationWillResignActive(platform::Application& application);
    void applicationDidEnterBackground(platform::Application& application) { (void)application; }
    void applicationWillEnterForeground(platform::Application& application) { (void)application; }
    void applicationDidBecomeActive(platform::Application& application);
    void applicationWillTerminate(platform::Application& application);
    void applicationDidReceiveMemoryWarning(platform::Application& application);
    bool applicationOpenURLOptions(platform::Application& application, const std::string& url,
                                   const platform::Dictionary& options) override;
    // Files and "trps" links from other programs, decided by the main
    // screen (the annotation is not used, so not taken).
    bool applicationOpenURLSourceApplicationAnnotation(
        platform::Application& application, const std::string& url,
        const std::optional<std::string>& sourceApplication);
    bool
    tryToImportUnknownFileAtPathWithBasicVC(const std::string& path,
                                            const std::shared_ptr<TRBasicViewController>& screen);

    // The latest-version check: whether the user may turn it off from the
    // alert, and whether an up-to-date program says so (the settings
    // screen's check). Without a service address nothing happens.
    void checkForLatestVersonWhileAllowedDisableAlertIfLatest(bool allowedDisable,
                                                              bool alertIfLatest);

    // A usable answer of the service, on the main queue: the update alert
    // when the service's version is higher, else the up-to-date message
    // when asked for.
    void handleLatestVersionInfo(const TRLatestVersionInfo& info, bool allowedDisable,
                                 bool alertIfLatest);

    void userNotificationCenterDidReceiveNotificationResponseWithCompletionHandler(
        platform::UserNotificationCenter& center, const platform::NotificationResponse& response,
        std::function<void()> completion) override;

    // ---- Keyboard ----
    // The six letter commands while the setting is on, the main screen can
    // take them and no text input has the focus; none otherwise.
    std::vector<platform::KeyCommand> keyCommands() const override;
    bool performKeyCommand(const platform::KeyCommand& command) override;
    // Whether the window's first responder takes text; the search does not
    // go into the map.
    bool isInputingToATextField() const;
    // A command at most once a second; the sender is the command, if any.
    void handleKeyCommand(const platform::KeyCommand* command);
    // Monotonic seconds of the last accepted command; 0 before the first.
    double lastKeyCommandTime() const { return lastKeyCommandTime_; }

    const std::shared_ptr<platform::Window>& window() const { return window_; }
    const std::shared_ptr<TRNavigationViewController>& topViewController() const {
        return topViewController_;
    }
    const std::shared_ptr<TRMainViewController>& mainViewController() const {
        return mainViewController_;
    }
    // Seconds since 1970 of this run's last usage report; nil before the
    // first.
    std::optional<double> lastUsageReportTime() const { return lastUsageReportTime_; }

    // The clock of the once-a-day report (seconds since 1970); empty: the
    // wall clock. The pause between key commands runs on the monotonic
    // clock.
    static void setClockForTesting(std::function<double()> clock);

private:
    void observeApplication(platform::Application& application);
    void showUpdateAlert(const TRLatestVersionInfo& info, bool allowedDisable);
    static void openAppStorePage();
    platform::ViewController* alertScreen() const;

    std::shared_ptr<platform::Window> window_;
    std::shared_ptr<TRNavigationViewController> topViewController_;
    std::shared_ptr<TRMainViewController> mainViewController_;
    std::optional<double> lastUsageReportTime_;
    double lastKeyCommandTime_ = 0;
};
