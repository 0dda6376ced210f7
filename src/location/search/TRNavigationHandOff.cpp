/*
 * Turns a map item into links for other navigation programs and into the HTML of a street-level
 * page. For the links, the recorded point is converted once to WGS-84 and once to the local datum,
 * candidate rows are built from both, and the ones the device can open become actions of a sheet.
 * For the page, the local point picks one of two HTML templates, whose placeholders are then
 * filled. Without the stored key that one of them needs, an alert leads to the key prompt instead.
 * The position marker and the settings are read anew on each call.
 */
#include "location/search/TRNavigationHandOff.h"

#include <map>

#include "detail/editors/TRFullScreenWebViewController.h"
#include "detail/input/TRInputTextViewController.h"
#include "detail/screen/TRDetailScreenSeams.h"
#include "foundation/text/KSStringBuilding.h"
#include "foundation/text/KSStringEncoding.h"
#include "foundation/text/KSStringEscaping.h"
#include "foundation/text/KSStringURL.h"
#include "geometry/coordinates/TRChinaOffset.h"
#include "location/search/TRSearchSettingsMenu.h"
#include "map/manager/TRMapCurrentPositionAnnotation.h"
#include "map/manager/TRMapViewManager.h"
#include "model/item/TRMapAnnotation.h"
#include "platform/Bundle.h"
#include "platform/Device.h"
#include "platform/FileHandle.h"
#include "platform/Format.h"
#include "store/settings/TRAppInfo.h"
#include "store/settings/TRSettingsDAO.h"
#include "ui/Application.h"
#include "ui/NavigationController.h"
#include "uikit/alert/KSPopAlertController.h"
#include "uikit/screen/TRBasicViewController.h"

