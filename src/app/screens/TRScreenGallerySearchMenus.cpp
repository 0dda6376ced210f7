/*
 * Builds the pictures of the search settings menu in its two forms, of the navigation hand-off
 * sheet and of the street-view page. Both menus go through searchMenusOpen, which overrides four
 * search settings, puts a simple search screen into the root, opens the menu from that screen's
 * button and then restores the settings. The screen is also the menu's owner and panel delegate:
 * it supplies the sections and lets go of the menu on dismissal. The sheet replaces the
 * application's URL hooks while it is being made. The street-view page goes on to wait for its web
 * view only where a display can be opened.
 */
#include "app/screens/TRScreenGallerySearchMenus.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/screens/TRScreenGallerySetup.h"
#include "app/screens/TRScreenGalleryWeb.h"
#include "detail/editors/TRFullScreenWebViewController.h"
#include "location/search/TRNavigationHandOff.h"
#include "location/search/TRSearchSettingsMenu.h"
#include "model/item/TRUserPlacemark.h"
#include "platform/Bundle.h"
#include "store/settings/TRSettingsDAO.h"
#include "ui/Application.h"
#include "ui/Button.h"
#include "ui/Label.h"
#include "ui/WebView.h"
#include "uikit/screen/TRBasicViewController.h"

using namespace platform;

