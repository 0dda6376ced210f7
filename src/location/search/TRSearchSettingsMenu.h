#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "uikit/shadow/KSShadowMenu.h"

class TRBasicViewController;
class TRInputTextViewController;
namespace platform {
class View;
} // namespace platform

// The settings menu of the two search screens: the search service for both,
// the road type to avoid and alternative routes for directions. Choices are
// settings, read by the next search. Main thread only.

// What a search screen lends its menu. The screen holds the open menu
// (`_settingsMenu`) and builds its sections (`_sectionsOfSettingsMenu`)
// from the makers below.
class TRSearchSettingsMenuOwner {
public:
    using SectionPtr = std::shared_ptr<KSSimpleCellSection>;

    virtual ~TRSearchSettingsMenuOwner() = default;
    // The screen alerts show in and the key entry is pushed on.
    virtual TRBasicViewController* searchSettingsScreen() = 0;
    // The open menu, nil while closed.
    virtual std::shared_ptr<TRShadowMenu> searchSettingsMenu() const = 0;
    // Fresh sections of the screen's menu.
    virtual std::vector<SectionPtr> sectionsOfSettingsMenu() = 0;
    // The service changed through the menu or the key entry: the place
    // screen reloads its category section (fade).
    virtual void searchSettingsServiceDidChange() {}
    // YES: a chosen service refreshes the open menu and keeps it open
    // (directions); NO: the menu closes (place).
    virtual bool keepsSettingsMenuOpenAfterServiceChoice() const { return false; }
};

// The service section, cells Apple (1), Google (0), AutoNavi (3); service 2
// checks none. Choosing Google without a key alerts and changes nothing.
TRSearchSettingsMenuOwner::SectionPtr
TRSearchServiceMenuSection(const std::weak_ptr<TRSearchSettingsMenuOwner>& owner);
// The avoid section, nil while the service is neither 0 nor 3 (busy
// traffic only with 3).
TRSearchSettingsMenuOwner::SectionPtr TRSearchAvoidMenuSection();
// One switch cell: ask for alternative routes.
TRSearchSettingsMenuOwner::SectionPtr TRSearchAlternativesMenuSection();

// The place screen's sections: the service section.
std::vector<TRSearchSettingsMenuOwner::SectionPtr>
TRSearchPlaceSettingsMenuSections(const std::weak_ptr<TRSearchSettingsMenuOwner>& owner);
// The directions screen's sections: service, avoid (when it has cells),
// alternatives; every section but the last ends with a separator row.
std::vector<TRSearchSettingsMenuOwner::SectionPtr>
TRSearchDirectionSettingsMenuSections(const std::weak_ptr<TRSearchSettingsMenuOwner>& owner);

// The settings button's action: ends the screen's editing, dismisses the
// open menu, makes a new one of the owner's sections (cancel touch on
// auto-dismiss, prefer sides 2, the delegate) and presents it in the
// screen's view at the button. Answers the new menu for `_settingsMenu`.
std::shared_ptr<TRShadowMenu>
TRSearchPresentSettingsMenu(TRSearchSettingsMenuOwner& owner, platform::View& button,
                            const std::shared_ptr<KSShadowPanelDelegate>& delegate);

// The Google key entry: stores the entered text as the key (also when
// empty), then calls didStore; answers YES. Its help button opens the
// manual page on the key. The caller pushes it.
std::shared_ptr<TRInputTextViewController>
TRMakeGoogleSearchAPIKeyInputViewController(std::function<void()> didStore);