namespace {

using HandOffParams = std::vector<std::map<std::string, std::string>>;

std::string handOffLocalized(const std::string& key) {
    return platform::Bundle::main()->localizedStringForKeyValueTable(key, "", "");
}

// Type and numbers are tested separately: plausible numbers with the invalid type are still
// refused. Links are built only from points that pass here.
bool handOffIsPresent(const TRCoordinate2D& c) {
    return c.type != TRCoordinateTypeInvalid && TRLocationCoordinateIsValid(c.latlng);
}

TRCoordinate2D handOffWGS84(const TRCoordinate2D& c) {
    return TRCoordinate2DConvertToType(c, TRCoordinateTypeReal);
}

// Google, the desktop's maps and the street view work in GCJ-02 inside
// mainland China.
TRCoordinate2D handOffLocal(const TRCoordinate2D& c) {
    // The validity test stands first, so the mainland test only sees a usable point. A point
    // outside, or an invalid one, comes back as recorded, in its own type.
    if (handOffIsPresent(c) && TRCoordinateIsInMainlandChina(c.type, c.latlng))
        return TRCoordinate2DConvertToType(c, TRCoordinateTypeGCJ02);
    return c;
}

// No main map, no marker or a marker switched off gives the invalid coordinate. handOffCandidates
// then leaves the start out of the links that can carry one.
TRCoordinate2D handOffCurrentPosition() {
    auto manager = TRMapViewManager::mainMapViewManager();
    auto marker = manager ? manager->currentUserPositionAnnotation() : nullptr;
    if (!marker || !marker->isOn())
        return TRCoordinate2DInvalid;
    return marker->recordCoordinate2D();
}

// The title is read even when the marker is off; it reaches a link only together with a valid
// current position.
std::string handOffCurrentPositionTitle() {
    auto manager = TRMapViewManager::mainMapViewManager();
    auto marker = manager ? manager->currentUserPositionAnnotation() : nullptr;
    return marker ? marker->titleForList() : std::string();
}

// Only the unreserved characters stay, so a title cannot close the label's
// parenthesis or start another query part.
std::string handOffPercentEncoded(const std::string& text) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    // Works on bytes, not characters, so a UTF-8 letter becomes several escapes: "é" is C3 A9 and
    // gives "%C3%A9", a space gives "%20". The unsigned type matters: a negative char would be out
    // of range for isalnum and would index hex below zero.
    for (unsigned char c : text) {
        if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
            out += char(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

// The parameters are a vector of one-entry maps because a single std::map would sort them by key;
// this way they are handed over in the order written.
std::string handOffWithParams(const std::string& base, const HandOffParams& params) {
    return KSString::stringByAddingURLQueryParams(base, params);
}

// The format must hold exactly two floating-point conversions, latitude first.
std::string handOffLatLng(const char* format, const TRCoordinate2D& c) {
    return KSFormat(format, c.latlng.latitude, c.latlng.longitude);
}

// What the rows share, gathered once per sheet so that every link speaks of the same point, title
// and start.
struct HandOffInputs {
    TRCoordinate2D destination; // WGS-84
    TRCoordinate2D current;     // WGS-84
    // GCJ-02 inside mainland China, otherwise still in the type the item was recorded in.
    TRCoordinate2D local;
    std::string title;
    std::string positionTitle;
    std::string appName;
};

// Builds complete rows without asking the device; TRRouteToOtherAppsActionsOfItem filters them
// afterwards and keeps their order. A new row goes in at its place in the sheet.
std::vector<TRRouteToOtherAppAction> handOffCandidates(const HandOffInputs& in) {
    std::vector<TRRouteToOtherAppAction> rows;
    const bool hasDestination = handOffIsPresent(in.destination);
    const bool hasCurrent = handOffIsPresent(in.current);
    if (hasDestination) {
        rows.push_back({"Detail_Title_Route_To_OtherApp_Waze",
                        "waze://?" + handOffLatLng("ll=%.5f,%.5f&navigate=yes", in.destination)});
        rows.push_back({"Detail_Title_Route_To_OtherApp_AutoNav",
                        handOffWithParams("iosamap://path?",
                                          {{{"dname", in.title}},
                                           {{"dlat", KSFormat("%.6f", in.destination.latlng.latitude)}},
                                           {{"dlon", KSFormat("%.6f", in.destination.latlng.longitude)}},
                                           {{"dev", "1"}},
                                           {{"t", "0"}},
                                           {{"sourceApplication", in.appName}}})});
        HandOffParams baidu;
        // Without a current position the link names no start at all, rather than an origin with
        // unusable numbers. A start reads like "name:Home|latlng:1.500000,2.250000".
        if (hasCurrent)
            baidu.push_back({{"origin", KSFormat("name:%@|latlng:%.6f,%.6f", in.positionTitle,
                                                 in.current.latlng.latitude,
                                                 in.current.latlng.longitude)}});
        baidu.push_back({{"destination", KSFormat("name:%@|latlng:%.6f,%.6f", in.title,
                                                  in.destination.latlng.latitude,
                                                  in.destination.latlng.longitude)}});
        baidu.push_back({{"mode", "driving"}});
        // Has to agree with the datum of in.destination and in.current: passing in.local instead
        // would shift the points inside mainland China unless this value changed too.
        baidu.push_back({{"coord_type", "wgs84"}});
        baidu.push_back({{"src", in.appName}});
        rows.push_back({"Detail_Title_Route_To_OtherApp_Baidu",
                        handOffWithParams("baidumap://map/direction?", baidu)});
        HandOffParams yandex;
        // Both halves of the start go in together or not at all.
        if (hasCurrent) {
            yandex.push_back({{"lat_from", KSFormat("%.5f", in.current.latlng.latitude)}});
            yandex.push_back({{"lon_from", KSFormat("%.5f", in.current.latlng.longitude)}});
        }
        yandex.push_back({{"lat_to", KSFormat("%.5f", in.destination.latlng.latitude)}});
        yandex.push_back({{"lon_to", KSFormat("%.5f", in.destination.latlng.longitude)}});
        rows.push_back({"Detail_Title_Route_To_OtherApp_YandexMap",
                        handOffWithParams("yandexmaps://build_route_on_map/?", yandex)});
        rows.push_back({"Detail_Title_Route_To_OtherApp_YandexNavigator",
                        handOffWithParams("yandexnavi://build_route_on_map?", yandex)});
    }
    // Tested on its own because these two rows use the local point, not the WGS-84 one.
    if (handOffIsPresent(in.local)) {
        rows.push_back({"Detail_Title_Route_To_OtherApp_Google",
                        handOffWithParams("comgooglemaps://?",
                                          {{{"daddr", handOffLatLng("%.5f,%.5f", in.local)}},
                                           {{"directionsmode", "driving"}}})});
        // The point is written twice, as the link's position and as the query that carries the
        // label. For 1.5, 2.25 and the title "A (B)" the result is
        // "geo:1.500000,2.250000?q=1.500000,2.250000(A%20%28B%29)".
        rows.push_back({"Detail_Title_Route_To_OtherApp_iOS",
                        handOffLatLng("geo:%.6f,%.6f", in.local) +
                            handOffLatLng("?q=%.6f,%.6f", in.local) + "(" +
                            handOffPercentEncoded(in.title) + ")"});
    }
    return rows;
}

// The address the device is asked about for each row: the scheme's root
// form; the desktop's maps are always offered.
std::optional<std::string> handOffTestedURL(const std::string& titleKey) {
    static const std::map<std::string, std::string> tested{
        {"Detail_Title_Route_To_OtherApp_Waze", "waze://"},
        {"Detail_Title_Route_To_OtherApp_AutoNav", "iosamap://path?"},
        {"Detail_Title_Route_To_OtherApp_Baidu", "baidumap://map/direction?"},
        {"Detail_Title_Route_To_OtherApp_YandexMap", "yandexmaps://build_route_on_map/?"},
        {"Detail_Title_Route_To_OtherApp_YandexNavigator", "yandexnavi://build_route_on_map?"},
        {"Detail_Title_Route_To_OtherApp_Google", "comgooglemaps://"},
    };
    auto found = tested.find(titleKey);
    // No entry means "offer without asking". A new row in handOffCandidates therefore needs an
    // entry above, or it shows up even where no program can open it.
    if (found == tested.end())
        return std::nullopt;
    return found->second;
}

// The name comes without its extension. A template that is not found or cannot be opened gives an
// empty text, not an error.
std::string handOffTemplate(const std::string& name) {
    auto path = platform::Bundle::main()->pathForResourceOfType(name, "html");
    auto handle = path ? platform::FileHandle::fileHandleForReadingAtPath(*path) : nullptr;
    if (!handle)
        return {};
    platform::Bytes bytes = handle->readDataToEndOfFile();
    std::string text(bytes.begin(), bytes.end());
    return KSString::stringWithCString(text.c_str()).value_or(std::string());
}

// The stored prefix already ends in the API path; the page's script
// address adds it itself, so it would appear twice.
std::string handOffGoogleBaseAddress() {
    std::string prefix = TRSettingsDAO::googleMapAPIURLPrefix();
    const std::string path = "/maps/api";
    // The size test comes first because the subtraction is unsigned and would wrap for a prefix
    // shorter than the path. The path has 9 characters, so a prefix of 30 that ends in it is cut
    // to 21.
    if (prefix.size() >= path.size() &&
        prefix.compare(prefix.size() - path.size(), path.size(), path) == 0)
        prefix.resize(prefix.size() - path.size());
    return prefix;
}

void handOffPushPage(const std::shared_ptr<platform::ViewController>& page,
                     const std::shared_ptr<platform::NavigationController>& navigation) {
    // On a tablet the page goes to the app's main screen and the navigation passed in is ignored.
    // If there is no such screen, nothing is pushed; there is no fallback to the navigation.
    if (platform::currentDevice().isTablet) {
        auto shell = TRDetailAppShellBound();
        auto main = std::dynamic_pointer_cast<TRBasicViewController>(
            shell ? shell->mainViewController() : nullptr);
        if (main)
            main->pushViewControllerBackTitleAnimated(page, std::string(), true);
        return;
    }
    if (navigation)
        navigation->pushViewControllerAnimated(page, true);
}

} // namespace

std::string TRStreetViewEscapedTitle(const std::string& title) {
    const std::string json = KSString::stringByAddingDashExcapseForJsonString(title);
    std::string out;
    out.reserve(json.size());
    // Going byte by byte is fine for UTF-8, since the bytes of a multi-byte letter are all above
    // the ASCII range and cannot match a case.
    for (char c : json) {
        switch (c) {
        case '<':
            out += "\\u003c";
            break;
        case '>':
            out += "\\u003e";
            break;
        case '&':
            out += "\\u0026";
            break;
        case '\'':
            out += "\\u0027";
            break;
        default:
            out += c;
        }
    }
    return out;
}

std::vector<TRRouteToOtherAppAction> TRRouteToOtherAppsActionsOfItem(const TRMapAnnotation& item) {
    HandOffInputs in;
    // Both conversions start from the recorded point, so neither carries the rounding or offset of
    // the other.
    const TRCoordinate2D recorded = item.recordCoordinate2D();
    in.destination = handOffWGS84(recorded);
    in.current = handOffWGS84(handOffCurrentPosition());
    in.local = handOffLocal(recorded);
    in.title = item.titleForList();
    in.positionTitle = handOffCurrentPositionTitle();
    in.appName = TRAppInfo::appName().value_or(std::string());
    std::vector<TRRouteToOtherAppAction> offered;
    const platform::Application& application = platform::Application::shared();
    // The loop keeps the temporary vector alive until it ends, so its rows can be moved out. The
    // title key is read before the move.
    for (TRRouteToOtherAppAction& row : handOffCandidates(in)) {
        auto tested = handOffTestedURL(row.titleKey);
        if (!tested || application.canOpenURL(*tested))
            offered.push_back(std::move(row));
    }
    return offered;
}

void TRShowRouteToOtherAppsActionSheet(const std::shared_ptr<TRMapAnnotation>& item,
                                       platform::ViewController* viewController,
                                       const std::shared_ptr<platform::View>& anchor) {
    if (!item)
        return;
    KSPopAlertActions actions;
    for (const TRRouteToOtherAppAction& row : TRRouteToOtherAppsActionsOfItem(*item)) {
        // Copied for the handler, which runs when the row is tapped, after the loop's rows are
        // gone.
        const std::string url = row.url;
        actions.push_back(KSPopAlertAction::actionWithTitleHandler(
            handOffLocalized(row.titleKey),
            [url] { platform::Application::shared().openURL(url); }));
    }
    if (actions.empty())
        return;
    KSPopAlertController::showActionSheetWithTitleActionsInViewControllerAtView(
        handOffLocalized("Detail_Title_Route_To_OtherApp_TT"), actions, viewController, anchor);
}

std::optional<std::string> TRStreetViewHTMLOfItem(const TRMapAnnotation& item) {
    const TRCoordinate2D local = handOffLocal(item.recordCoordinate2D());
    // The keys are the names between the tags of the template: "{$LATLNG$}" is replaced by the
    // value of LATLNG.
    std::map<std::string, std::string> values{
        {"LATLNG", handOffLatLng("%.6f,%.6f", local)},
        {"NO_STREET_VIEW", handOffLocalized("Detail_StreetView_No_Pano")},
        {"PLACE_TITLE", TRStreetViewEscapedTitle(item.titleForList())},
    };
    std::string page;
    // Asked again with the converted point and its new type, as handOffLocal does not tell whether
    // it converted. This branch needs no key from the user, so it cannot return nil; an invalid
    // point takes the other one.
    if (handOffIsPresent(local) && TRCoordinateIsInMainlandChina(local.type, local.latlng)) {
        page = handOffTemplate("Template/TencentStreetViewHTML");
        values["APIKEY"] = TRStreetViewChinaAPIKey;
    } else {
        TRSettingsDAO& settings = TRSettingsDAO::sharedDAO();
        auto key = settings.googleSearchAPIKey();
        // An empty stored key counts as none, so clearing the setting brings the alert back.
        if (!key || key->empty())
            return std::nullopt;
        page = handOffTemplate("Template/GoogleStreetViewHTML");
        // The key is typed or pasted freely; encoded, it stays inside the
        // script address and its attribute.
        values["GOOGLE_API_URL"] = KSFormat("%@/maps/api/js?v=weekly&key=%@",
                                            handOffGoogleBaseAddress(), handOffPercentEncoded(*key));
    }
    return KSString::stringByReplacingDynamicParametersWithStartTagEndTagReplaceDict(page, "{$",
                                                                                   "$}", values);
}

void TRShowStreetViewOfItem(const std::shared_ptr<TRMapAnnotation>& item,
                            const std::shared_ptr<platform::NavigationController>& navigation) {
    if (!item)
        return;
    auto html = TRStreetViewHTMLOfItem(*item);
    if (!html) {
        // The alert's handler may run after the navigation has gone; the weak pointer neither
        // keeps it alive nor leaves it dangling.
        std::weak_ptr<platform::NavigationController> weak = navigation;
        KSPopAlertController::
            showAlertWithTitleMessageCancelButtonTitleOnClickedCancelButtonOtherButtonTitleOnClickedOtherButtonInViewController(
                handOffLocalized("Detail_StreetView_NoAPIKey_TT"),
                handOffLocalized("Detail_StreetView_NoAPIKey_MSG"),
                KSPopAlertController::defaultCancelButtonTitle(), {}, handOffLocalized("SetNow"),
                [weak] {
                    if (auto nav = weak.lock())
                        TRShowSearchAPIKeyPrompt(nav);
                },
                navigation.get());
        return;
    }
    auto page = TRFullScreenWebViewController::viewControllerWithTitleDelegate(
        handOffLocalized("Detail_Title_StreetView"), nullptr);
    page->setShowNavigationButtons(false);
    // The page gets no base address, so what the template loads must be named by a full address,
    // as the script address is.
    page->setHTMLStringWithBaseURLInsertStyle(*html, std::nullopt, false);
    handOffPushPage(page, navigation);
}

void TRShowSearchAPIKeyPrompt(const std::shared_ptr<platform::NavigationController>& navigation) {
    if (navigation)
        navigation->pushViewControllerAnimated(TRMakeGoogleSearchAPIKeyInputViewController({}),
                                               true);
}
