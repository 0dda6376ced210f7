/*
 * Checks how a saved place is handed to navigation programs and to the street view page. The
 * fixture replaces the application's URL opener and its installed check, so the tests can compare
 * the URLs built for a place, the sheet that offers them and the URL opened by a tap. Further
 * tests read the generated street view HTML for its coordinates, key and title. The settings, the
 * application and the app shell are shared state, so the fixture sets up what the tests start from
 * and takes its hooks out again.
 */
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "detail/editors/TRFullScreenWebViewController.h"
#include "detail/input/TRInputTextViewController.h"
#include "detail/screen/TRDetailScreenSeams.h"
#include "geometry/coordinates/TRChinaOffset.h"
#include "location/search/TRNavigationHandOff.h"
#include "model/item/TRUserPlacemark.h"
#include "platform/Format.h"
#include "store/settings/TRSettingsDAO.h"
#include "support/NavigationScreenTest.h"
#include "support/RecordingMapViewManager.h"
#include "ui/Application.h"
#include "uikit/alert/KSPopAlertView.h"

using tervio::test::runPython;

namespace {

// One point inside mainland China, where GCJ-02 differs from WGS-84, and one outside it, so that
// both branches of the coordinate and key choice are reached.
constexpr TRLocationCoordinate kHandOffHangzhou{30.25, 120.15};
constexpr TRLocationCoordinate kHandOffParis{48.8584, 2.2945};

// The main screen as the street view on a tablet sees it.
class HandOffShell : public TRDetailAppShell {
public:
    std::shared_ptr<platform::ViewController> main;
    // Hands back whatever the test stored in main, which decides where a page lands on a tablet.
    std::shared_ptr<platform::ViewController> mainViewController() override { return main; }
    void popTopViewControllerToRootAnimated(bool) override {}
};

std::string handOffQueryValue(const std::string& url, const std::string& name) {
    const std::string key = name + "=";
    size_t at = url.find("?");
    while (at != std::string::npos) {
        if (url.compare(at + 1, key.size(), key) == 0) {
            size_t end = url.find('&', at + 1);
            return url.substr(at + 1 + key.size(),
                              end == std::string::npos ? std::string::npos
                                                       : end - at - 1 - key.size());
        }
        at = url.find('&', at + 1);
    }
    return "<none>";
}

class NavigationHandOffTest : public NavigationScreenTest {
protected:
    void SetUp() override {
        NavigationScreenTest::SetUp();
        // Tests that need a key store one themselves; without this, a key left by an earlier test
        // would hide the branch that asks for it.
        TRSettingsDAO::sharedDAO().setGoogleSearchAPIKey(std::string());
        // Every navigation program is installed unless a test removes it.
        installed = {"waze", "iosamap", "baidumap", "yandexmaps", "yandexnavi", "comgooglemaps"};
        auto& app = platform::Application::shared();
        // Reports success without starting a program; the URLs asked for are read back through
        // openedURLs().
        app.setURLOpener([](const std::string&) { return true; });
        app.setURLCanOpenChecker([this](const std::string& url) {
            return installed.count(url.substr(0, url.find(':'))) != 0;
        });
        // The application object outlives a single test, so its list may already hold URLs;
        // opened() skips that many.
        openedBefore = app.openedURLs().size();
    }
    // The checker captures this fixture, so it must be taken out before the fixture is destroyed.
    // The map is released while the screen it was made with still exists.
    void TearDown() override {
        auto& app = platform::Application::shared();
        app.setURLOpener({});
        app.setURLCanOpenChecker({});
        TRDetailSetAppShell(nullptr);
        map.reset();
        NavigationScreenTest::TearDown();
    }
    static std::shared_ptr<TRUserPlacemark> place(TRLocationCoordinate c, TRCoordinateType type,
                                                  const std::string& title = "Lake Gate") {
        auto item = std::make_shared<TRUserPlacemark>(c, type, 30);
        item->setTitle(title);
        return item;
    }
    // The map is kept in a member so that it and its position last beyond this call, while the
    // test builds its URLs.
    void locateAt(TRLocationCoordinate c) {
        map = map_test::makeRecordingMap(mapScreen, true);
        TRLocationFix fix;
        fix.coordinate = c;
        fix.horizontalAccuracy = 5;
        map->updateUserLocation(fix);
    }
    static std::map<std::string, std::string> urlsByTitle(const TRMapAnnotation& item) {
        std::map<std::string, std::string> urls;
        for (const auto& row : TRRouteToOtherAppsActionsOfItem(item))
            urls[row.titleKey] = row.url;
        return urls;
    }
    std::vector<std::string> opened() const {
        const auto& all = platform::Application::shared().openedURLs();
        return std::vector<std::string>(all.begin() + long(openedBefore), all.end());
    }

