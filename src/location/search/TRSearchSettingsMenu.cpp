/*
 * Builds the sections of the search settings menu, shows the menu at its button and writes
 * accepted choices straight to TRSettingsDAO. Check marks and subtitles are worked out from the
 * settings while the cells are built, so a menu that stays open shows a changed service only after
 * its sections are rebuilt and reloaded. Service and alert callbacks hold the owner weakly, so a
 * menu or an alert does not keep the screen alive. Choosing service 0 without a valid key leads
 * through an alert to the key entry, which selects the service once a valid key is stored.
 */
#include "location/search/TRSearchSettingsMenu.h"

#include <optional>
#include <string>

#include "detail/input/TRInputTextViewController.h"
#include "platform/Bundle.h"
#include "platform/Format.h"
#include "store/settings/TRAppInfo.h"
#include "store/settings/TRSettingsDAO.h"
#include "ui/Application.h"
#include "uikit/alert/KSPopAlertController.h"
#include "uikit/scheme/TRUIResourceManager.h"
#include "uikit/screen/TRBasicViewController.h"
#include "uikit/shadow/TRShadowMenuCell.h"

namespace {

using SectionPtr = TRSearchSettingsMenuOwner::SectionPtr;
using OwnerRef = std::weak_ptr<TRSearchSettingsMenuOwner>;

std::string searchMenuLocalized(const std::string& key) {
    return platform::Bundle::main()->localizedStringForKeyValueTable(key, "", "");
}

std::shared_ptr<KSSimpleCell> searchMenuCheckedCell(const std::string& title,
                                                    const std::optional<std::string>& subtitle,
                                                    bool checked,
                                                    KSSimpleCell::DidSelectRowBlock block) {
    auto cell =
        TRShadowMenuCell::cellWithTitleSubtitleIconNameButtonImageDidSelectRowBlockDidTapButtonBlock(
            title, subtitle, std::nullopt, nullptr, std::move(block), {});
    cell->setChecked(checked);
    return cell;
}

// Does nothing while no menu is open, for example when the key entry finishes after the menu was
// closed. The sections are asked for anew because the check marks and the missing-key subtitle are
// decided while building them.
void searchMenuReloadOpenMenu(TRSearchSettingsMenuOwner& owner) {
    if (auto menu = owner.searchSettingsMenu())
        menu->reloadWithSectionsAnimated(owner.sectionsOfSettingsMenu(), true);
}

void searchMenuPushKeyEntry(const OwnerRef& ref) {
    auto owner = ref.lock();
    TRBasicViewController* screen = owner ? owner->searchSettingsScreen() : nullptr;
    if (!screen)
        return;
    auto input = TRMakeGoogleSearchAPIKeyInputViewController([ref] {
        auto self = ref.lock();
        TRSettingsDAO& settings = TRSettingsDAO::sharedDAO();
        // The key entry stores empty text too, so the key is tested again before the service is
        // switched. Without a valid key the previous service stays selected.
        if (!self || !settings.hasValidGoogleSearchAPIKey())
            return;
        // Stored before the reload, since the new sections read the current service to place the
        // check mark.
        settings.setSearchAPI(0);
        searchMenuReloadOpenMenu(*self);
        self->searchSettingsServiceDidChange();
    });
    screen->pushViewControllerAnimated(input, true);
}

// The alert keeps the menu open and the service unchanged.
void searchMenuAlertMissingKey(const OwnerRef& ref) {
    auto owner = ref.lock();
    TRBasicViewController* screen = owner ? owner->searchSettingsScreen() : nullptr;
    const std::string message = KSFormat(searchMenuLocalized("Geocode_No_API_Key_MSG").c_str(),
                                         TRSettingsDAO::nameOfSearchAPI(0));
    KSPopAlertController::
        showAlertWithTitleMessageCancelButtonTitleOnClickedCancelButtonOtherButtonTitleOnClickedOtherButtonInViewController(
            std::nullopt, message, KSPopAlertController::defaultCancelButtonTitle(), {},
            searchMenuLocalized("SetNow"), [ref] { searchMenuPushKeyEntry(ref); }, screen);
}

// Handles a tap on a service row. The dismiss flag is only ever set to false here; where it is
// left alone, the value the menu passed in stands. Service 0 without a valid key returns before
// the setting is touched, so the old service stays in force.
void searchMenuChooseService(const OwnerRef& ref, int64_t service, bool* dismiss) {
    TRSettingsDAO& settings = TRSettingsDAO::sharedDAO();
    if (service == 0 && !settings.hasValidGoogleSearchAPIKey()) {
        if (dismiss)
            *dismiss = false;
        searchMenuAlertMissingKey(ref);
        return;
    }
    // Written before the owner is looked up, so the choice counts even when the screen is already
    // gone.
    settings.setSearchAPI(service);
    auto owner = ref.lock();
    if (!owner)
        return;
    if (owner->keepsSettingsMenuOpenAfterServiceChoice()) {
        if (dismiss)
            *dismiss = false;
        searchMenuReloadOpenMenu(*owner);
    }
    owner->searchSettingsServiceDidChange();
}

struct SearchServiceRow {
    const char* titleKey;
    int64_t service;
};
// The order of the entries is the order of the cells. The numbers are the values stored by
// setSearchAPI and compared with 0 and 3 elsewhere, so rows may be reordered but not renumbered.
constexpr SearchServiceRow kSearchServiceRows[] = {
    {"Other_Set_Search_API_Opt_Apple", 1},
    {"Other_Set_Search_API_Opt_Google", 0},
    {"Other_Set_Search_API_Opt_AutoNav", 3},
};

struct SearchAvoidRow {
    const char* titleKey;
    int64_t avoid;
};
// Conditions start at 1 because 0 is stored when no road type is to be avoided.
constexpr SearchAvoidRow kSearchAvoidRows[] = {
    {"Directions_Avoid_Tolls", 1},
    {"Directions_Avoid_Highways", 2},
    {"Directions_Avoid_BusyTraffic", 3},
};

} // namespace

