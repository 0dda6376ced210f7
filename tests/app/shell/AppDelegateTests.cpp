/*
 * Drives an unlaunched application delegate by hand and checks what it sends, shows, opens and
 * cleans up. In the network tests an activation makes the delegate send its requests,
 * ShellServices answers and counts them, and the answer comes back through the main queue as an
 * alert, so these tests wait on a condition before they compare. Time comes from the fixture's
 * clock, which moves when a test changes it. Other tests hand an answer straight to the delegate
 * and skip the network. Settings, language, clock, URL opener and notification center are shared
 * by the whole process, so whatever a test sets there has to be put back.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "ShellTestSupport.h"
#include "app/shell/TRAppDelegate.h"
#include "foundation/files/KSTemporaryFiles.h"
#include "foundation/runtime/KSDevice.h"
#include "platform/Device.h"
#include "platform/Dispatch.h"
#include "platform/Paths.h"
#include "store/settings/TRSettingsDAO.h"
#include "uikit/alert/KSPopAlertView.h"
#include "uikit/screen/TRScreenTestSupport.h"
#include "webshare/server/TRWebShareServer.h"

namespace {

// Start of test time in seconds. Offsets are added to it, so "a day later" does not depend on the
// real date.
constexpr double kShellT0 = 1.8e9;

// Expected texts are looked up in the bundle's string table, so rewording a string there does not
// break these tests.
std::string shellText(const std::string& key) {
    return platform::Bundle::main()->localizedStringForKeyValueTable(key, "", "");
}

// A headless phone window with a plain root screen; the delegate is made
// but not launched, so its services are checked without the main screen.
class AppDelegateTest : public TRScreenTest {
protected:
    // The settings, language and clock are set before the delegate is made, so it starts from
    // known values. The clock reads the fixture's member through this, so changing that member
    // moves time for the delegate at once.
    void SetUp() override {
        TRScreenTest::SetUp();
        TRSettingsDAO::resetSharedDAOForTesting();
        platform::setPreferredLanguages(std::vector<std::string>{"en"});
        TRAppDelegate::setClockForTesting([this] { return now; });
        makeWindow(platform::Size{390, 844});
        delegate = std::make_shared<TRAppDelegate>();
    }
    // The delegate goes first, while its clock still works. The clock must then be replaced,
    // because it holds a pointer to this fixture, which is destroyed after the test.
    void TearDown() override {
        delegate.reset();
        TRAppDelegate::setClockForTesting({});
        platform::setPreferredLanguages(std::nullopt);
        platform::Application::shared().setURLOpener({});
        TRScreenTest::TearDown();
    }
    // Calls the delegate directly, so it need not be installed in the application and no change of
    // application state is involved.
    void activate() { delegate->applicationDidBecomeActive(platform::Application::shared()); }
    // Bounded waits for what the loopback server and the main queue get.
    static bool waitFor(const std::function<bool()>& done) {
        // Runs the main loop while waiting, so queued answers can arrive. The result has to be
        // checked: a condition that never comes true ends the wait as false.
        return platform::RunLoop::runMainUntil(done, 20);
    }
    // Titles in the order of the alert's actions, or an empty list when no alert is shown.
    std::vector<std::string> alertButtonTitles() {
        std::vector<std::string> titles;
        if (auto alert = shownAlert())
            for (const auto& action : alert->actions())
                titles.push_back(action->title());
        return titles;
    }
    // Taps through the window at the button's middle, as a finger would. A failed assertion here
    // leaves just this helper, and the calling test goes on to its next line.
    void tapAlertButton(const std::string& title) {
        auto alert = shownAlert();
        ASSERT_TRUE(alert);
        // The cast is unchecked, so the alert's view has to be a KSPopAlertView. The assertion
        // after it covers a view that is not loaded yet.
        auto* view = static_cast<KSPopAlertView*>(alert->viewIfLoaded().get());
        ASSERT_TRUE(view);
        const auto& actions = alert->actions();
        // Actions and buttons are paired by index, so the view must keep its buttons in the order
        // of the actions.
        for (size_t i = 0; i < actions.size(); ++i)
            if (actions[i]->title() == title) {
                driver->tap(middle(inWindow(*view->buttons().at(i))));
                driver->advance(1);
                return;
            }
        // Reached when no title matched, since a match returns from inside the loop.
        FAIL() << "no button " << title;
    }
    void closeAlerts() {
        KSPopAlertController::dismissAllAlertControllersAnimated(false);
        driver->settle();
    }

    double now = kShellT0;
    std::shared_ptr<TRAppDelegate> delegate;
};

// The usage report and the check go out at most once in 86400 s: each row
// is a run of activations at these offsets and the reports (= checks) that
// must have been sent after each.
TEST_F(AppDelegateTest, ReportAndCheckOnceADay) {
    ShellBundle bundle("2.9");
    struct Case {
        std::vector<double> offsets;
        std::vector<size_t> sent;
    };
    // First row: 86399 is one second short of a day, so the count stays 1, and 86400 makes it 2.
    // Second row: the report at 86400 restarts the interval, so 172799 is again one second short
    // and 172800 brings the third.
    const Case cases[] = {
        {{0, 86399, 86400}, {1, 1, 2}},
        {{0, 86400, 86400 + 86399, 2 * 86400}, {1, 2, 2, 3}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.offsets.size());
        ShellServices services(R"({"status": "OK", "version": "2.9"})");
        // Each row starts over at offset 0, so it needs a delegate that has not reported yet and a
        // server whose counts are zero.
        delegate = std::make_shared<TRAppDelegate>();
        double lastReport = 0;
        for (size_t i = 0; i < c.offsets.size(); ++i) {
            now = kShellT0 + c.offsets[i];
            activate();
            size_t expected = c.sent[i];
            // A rise in the expected count means this activation reports and must record the
            // present time. Otherwise the time of the earlier report has to stand.
            if (i == 0 || expected > c.sent[i - 1])
                lastReport = now;
            EXPECT_EQ(delegate->lastUsageReportTime(), lastReport) << "activation " << i;
            // Waiting for "at least" lets a surplus request end the wait too. The exact
            // comparisons below then show it as a wrong count.
            EXPECT_TRUE(waitFor([&] {
                return services.reports() >= expected && services.checks() >= expected;
            })) << "activation "
                << i;
            EXPECT_EQ(services.reports(), expected) << "activation " << i;
            EXPECT_EQ(services.checks(), expected) << "activation " << i;
        }
        EXPECT_FALSE(shownAlert()); // same version, not asked
    }
}

// The requests' query keys: the report names the device, the launch count,
// the version number and the program; the check the language and version.
TEST_F(AppDelegateTest, QueryOfTheRequests) {
    ShellBundle bundle("2.9.3");
    // The delegate is not launched here, so nothing raises the count and the report must carry
    // exactly 7.
    TRSettingsDAO::sharedDAO().setAppLaunchTimes(7);
    ShellServices services(R"({"status": "OK", "version": "2.9.3"})");
    activate();
    // This must stop the test on failure, because the first recorded target of each path is read
    // next.
    ASSERT_TRUE(waitFor([&] { return services.reports() == 1 && services.checks() == 1; }));
    auto report =
        ShellServices::queryOf(services.targetsOf(TRMakerServices::kUsageStatisticsPath)[0]);
    std::optional<std::string> vendor = KSDevice::currentDeviceVenderUUIDString();
    ASSERT_TRUE(vendor);
    // Whole maps are compared, so an extra key fails as well as a missing one. Version 2.9.3
    // becomes 20903: 2 * 10000 + 9 * 100 + 3.
    EXPECT_EQ(report, (std::map<std::string, std::string>{
                          {"vid", *vendor}, {"rt", "7"}, {"ver", "20903"}, {"app", "tr"}}));
    auto check = ShellServices::queryOf(services.targetsOf(TRMakerServices::kLatestVersionPath)[0]);
    // The language is the "en" that SetUp put first among the preferred languages.
    EXPECT_EQ(check, (std::map<std::string, std::string>{{"lc", "en"}, {"cver", "20903"}}));
}

// Without service addresses (the shipped bundle) nothing goes out, and the
// settings screen's check shows nothing.
TEST_F(AppDelegateTest, NoServiceNoRequest) {
    EXPECT_EQ(TRMakerServices::usageReportURL(1), std::nullopt);
    EXPECT_EQ(TRMakerServices::latestVersionURL(), std::nullopt);
    EXPECT_FALSE(TRMakerServices::sendUsageReport(1));
    EXPECT_FALSE(TRMakerServices::startLatestVersionQuery([](const auto&) {}));
    activate();
    delegate->checkForLatestVersonWhileAllowedDisableAlertIfLatest(false, true);
    driver->settle();
    // The time is recorded although nothing could be sent, so an activation without a service
    // address also starts the interval.
    EXPECT_TRUE(delegate->lastUsageReportTime());
    EXPECT_FALSE(shownAlert());
}

// The service's answers against the program's version, with and without
// the settings screen asking to hear "up to date"; answers that are not
// usable (the numeric version and brief: a fault) show nothing at all.
TEST_F(AppDelegateTest, LatestVersionAnswers) {
    enum Shown { None, Update, NoNeed };
    struct Case {
        const char* program;
        const char* body;
        bool asked;
        Shown shown;
    };
    // Parts of a version compare as numbers: 2.10 is newer than 2.9, and 2.6 equals 2.6.0. An
    // older answer such as 2.8 counts as up to date. The row ending in "3.0") lacks its closing
    // brace, so it is not valid JSON.
    const Case cases[] = {
        {"2.9", R"({"status": "OK", "version": "2.10", "brief": "Faster maps"})", false, Update},
        {"2.9", R"({"status": "OK", "version": "2.10"})", true, Update},
        {"2.6.0", R"({"status": "OK", "version": "2.6", "brief": "x"})", false, None},
        {"2.6.0", R"({"status": "OK", "version": "2.6", "brief": "x"})", true, NoNeed},
        {"2.9", R"({"status": "OK", "version": "2.8"})", true, NoNeed},
        {"2.9", R"({"status": "FAIL", "version": "3.0"})", true, None},
        {"2.9", R"({"status": 1, "version": "3.0"})", true, None},
        {"2.9", R"({"version": "3.0"})", true, None},
        {"2.9", R"({"status": "OK", "version": 3})", true, None},
        {"2.9", R"({"status": "OK", "version": "3.0", "brief": 5})", true, None},
        {"2.9", R"({"status": "OK", "version": null})", true, None},
        {"2.9", R"({"status": "OK", "brief": "x"})", true, None},
        {"2.9", R"({"status": "OK", "version": ""})", true, None},
        {"2.9", R"(["OK", "3.0"])", true, None},
        {"2.9", R"({"status": "OK", "version": "3.0")", true, None},
        {"2.9", "", true, None},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.program) + " " + c.body + (c.asked ? " asked" : ""));
        ShellBundle bundle(c.program);
        std::string body = c.body;
        platform::Bytes bytes(body.begin(), body.end());
        auto info = TRMakerServices::latestVersionInfoOfAnswer(&bytes, KSError());
        // "None" is reached in two ways: an unusable answer gives no info and the delegate is not
        // called, or a usable one is not newer and nobody asked.
        if (info)
            delegate->handleLatestVersionInfo(*info, true, c.asked);
        driver->settle();
        auto alert = shownAlert();
        switch (c.shown) {
        case None:
            EXPECT_FALSE(alert);
            break;
        case Update:
            ASSERT_TRUE(alert);
            EXPECT_EQ(alert->alertTitle(), shellText("App_LatestVersion_TT"));
            break;
        case NoNeed:
            ASSERT_TRUE(alert);
            // A missing title and an empty one are both accepted here.
            EXPECT_EQ(alert->alertTitle().value_or(""), "");
            EXPECT_EQ(alert->alertMessage(),
                      KSFormat(shellText("App_LatestVersion_NoNeed_Fmt"), c.program));
            break;
        }
        // An alert left open would be taken for the next row's result.
        closeAlerts();
    }
    // A transport error drops even a good body.
    std::string good = R"({"status": "OK", "version": "9.0"})";
    // This body would announce an update by itself, so the error alone must make the result empty.
    platform::Bytes goodBytes(good.begin(), good.end());
    EXPECT_FALSE(TRMakerServices::latestVersionInfoOfAnswer(
        &goodBytes,
        KSError::errorWithDomainCodeSimpleMessage("NSURLErrorDomain", -1001, "timed out")));
    EXPECT_FALSE(TRMakerServices::latestVersionInfoOfAnswer(nullptr, KSError()));
}

// The update alert over the network: the version and brief in the message,
// "never" offered only to the automatic check; after "never" activations
// report but check no more, while the settings screen's check still runs.
TEST_F(AppDelegateTest, UpdateAlertAndNever) {
    ShellBundle bundle("2.9");
    ShellServices services(R"({"status": "OK", "version": "2.10", "brief": "Faster maps"})");
    activate();
    ASSERT_TRUE(waitFor([&] { return shownAlert() != nullptr; }));
    auto alert = shownAlert();
    EXPECT_EQ(alert->alertTitle(), shellText("App_LatestVersion_TT"));
    EXPECT_EQ(alert->alertMessage(),
              KSFormat(shellText("App_LatestVersion_MSG"), "2.10", "Faster maps"));
    // The automatic check puts "never" first, ahead of "update now" and "no".
    EXPECT_EQ(alertButtonTitles(),
              (std::vector<std::string>{shellText("App_LatestVersion_Never"),
                                        shellText("App_LatestVersion_UpdateNow"),
                                        shellText("App_LatestVersion_No")}));
    driver->advance(0.5);
    // The screen behind is dimmed.
    auto bitmap = driver->render();
    ASSERT_TRUE(bitmap);
    EXPECT_LT(platform::pixelAt(*bitmap, 40, 800).g, 200);
    std::string png = tervio::test::testHome() + "/update-alert.png";
    EXPECT_TRUE(driver->renderPNG(png, nullptr));
    // Set SHELL_KEEP_PNG to a file path to keep the picture; a file already there is replaced.
    if (const char* keep = std::getenv("SHELL_KEEP_PNG"))
        std::filesystem::copy_file(png, keep, std::filesystem::copy_options::overwrite_existing);

    tapAlertButton(shellText("App_LatestVersion_Never"));
    EXPECT_FALSE(shownAlert());
    EXPECT_TRUE(TRSettingsDAO::sharedDAO().disableAskForUpdate());
    // The choice must also reach the user defaults, not just the settings object.
    EXPECT_TRUE(platform::UserDefaults::standard().objectForKey("PK_DISABLE_ASK_UPDATE"));

    // Exactly one interval later the next report is due, so a check left out now is due to "never"
    // and not to the clock.
    now += TRAppDelegate::kUsageReportInterval;
    activate();
    ASSERT_TRUE(waitFor([&] { return services.reports() == 2; }));
    delegate->checkForLatestVersonWhileAllowedDisableAlertIfLatest(false, true);
    ASSERT_TRUE(waitFor([&] { return shownAlert() != nullptr; }));
    // One check came from the first activation and one from the call just above. A third would
    // mean the second activation still checked.
    EXPECT_EQ(services.checks(), 2u);
    EXPECT_EQ(alertButtonTitles(),
              (std::vector<std::string>{shellText("App_LatestVersion_UpdateNow"),
                                        shellText("App_LatestVersion_No")}));
}

// "Update now" opens the store application's page, and the web page when
// that does not open; without addresses neither opens.
TEST_F(AppDelegateTest, UpdateNowOpensTheStorePage) {
    ShellBundle bundle("2.9");
    auto& app = platform::Application::shared();
    std::vector<std::string> opened;
    // Accepts https addresses and refuses others, so a store-app address is recorded but counts as
    // not opened, which forces the fallback to the web page.
    app.setURLOpener([&](const std::string& url) {
        opened.push_back(url);
        return url.rfind("https:", 0) == 0;
    });
    struct Case {
        std::optional<std::string> appPage;
        std::optional<std::string> webPage;
        std::vector<std::string> opened;
    };
    // In the second row the application page is refused, so both addresses are tried in order. In
    // the third the first one opens, so the web page must not be tried.
    const Case cases[] = {
        {std::nullopt, std::nullopt, {}},
        {"store-app://app/id42",
         "https://store.test/app/id42",
         {"store-app://app/id42", "https://store.test/app/id42"}},
        {"https://store.test/app/id42", "https://store.test/web", {"https://store.test/app/id42"}},
    };
    for (const auto& c : cases) {
        opened.clear();
        TRMakerServices::setAddressForTesting(TRMakerServices::kStoreAppPageURLInfoKey, c.appPage);
        TRMakerServices::setAddressForTesting(TRMakerServices::kStoreWebPageURLInfoKey, c.webPage);
        delegate->handleLatestVersionInfo(TRLatestVersionInfo{"3.0", ""}, false, false);
        driver->settle();
        tapAlertButton(shellText("App_LatestVersion_UpdateNow"));
        driver->settle();
        EXPECT_EQ(opened, c.opened);
        EXPECT_FALSE(shownAlert());
    }
    // The fixture does not reset these addresses, so they are cleared here for the tests that
    // expect none.
    TRMakerServices::setAddressForTesting(TRMakerServices::kStoreAppPageURLInfoKey, std::nullopt);
    TRMakerServices::setAddressForTesting(TRMakerServices::kStoreWebPageURLInfoKey, std::nullopt);
}

// Links and files from outside are not taken yet.
TEST_F(AppDelegateTest, OpenURLAnswersNo) {
    auto& app = platform::Application::shared();
    app.setDelegate(delegate);
    EXPECT_FALSE(app.openURLFromOutside("trps://viewat?lat=1&lon=2"));
    EXPECT_FALSE(app.openURLFromOutside("file:///tmp/a.kml"));
    app.setDelegate(nullptr);
}

// A response removes the pending requests of its identifier only.
TEST_F(AppDelegateTest, NotificationResponse) {
    auto& center = platform::UserNotificationCenter::current();
    center.setDelegate(delegate);
    center.removeAllPendingNotificationRequests();
    // Both requests have the same title, so the identifier is what tells them apart.
    platform::NotificationRequest remind{
        "arrive-1", "Arrived", "", {{"tag", platform::Value("remind")}}, ""};
    center.addNotificationRequest(remind);
    center.addNotificationRequest({"arrive-2", "Arrived", "", {}, ""});
    int completions = 0;
    EXPECT_TRUE(center.deliverNotificationResponse({remind, "default"}, [&] { ++completions; }));
    EXPECT_EQ(completions, 1);
    auto pending = center.pendingNotificationRequests();
    ASSERT_EQ(pending.size(), 1u);
    EXPECT_EQ(pending[0].identifier, "arrive-2");
    center.removeAllPendingNotificationRequests();
    center.setDelegate(nullptr);
}

// Preparation removes the listed scratch folders and the shares' folder,
// and leaves the others.
TEST(AppDelegatePreparation, RemovesScratchFolders) {
    namespace fs = std::filesystem;
    std::string tmp = platform::paths::temporary();
    std::vector<std::string> gone = TRAppDelegate::temporarySubDirectoriesRemovedAtStart();
    // The count and the positions checked below pin the list, so adding or moving a folder means
    // updating them too.
    ASSERT_EQ(gone.size(), 13u);
    EXPECT_EQ(gone.front(), "com.kesora.activity");
    EXPECT_EQ(gone[11], "com.kesora.tervio.notehtmlpreview");
    // Files a killed nearby-device receive left behind.
    EXPECT_EQ(gone.back(), "com.kesora.peer.receive");
    // Each folder gets a file, so removal has to work on folders that are not empty.
    for (const auto& name : gone)
        tervio::test::writeFileMakingFolders(tmp + "/" + name + "/f.txt", "x");
    tervio::test::writeFileMakingFolders(TRWebShareServer::temporaryFileDirectory() + "/upload/u",
                                         "x");
    // This name shares its prefix with a listed folder, so it shows that removal goes by whole
    // names.
    tervio::test::writeFileMakingFolders(tmp + "/com.kesora.tervio.keep/f.txt", "x");
    TRAppDelegate::initialize();
    for (const auto& name : gone)
        EXPECT_FALSE(fs::exists(tmp + "/" + name)) << name;
    EXPECT_FALSE(fs::exists(TRWebShareServer::temporaryFileDirectory()));
    EXPECT_TRUE(fs::exists(tmp + "/com.kesora.tervio.keep/f.txt"));
}

} // namespace