    // URL schemes, not program names.
    std::set<std::string> installed;
    size_t openedBefore = 0;
    map_test::RecordingMapScreen mapScreen;
    std::shared_ptr<map_test::RecordingMapViewManager> map;
};

} // namespace

TEST_F(NavigationHandOffTest, TheSheetOffersInstalledProgramsAndOpensTheChosenOne) {
    auto item = place(kHandOffParis, TRCoordinateTypeReal);
    installed = {"waze", "comgooglemaps"};
    auto rows = TRRouteToOtherAppsActionsOfItem(*item);
    std::vector<std::string> titles;
    for (const auto& row : rows)
        titles.push_back(row.titleKey);
    // The desktop's maps come last and are always offered.
    EXPECT_EQ(titles, (std::vector<std::string>{"Detail_Title_Route_To_OtherApp_Waze",
                                                "Detail_Title_Route_To_OtherApp_Google",
                                                "Detail_Title_Route_To_OtherApp_iOS"}));
    // The programs differ in form: Waze takes five decimals and a plain comma, Google an encoded
    // comma, and the geo address six decimals with the title percent-encoded in brackets.
    EXPECT_EQ(rows[0].url, "waze://?ll=48.85840,2.29450&navigate=yes");
    EXPECT_EQ(rows[1].url, "comgooglemaps://?daddr=48.85840%2C2.29450&directionsmode=driving");
    EXPECT_EQ(rows[2].url, "geo:48.858400,2.294500?q=48.858400,2.294500(Lake%20Gate)");

    TRShowRouteToOtherAppsActionSheet(item, root.get(), root->view());
    driver->advance(0.5);
    auto sheet = shownAlert();
    ASSERT_TRUE(sheet);
    // The text may sit in the message or in the title of the alert, so the title is the fallback.
    EXPECT_EQ(sheet->alertMessage().value_or(sheet->alertTitle().value_or("")),
              localized("Detail_Title_Route_To_OtherApp_TT"));
    auto* view = static_cast<KSPopAlertView*>(sheet->viewIfLoaded().get());
    ASSERT_TRUE(view);
    // Button 2 belongs to rows[2], the geo address, so this also checks that the buttons follow
    // the order of the rows.
    driver->tap(middleOf(*view->buttons().at(2)));
    driver->advance(0.5);
    EXPECT_EQ(opened(), std::vector<std::string>{rows[2].url});
}

TEST_F(NavigationHandOffTest, AnItemOfTypeHundredOffersNothing) {
    auto item = place(kHandOffParis, TRCoordinateTypeInvalid);
    // Even the desktop's maps row is missing here, although all schemes count as installed. With
    // no rows, no sheet appears.
    EXPECT_TRUE(TRRouteToOtherAppsActionsOfItem(*item).empty());
    TRShowRouteToOtherAppsActionSheet(item, root.get(), root->view());
    driver->advance(0.5);
    EXPECT_FALSE(shownAlert());
}