namespace {

const Color kSearchMenusBar = Color::rgb(40, 110, 180);
const Color kSearchMenusInk = Color::rgb(60, 60, 64);

// A search screen's header and a few list rows under the menu; the
// settings button sits at the right of the header.
class SearchMenusGalleryScreen : public TRBasicViewController,
                                 public TRSearchSettingsMenuOwner,
                                 public KSShadowPanelDelegate {
public:
    // The flag selects between the two forms: header height, number and text of the fields, the
    // menu's sections, and whether the menu stays open after a service is chosen.
    explicit SearchMenusGalleryScreen(bool directions) : directions_(directions) {}
    void loadContentView() override {
        auto content = std::make_shared<View>(Rect{0, 0, 390, 844});
        content->setBackgroundColor(Color::whiteColor());
        // The header has to cover its fields, which are 36 high and start at 56 with a step of 44.
        // One field ends at 92, inside 110; two end at 136, inside 150.
        const double barHeight = directions_ ? 150 : 110;
        auto bar = std::make_shared<View>(Rect{0, 0, 390, barHeight});
        bar->setBackgroundColor(kSearchMenusBar);
        content->addSubview(bar);
        const char* fields[] = {"Current position", "Lake Gate"};
        const size_t count = directions_ ? 2 : 1;
        for (size_t i = 0; i < count; ++i) {
            auto field = std::make_shared<View>(Rect{16, 56 + 44.0 * double(i), 300, 36});
            field->setBackgroundColor(Color::whiteColor());
            field->setCornerRadius(8);
            bar->addSubview(field);
            auto text = std::make_shared<Label>(Rect{12, 4, 276, 28});
            text->setText(directions_ ? fields[i] : "Search places or coordinates");
            text->setTextColor(directions_ ? kSearchMenusInk : Color::rgb(150, 150, 155));
            field->addSubview(text);
        }
        // Kept as a member because searchMenusOpen needs it as the menu's anchor. It starts at
        // 324, clear of the fields, which end at 316.
        button = std::make_shared<Button>(Rect{324, 56, 56, 36});
        button->setTitleForState(std::string("Settings"), ControlStateNormal);
        button->setTitleColorForState(Color::whiteColor(), ControlStateNormal);
        button->titleLabel()->setFont(Font::systemFont(13));
        bar->addSubview(button);
        const char* rows[] = {"West Lake Museum", "30.5, 120.25", "Lakeside 8, Nanshan Road",
                              "Quay Street, Cork"};
        for (size_t i = 0; i < std::size(rows); ++i) {
            // Rows are placed relative to the header, so they move down with the taller one. Under
            // the 110 header the first label is at 124 with its line at 162, and the next label is
            // at 176.
            auto row = std::make_shared<Label>(Rect{20, barHeight + 14 + 52.0 * double(i), 350, 30});
            row->setText(rows[i]);
            row->setTextColor(kSearchMenusInk);
            content->addSubview(row);
            auto line = std::make_shared<View>(Rect{20, barHeight + 52 + 52.0 * double(i), 370, 1});
            line->setBackgroundColor(Color::rgb(220, 220, 224));
            content->addSubview(line);
        }
        setContentView(content);
    }
    TRBasicViewController* searchSettingsScreen() override { return this; }
    std::shared_ptr<TRShadowMenu> searchSettingsMenu() const override { return menu; }
    std::vector<SectionPtr> sectionsOfSettingsMenu() override {
        // The sections get a weak owner because this screen holds the menu strongly; a strong
        // pointer back from the menu's sections would let the two keep each other alive. The cast
        // goes through sharedScreen, so the screen must itself be owned by a shared_ptr, as it is
        // in searchMenusOpen.
        std::weak_ptr<TRSearchSettingsMenuOwner> owner =
            std::dynamic_pointer_cast<SearchMenusGalleryScreen>(sharedScreen());
        return directions_ ? TRSearchDirectionSettingsMenuSections(owner)
                           : TRSearchPlaceSettingsMenuSections(owner);
    }
    bool keepsSettingsMenuOpenAfterServiceChoice() const override { return directions_; }
    void panelDidDismiss(KSShadowPanel& panel) override {
        // Only the panel stored here is released, so the dismissal of some other panel leaves the
        // current menu in place. The reset may drop the last reference to the panel, which is why
        // nothing uses it afterwards.
        if (menu.get() == &panel)
            menu.reset();
    }
    std::string className() const override { return "SearchMenusGalleryScreen"; }

    std::shared_ptr<Button> button;
    // Null until searchMenusOpen stores the presented menu, and null again once that menu has been
    // dismissed.
    std::shared_ptr<TRShadowMenu> menu;

private:
    bool directions_;
};

// The pictures outlive their builders.
std::vector<std::shared_ptr<SearchMenusGalleryScreen>>& searchMenusKeptScreens() {
    // Each opened screen is added and none is removed. These strong references let the menu's weak
    // owner still be locked after searchMenusOpen has returned.
    static auto* kept = new std::vector<std::shared_ptr<SearchMenusGalleryScreen>>;
    return *kept;
}

// The menu reads the settings as it is made; the program's own settings
// are put back afterwards.
void searchMenusOpen(View& root, TestDriver& driver, bool directions) {
    TRSettingsDAO& settings = TRSettingsDAO::sharedDAO();
    const int64_t service = settings.searchAPI();
    // Plain auto makes a copy, so the saved key keeps its old value when the setting is
    // overwritten below.
    const auto key = settings.googleSearchAPIKey();
    const int64_t avoid = settings.searchRouteAvoidCondition();
    const bool alternatives = settings.searchRouteHasAlternativeResults();
    // The overrides have to be in place before the menu is presented. They give the pictures the
    // same choices whatever was set before.
    settings.setSearchAPI(3);
    settings.setGoogleSearchAPIKey(std::string());
    settings.setSearchRouteAvoidCondition(1);
    settings.setSearchRouteHasAlternativeResults(true);

    auto screen = std::make_shared<SearchMenusGalleryScreen>(directions);
    searchMenusKeptScreens().push_back(screen);
    auto view = screen->view();
    view->setFrame(root.bounds());
    root.addSubview(view);
    driver.settle();
    // The button is null until loadContentView has run, so the screen's view is asked for, sized
    // and settled before the button is dereferenced here.
    screen->menu = TRSearchPresentSettingsMenu(*screen, *screen->button, screen);
    // The menu pops out of its button: the picture shows it at rest.
    driver.advance(1);

    // Each of the four saved values goes back here. An early return added between the overrides
    // and this point would leave the gallery's values in the settings.
    settings.setSearchAPI(service);
    settings.setGoogleSearchAPIKey(key);
    settings.setSearchRouteAvoidCondition(avoid);
    settings.setSearchRouteHasAlternativeResults(alternatives);
}

} // namespace