SectionPtr TRSearchServiceMenuSection(const OwnerRef& owner) {
    const TRUIResourceManager& scheme = TRUIResourceManager::currentScheme();
    // The capacity of 4 covers the three service cells and the separator line that the directions
    // menu appends.
    auto section = KSSimpleCellSection::sectionWithTitleFontColorBackgroundColorContentPaddingCapacity(
        searchMenuLocalized("Other_Set_Search_API_TT"), scheme.menuCellSectionTitleFont(),
        scheme.menuCellSectionTitleColor(), scheme.menuCellBGColor(),
        platform::EdgeInsets{6, 10, 10, 10}, 4);
    TRSettingsDAO& settings = TRSettingsDAO::sharedDAO();
    const int64_t current = settings.searchAPI();
    for (const SearchServiceRow& row : kSearchServiceRows) {
        std::optional<std::string> subtitle;
        // The row can still be tapped without a key: the subtitle tells the user beforehand, and
        // the tap then brings up the alert.
        if (row.service == 0 && !settings.hasValidGoogleSearchAPIKey())
            subtitle = searchMenuLocalized("Other_Set_Search_API_DESC_NoKey");
        const int64_t service = row.service;
        section->addCell(searchMenuCheckedCell(
            searchMenuLocalized(row.titleKey), subtitle, current == service,
            [owner, service](KSSimpleCell&, bool* dismiss, KSSimpleCellCheckAction*) {
                searchMenuChooseService(owner, service, dismiss);
            }));
    }
    return section;
}

// Offers the conditions that fit the current service: service 0 gets conditions 1 and 2, service 3
// gets all three. The stored condition is not changed here, so with condition 3 stored and service
// 0 selected no row is checked.
SectionPtr TRSearchAvoidMenuSection() {
    TRSettingsDAO& settings = TRSettingsDAO::sharedDAO();
    const int64_t service = settings.searchAPI();
    if (service != 0 && service != 3)
        return nullptr;
    const int64_t current = settings.searchRouteAvoidCondition();
    auto section = KSSimpleCellSection::section();
    for (const SearchAvoidRow& row : kSearchAvoidRows) {
        if (row.avoid == 3 && service != 3)
            continue;
        const int64_t avoid = row.avoid;
        section->addCell(searchMenuCheckedCell(
            searchMenuLocalized(row.titleKey), std::nullopt, current == avoid,
            [avoid](KSSimpleCell& cell, bool* dismiss, KSSimpleCellCheckAction* action) {
                // Tapping the checked row stores 0, and tapping another row replaces the stored
                // condition. With 2 stored and its row checked, a tap on that row gives 0, while a
                // tap on row 1 gives 1.
                TRSettingsDAO::sharedDAO().setSearchRouteAvoidCondition(cell.isChecked() ? 0
                                                                                         : avoid);
                if (action)
                    *action = 5;
                if (dismiss)
                    *dismiss = false;
            }));
    }
    return section;
}