TEST_F(NavigationHandOffTest, WithoutAPositionBaiduHasNoOriginAndYandexNoStart) {
    auto item = place(kHandOffParis, TRCoordinateTypeReal);
    // The order of the cases matters: locateAt leaves its map in place, so the case without a
    // position has to run first.
    struct Case {
        bool located;
        std::string latFrom;
    } cases[] = {
        {false, "<none>"},
        {true, "48.80000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.located);
        if (c.located)
            locateAt({48.8, 2.3});
        auto urls = urlsByTitle(*item);
        const std::string baidu = urls["Detail_Title_Route_To_OtherApp_Baidu"];
        const std::string yandex = urls["Detail_Title_Route_To_OtherApp_YandexMap"];
        const std::string navi = urls["Detail_Title_Route_To_OtherApp_YandexNavigator"];
        if (c.located) {
            EXPECT_NE(handOffQueryValue(baidu, "origin"), "<none>");
            // Only part of the value is compared, because the origin may carry other text around
            // the coordinates. The comma is still encoded, as handOffQueryValue does not decode.
            EXPECT_NE(handOffQueryValue(baidu, "origin").find("48.800000%2C2.300000"),
                      std::string::npos)
                << baidu;
        } else {
            EXPECT_EQ(handOffQueryValue(baidu, "origin"), "<none>") << baidu;
        }
        EXPECT_EQ(handOffQueryValue(yandex, "lat_from"), c.latFrom) << yandex;
        EXPECT_EQ(handOffQueryValue(navi, "lat_from"), c.latFrom) << navi;
        EXPECT_EQ(handOffQueryValue(yandex, "lat_to"), "48.85840");
        EXPECT_EQ(handOffQueryValue(baidu, "coord_type"), "wgs84");
        EXPECT_EQ(handOffQueryValue(baidu, "mode"), "driving");
    }
}

TEST_F(NavigationHandOffTest, InMainlandChinaGoogleMapsAndStreetViewGetGCJAndTheOthersWGS) {
    const TRLocationCoordinate gcj = TRCoordinateWGS84ToGCJ02(kHandOffHangzhou);
    // The checks below tell the two systems apart by their printed digits. A shift above 0.0001
    // degrees is more than ten units of the fifth decimal, so the texts cannot agree by rounding.
    ASSERT_GT(std::abs(gcj.latitude - kHandOffHangzhou.latitude), 1e-4);
    struct Case {
        const char* name;
        TRCoordinateType type;
        // The same spot in both cases, written in the system named by type, so both must lead to
        // nearly the same URLs.
        TRLocationCoordinate recorded;
    } cases[] = {
        {"recorded in WGS-84", TRCoordinateTypeReal, kHandOffHangzhou},
        {"recorded in GCJ-02", TRCoordinateTypeGCJ02, gcj},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto item = place(c.recorded, c.type);
        // The others: WGS-84 (the GCJ record converted back, one step).
        const TRLocationCoordinate wgs =
            c.type == TRCoordinateTypeReal ? kHandOffHangzhou : TRCoordinateGCJ02ToWGS84(gcj);
        auto urls = urlsByTitle(*item);
        EXPECT_EQ(urls["Detail_Title_Route_To_OtherApp_Waze"],
                  KSFormat("waze://?ll=%.5f,%.5f&navigate=yes", wgs.latitude, wgs.longitude));
        EXPECT_EQ(handOffQueryValue(urls["Detail_Title_Route_To_OtherApp_AutoNav"], "dlat"),
                  KSFormat("%.6f", wgs.latitude));
        // The doubled percent sign prints a single one, so the expected text holds "%2C".
        EXPECT_EQ(handOffQueryValue(urls["Detail_Title_Route_To_OtherApp_Google"], "daddr"),
                  KSFormat("%.5f%%2C%.5f", gcj.latitude, gcj.longitude));
        EXPECT_EQ(urls["Detail_Title_Route_To_OtherApp_iOS"],
                  KSFormat("geo:%.6f,%.6f?q=%.6f,%.6f(Lake%%20Gate)", gcj.latitude,
                           gcj.longitude, gcj.latitude, gcj.longitude));
        // The China street view: GCJ-02, the stored key, never the user's.
        auto html = TRStreetViewHTMLOfItem(*item);
        ASSERT_TRUE(html);
        EXPECT_NE(html->find(KSFormat("[%.6f,%.6f]", gcj.latitude, gcj.longitude)),
                  std::string::npos);
        EXPECT_NE(html->find(std::string("key=") + TRStreetViewChinaAPIKey), std::string::npos);
        // A "{$" left in the page would be a template placeholder that was not filled in.
        EXPECT_EQ(html->find("{$"), std::string::npos);
    }
    // SetUp cleared the user's key, yet no alert may come up here, since the page for China does
    // not need that key.
    TRShowStreetViewOfItem(place(kHandOffHangzhou, TRCoordinateTypeReal), navigation);
    driver->advance(0.5);
    EXPECT_FALSE(shownAlert());
    EXPECT_TRUE(std::dynamic_pointer_cast<TRFullScreenWebViewController>(
        navigation->topViewController()));
}

TEST_F(NavigationHandOffTest, OutsideChinaTheStreetViewAsksForTheKeyThenUsesIt) {
    auto item = place(kHandOffParis, TRCoordinateTypeReal);
    // Outside China the page needs the user's key, which is empty here, so no HTML is built and
    // the call below shows an alert instead of pushing a page.
    EXPECT_FALSE(TRStreetViewHTMLOfItem(*item));
    TRShowStreetViewOfItem(item, navigation);
    driver->advance(0.5);
    auto alert = shownAlert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->alertTitle().value_or(""), localized("Detail_StreetView_NoAPIKey_TT"));
    EXPECT_EQ(navigation->topViewController(), root);
    auto* view = static_cast<KSPopAlertView*>(alert->viewIfLoaded().get());
    ASSERT_TRUE(view);
    driver->tap(middleOf(*view->buttons().at(0))); // "SetNow"
    driver->advance(0.5);
    auto input =
        std::dynamic_pointer_cast<TRInputTextViewController>(navigation->topViewController());
    ASSERT_TRUE(input);
    std::optional<std::string> message;
    // Calls the block directly in place of typing and confirming. It must accept the text, and
    // "K-42" has to turn up in the page address below, which shows that it was stored.
    EXPECT_TRUE(input->completionBlock()("K-42", &message));
    // Clears the input screen from the stack, so that the page pushed next is told apart from it.
    navigation->popToRootViewControllerAnimated(false);
    driver->settle();

    // Phone: the given navigation pushes; tablet: the main screen does.
    for (bool tablet : {false, true}) {
        SCOPED_TRACE(tablet);
        auto device = platform::currentDevice();
        device.isTablet = tablet;
        platform::setCurrentDevice(device);
        auto shell = std::make_shared<HandOffShell>();
        // root sits in navigation, so a push by way of the main screen lands there.
        shell->main = root;
        TRDetailSetAppShell(tablet ? shell : nullptr);
        // Passed in the tablet case only. If the page were pushed here, the top of navigation
        // would still be root and the cast below would give null.
        auto other = std::make_shared<platform::NavigationController>(
            std::make_shared<NavigationRootScreen>());
        TRShowStreetViewOfItem(item, tablet ? other : navigation);
        driver->advance(0.5);
        auto page = std::dynamic_pointer_cast<TRFullScreenWebViewController>(
            navigation->topViewController());
        ASSERT_TRUE(page);
        EXPECT_FALSE(page->showNavigationButtons());
        const std::string html = page->originalHTMLString().value_or("");
        // The API path once, though the stored prefix ends in it.
        EXPECT_NE(html.find("src=\"https://maps.googleapis.com/maps/api/js?v=weekly&key=K-42"
                            "&callback="),
                  std::string::npos)
            << html;
        EXPECT_NE(html.find("[48.858400,2.294500]"), std::string::npos);
        // Back to root, so that the second pass cannot find the page of the first one.
        navigation->popToRootViewControllerAnimated(false);
        driver->settle();
    }
}