namespace TRScreenGallerySearchMenus {

void placeMenu(View& root, TestDriver& driver) {
    searchMenusOpen(root, driver, false);
}

void directionMenu(View& root, TestDriver& driver) {
    searchMenusOpen(root, driver, true);
}

void handoffSheet(View& root, TestDriver& driver) {
    auto header = std::make_shared<View>(Rect{0, 0, 390, 100});
    header->setBackgroundColor(kSearchMenusBar);
    root.addSubview(header);
    auto title = std::make_shared<Label>(Rect{20, 56, 350, 30});
    title->setFont(Font::boldSystemFont(20));
    title->setTextColor(Color::whiteColor());
    title->setText("Lake Gate");
    header->addSubview(title);
    auto coordinate = std::make_shared<Label>(Rect{20, 120, 350, 30});
    coordinate->setText("30.250000, 120.150000");
    coordinate->setTextColor(kSearchMenusInk);
    root.addSubview(coordinate);

    // Every program counts as installed for the picture; nothing opens.
    Application& application = Application::shared();
    application.setURLOpener([](const std::string&) { return false; });
    application.setURLCanOpenChecker([](const std::string&) { return true; });
    auto place = std::make_shared<TRUserPlacemark>(TRLocationCoordinate{30.25, 120.15},
                                                   TRCoordinateTypeReal, 30);
    place->setTitle(std::string("Lake Gate"));
    TRShowRouteToOtherAppsActionSheet(place, nullptr, nullptr);
    // The hooks are emptied as soon as the sheet call returns, so that the answer "installed" for
    // every address does not carry over to later pictures. The sheet therefore has to ask what is
    // installed during that call; a question put off until later would no longer reach the checker
    // set above.
    application.setURLOpener({});
    application.setURLCanOpenChecker({});
    driver.advance(0.3);
}

void streetView(View& root, TestDriver& driver) {
    // A China place needs no key of the user's; without the network the page
    // shows its title over the no-panorama text. The title would end the
    // script element were it escaped for JSON only.
    auto place = std::make_shared<TRUserPlacemark>(TRLocationCoordinate{30.25, 120.15},
                                                   TRCoordinateTypeReal, 30);
    place->setTitle(std::string("Gate \"North\" </script> & Co's"));
    auto screen = TRFullScreenWebViewController::viewControllerWithTitleDelegate(
        Bundle::main()->localizedStringForKeyValueTable("Detail_Title_StreetView", "", ""),
        nullptr);
    screen->setShowNavigationButtons(false);
    // If no page can be made for the place, an empty string is loaded, so the screen is still
    // shown.
    screen->setHTMLStringWithBaseURLInsertStyle(TRStreetViewHTMLOfItem(*place).value_or(""),
                                                std::nullopt, false);
    TRScreenGallerySetup::showScreen(root, driver, screen);
    driver.settle();
    // Without a display the picture ends here, with the screen shown but no wait for the page. The
    // order of the tests matters: the web view is looked at only after the display has opened.
    if (!TRScreenGalleryWeb::openDisplay() || !screen->webView())
        return;
    // Loading happens outside the driver's time, so the display itself is run until the screen
    // reports a layout status other than 0, with 30 as the limit.
    TRScreenGalleryWeb::runDisplayUntil([&] { return screen->layoutStatus() != 0; }, 30);
    bool snapped = false;
    screen->webView()->takeSnapshot([&](std::optional<Bytes>) { snapped = true; });
    TRScreenGalleryWeb::runDisplayUntil([&] { return snapped; }, 30);
    driver.settle();
}

} // namespace TRScreenGallerySearchMenus