// Needs no owner: the switch starts from the stored value, and its callback writes the new state
// directly without reloading the menu.
SectionPtr TRSearchAlternativesMenuSection() {
    auto section = KSSimpleCellSection::sectionWithCapacity(1);
    section->addCell(
        KSSimpleCell::
            cellWithTitleSubtitleIconNameSwitchOnTurnOnSwitchWhenSelectedDidSelectRowBlockDidChangeSwitchBlock(
                searchMenuLocalized("Directions_Alternatives"), std::nullopt, std::nullopt,
                TRSettingsDAO::sharedDAO().searchRouteHasAlternativeResults(), true, {},
                [](KSSimpleCell&, platform::Switch& theSwitch, bool*) {
                    TRSettingsDAO::sharedDAO().setSearchRouteHasAlternativeResults(
                        theSwitch.isOn());
                }));
    return section;
}

std::vector<SectionPtr> TRSearchPlaceSettingsMenuSections(const OwnerRef& owner) {
    return {TRSearchServiceMenuSection(owner)};
}

std::vector<SectionPtr> TRSearchDirectionSettingsMenuSections(const OwnerRef& owner) {
    std::vector<SectionPtr> sections{TRSearchServiceMenuSection(owner)};
    auto avoid = TRSearchAvoidMenuSection();
    // A null section has to be left out here, because the separator loop below dereferences every
    // entry.
    if (avoid && !avoid->cells().empty())
        sections.push_back(avoid);
    sections.push_back(TRSearchAlternativesMenuSection());
    // Runs once all sections are in place, since which one is last depends on the avoid section:
    // with three sections the first two get a line, with two only the first. The line becomes part
    // of the section, so the sections must be built afresh for each menu or lines would pile up.
    for (size_t i = 0; i + 1 < sections.size(); ++i)
        sections[i]->addCell(TRShadowMenuCell::seperatorLineCell());
    return sections;
}

// Without a screen or a view it answers null and leaves an open menu alone. The caller must keep
// the answered menu as the one searchSettingsMenu() returns, because later reloads and the
// dismissal below find it that way.
std::shared_ptr<TRShadowMenu>
TRSearchPresentSettingsMenu(TRSearchSettingsMenuOwner& owner, platform::View& button,
                            const std::shared_ptr<KSShadowPanelDelegate>& delegate) {
    TRBasicViewController* screen = owner.searchSettingsScreen();
    auto root = screen ? screen->view() : nullptr;
    if (!root)
        return nullptr;
    root->endEditing(true);
    // The old menu goes first, as the owner keeps track of only one. If no new menu can be made
    // after this, the old one is gone all the same.
    if (auto open = owner.searchSettingsMenu())
        open->dismiss();
    auto menu = TRShadowMenu::menuWithSections(owner.sectionsOfSettingsMenu());
    if (!menu)
        return nullptr;
    menu->setCancelTouchWhenAutoDismiss(true);
    menu->setPreferSides(2);
    menu->setDelegate(delegate);
    menu->presentInViewTargetViewAnimation(root.get(), &button, 1);
    return menu;
}

// The key is saved before didStore runs, so the callback can ask the settings whether it is valid.
// The help text serves both in the description and as the button's title, which keeps the two
// alike.
std::shared_ptr<TRInputTextViewController>
TRMakeGoogleSearchAPIKeyInputViewController(std::function<void()> didStore) {
    const std::string google = searchMenuLocalized("Other_Set_Search_API_Opt_Google");
    const std::string help = searchMenuLocalized("Other_Set_Search_API_SetKey_HelpButton");
    auto input = std::make_shared<TRInputTextViewController>(
        google + searchMenuLocalized("Other_Set_Search_API_SetKey_Title_Subfix"), std::nullopt,
        KSFormat(searchMenuLocalized("Other_Set_Search_API_SetKey_Desc").c_str(), google, help),
        std::nullopt, false, std::nullopt, 0, 0,
        [didStore](const std::string& text, std::optional<std::string>*) {
            TRSettingsDAO::sharedDAO().setGoogleSearchAPIKey(text);
            if (didStore)
                didStore();
            return true;
        });
    input->setMiddleButtonClickBlock(help, [] {
        if (auto url = TRManualPageURL(5))
            platform::Application::shared().openURL(*url);
    });
    return input;
}