// An imported title must not end the page's script element: the title
// reads back whole as JSON and the page holds no extra "</script>".
TEST_F(NavigationHandOffTest, TitlesReachThePageEscapedForJSONAndForTheScriptElement) {
    // Without a key there would be no page for Paris, and the titles could not be looked for.
    TRSettingsDAO::sharedDAO().setGoogleSearchAPIKey(std::string("key"));
    const std::string titles[] = {
        "Say \"hi\"", "two\nlines", "</script><script>alert(1)</script>", "Tom's & <b>", "湖 \\ /",
    };
    // The page has script elements of its own, so a harmless title gives the count that the others
    // must match.
    const std::string plain = TRStreetViewHTMLOfItem(*place(kHandOffParis, 0, "x")).value_or("");
    auto scriptEnds = [](const std::string& html) {
        size_t count = 0;
        for (size_t at = html.find("</script"); at != std::string::npos;
             at = html.find("</script", at + 1))
            ++count;
        return count;
    };
    std::string literals;
    for (const std::string& title : titles) {
        SCOPED_TRACE(title);
        const std::string html =
            TRStreetViewHTMLOfItem(*place(kHandOffParis, 0, title)).value_or("");
        EXPECT_EQ(scriptEnds(html), scriptEnds(plain));
        const std::string start = "var placeTitle = \"";
        const size_t from = html.find(start);
        ASSERT_NE(from, std::string::npos);
        // A line break in the title is escaped, so the first quote, semicolon and raw line break
        // in a row mark the end of the literal.
        const size_t to = html.find("\";\n", from);
        ASSERT_NE(to, std::string::npos);
        // Takes the literal with both quotes: it starts one before the end of the prefix, and the
        // length is the content plus 2. For the title "x" that is 3 characters.
        const std::string literal = html.substr(from + start.size() - 1, to - from - start.size() + 2);
        // These characters may appear only as escapes. The ban on raw line breaks also keeps one
        // literal to a line, which the Python loop below relies on.
        EXPECT_EQ(literal.find_first_of("<>&'\n"), std::string::npos) << literal;
        literals += literal + "\n";
    }
    // Python's JSON parser serves as an independent reader. Writing the result back in ASCII gives
    // one line for each title, even for those with line breaks or Chinese characters.
    const std::string decoded = runPython(
        "import sys, json\n"
        "for line in sys.stdin.read().splitlines():\n"
        "    sys.stdout.write(json.dumps(json.loads(line), ensure_ascii=True) + '\\n')\n",
        literals);
    // The raw titles go through the same Python encoder without touching the page, so equal text
    // means that each title came back unchanged.
    std::string expected;
    for (const std::string& title : titles)
        expected += runPython("import sys, json\nsys.stdout.write(json.dumps(sys.stdin.read(), "
                              "ensure_ascii=True) + '\\n')\n",
                              title);
    EXPECT_EQ(decoded, expected);
}

// The stored key is free text: a quote in it must not end the script's
// address attribute nor add a query part.
TEST_F(NavigationHandOffTest, TheKeyStaysInsideTheScriptAddress) {
    TRSettingsDAO::sharedDAO().setGoogleSearchAPIKey(
        std::string("K\"><script>alert(1)</script>&v=1 #"));
    const std::string html = TRStreetViewHTMLOfItem(*place(kHandOffParis, 0, "x")).value_or("");
    // The encoded "&" keeps "v=1" from becoming a second v parameter, and the encoded "#" keeps
    // the callback from being cut off as a fragment. The closing quote in the expected text shows
    // that the attribute ends after the callback.
    EXPECT_NE(
        html.find("js?v=weekly&key=K%22%3E%3Cscript%3Ealert%281%29%3C%2Fscript%3E%26v%3D1%20%23"
                  "&callback=startStreetView\""),
        std::string::npos)
        << html;
    // Searches the whole page, so the raw key may not turn up outside the script address either.
    EXPECT_EQ(html.find("<script>alert"), std::string::npos);
}
