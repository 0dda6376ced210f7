#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

class TRMapAnnotation;
namespace platform {
class NavigationController;
class View;
class ViewController;
} // namespace platform

// Handing a point item to other navigation programs and to a street-level
// page. Plain functions without state; main thread only.

// The key of the China street-view service, kept in the program.
inline constexpr const char* TRStreetViewChinaAPIKey = "Q7KDM-W9PHC-T4VAN-J8RFX-M2GEK-Y5LUP";

// One row of the hand-off sheet: its localisation key and the URL it opens.
struct TRRouteToOtherAppAction {
    std::string titleKey;
    std::string url;
};

// The rows the device can open, in the sheet's order: Waze, AutoNavi,
// Baidu, Yandex Maps, Yandex Navigator, Google Maps, then the desktop's
// maps through a "geo:" link. An invalid destination gives none.
std::vector<TRRouteToOtherAppAction>
TRRouteToOtherAppsActionsOfItem(const TRMapAnnotation& item);
// Shows the sheet in the screen at the anchor; nothing when no row qualifies.
void TRShowRouteToOtherAppsActionSheet(const std::shared_ptr<TRMapAnnotation>& item,
                                       platform::ViewController* viewController,
                                       const std::shared_ptr<platform::View>& anchor);

// The street-view page of the item; nil when it needs the user's key and
// none is stored.
std::optional<std::string> TRStreetViewHTMLOfItem(const TRMapAnnotation& item);
// Pushes the page, or alerts that the key is missing ("SetNow" pushes the
// key prompt on the same navigation).
void TRShowStreetViewOfItem(const std::shared_ptr<TRMapAnnotation>& item,
                            const std::shared_ptr<platform::NavigationController>& navigation);
// Pushes the Google key prompt on the navigation.
void TRShowSearchAPIKeyPrompt(const std::shared_ptr<platform::NavigationController>& navigation);

// JSON string content safe inside an HTML script element: besides JSON's
// own escapes "<", ">", "&" and "'" are written as \u escapes, so no title
// can end the script.
std::string TRStreetViewEscapedTitle(const std::string& title);
