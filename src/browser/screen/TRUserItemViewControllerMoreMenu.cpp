/*
 * Fills the browser's "more" menu and starts web sharing from it. In browse mode the menu first
 * offers sharing, import and the screens made through a shared binding; in other modes it holds
 * just the working folder, which is kept in the configuration store. Screen makers run only when
 * their row is tapped, and a screen is pushed only if both it and a navigation controller exist.
 * Web sharing checks the network, picks a folder, starts the panel and then finds a screen to host
 * it.
 */
#include "browser/screen/TRUserItemViewController.h"

#include "browser/screen/TRBrowserScreenSeams.h"
#include "browser/tree/TRCategoryPickerPanelController.h"
#include "foundation/image/KSImageNamed.h"
#include "foundation/log/KSFileLog.h"
#include "foundation/net/KSNetExtensions.h"
#include "foundation/net/KSNetworkReachability.h"
#include "foundation/runtime/KSDevice.h"
#include "model/item/TRUserCategory.h"
#include "platform/Bundle.h"
#include "platform/Format.h"
#include "store/config/TRConfigurationsDAO.h"
#include "ui/NavigationController.h"
#include "uikit/shadow/KSShadowMenu.h"
#include "uikit/shadow/TRShadowMenuCell.h"
#include "uikit/toolbar/TRToolView.h"

namespace {

using MoreBrowser = TRUserItemViewController;
using ScreenMaker = std::function<std::shared_ptr<platform::ViewController>()>;

std::string moreLocalized(const std::string& key) {
    return platform::Bundle::main()->localizedStringForKeyValueTable(key, "", "");
}

void pushScreen(MoreBrowser& browser, const std::shared_ptr<platform::ViewController>& screen) {
    if (!screen)
        return;
    if (auto* navigation = browser.navigationController())
        navigation->pushViewControllerAnimated(screen, true);
}

KSSimpleCell::DidSelectRowBlock moreBlock(std::weak_ptr<MoreBrowser> weak,
                                          std::function<void(MoreBrowser&)> body) {
    return [weak = std::move(weak), body = std::move(body)](KSSimpleCell&, bool*,
                                                            KSSimpleCellCheckAction*) {
        if (auto self = weak.lock())
            body(*self);
    };
}

// A row that pushes the screen a binding makes (nothing when unbound).
std::shared_ptr<TRShadowMenuCell> pushRow(const std::weak_ptr<MoreBrowser>& weak, const char* key,
                                          const char* iconName,
                                          ScreenMaker TRBrowserScreenBinding::*maker) {
    return TRShadowMenuCell::
        cellWithTitleSubtitleIconNameButtonImageDidSelectRowBlockDidTapButtonBlock(
            moreLocalized(key), std::nullopt, std::string(iconName), nullptr,
            moreBlock(weak,
                      [maker](MoreBrowser& b) {
                          // The binding is read at the tap and not when the row is built, so a
                          // maker bound in between is found. The pointer to member lets one
                          // function serve the rows of several screens.
                          const ScreenMaker& make = TRBrowserScreenBindingBound().*maker;
                          if (make)
                              pushScreen(b, make());
                      }),
            nullptr);
}

void addBrowseRows(KSShadowMenu& menu, const std::weak_ptr<MoreBrowser>& weak) {
    menu.addCell(
        TRShadowMenuCell::
            cellWithTitleSubtitleIconNameButtonImageDidSelectRowBlockDidTapButtonBlock(
                moreLocalized("Share_Web_Title"), moreLocalized("Share_Web_Descrption"),
                std::string("featureicon_webshare"), nullptr,
                moreBlock(weak, [](MoreBrowser& b) { b.startWebShareFromMoreMenu(); }), nullptr));
    menu.addCell(TRShadowMenuCell::
                     cellWithTitleSubtitleIconNameButtonImageDidSelectRowBlockDidTapButtonBlock(
                         moreLocalized("DataManage_File_TT"), moreLocalized("DataManage_File_STT"),
                         std::string("featureicon_sharefile"), nullptr,
                         moreBlock(weak,
                                   [](MoreBrowser& b) {
                                       const auto& make =
                                           TRBrowserScreenBindingBound().makeImportScreen;
                                       if (!make)
                                           return;
                                       // The import screen starts from the folder the browser
                                       // prefers for saving; without one, the folder ID passed is
                                       // 0.
                                       auto folder = b.preferCategoryForSave();
                                       pushScreen(b, make(1, true, true, nullptr,
                                                          folder ? folder->itemID() : 0, nullptr));
                                   }),
                         nullptr));
    menu.addCell(pushRow(weak, "Backup_Page_Title", "featureicon_backup",
                         &TRBrowserScreenBinding::backupScreen));
    menu.addCell(pushRow(weak, "Icon_Icons_Manage", "featureicon_itemicon",
                         &TRBrowserScreenBinding::iconsScreen));
    menu.addCell(pushRow(weak, "Custom_Properties_Public_TT", "featureicon_public_properties",
                         &TRBrowserScreenBinding::publicPropertiesScreen));
    // Sets these rows apart from the working-folder row, which the caller adds next.
    menu.addCell(TRShadowMenuCell::seperatorLineCell());
}

// A null folder clears both the text and the icon. Layout is requested at the end because the new
// content can need different space.
void showWorkingFolderInRow(KSSimpleCell& cell, const std::shared_ptr<TRUserCategory>& folder) {
    cell.detailTextLabel()->setText(folder ? folder->titleForList() : std::string());
    cell.imageView()->setImage(folder ? folder->iconImageForList() : nullptr);
    cell.setNeedsLayout();
}

// Lets the user pick another working folder; the row shows the pick.
void pickWorkingFolder(MoreBrowser& browser, KSSimpleCell& row) {
    // The picker can outlast the menu row, so the row is held weakly: the pick is saved even if
    // the row is gone, and only the display update is skipped.
    std::weak_ptr<KSSimpleCell> weakRow =
        std::static_pointer_cast<KSSimpleCell>(row.weak_from_this().lock());
    auto picker = TRCategoryPickerPanelController::
        pickerWithCurrentCategoryForItemsWithFooterSelectionBlockDismissBlock(
            TRConfigurationsDAO::sharedDAO().workingCategory(), {},
            moreLocalized("WorkingFolder_Section_Footer"),
            [weakRow](const std::shared_ptr<TRUserCategory>& folder) {
                TRConfigurationsDAO::sharedDAO().setWorkingCategory(folder);
                if (auto cell = weakRow.lock())
                    showWorkingFolderInRow(*cell, folder);
            },
            nullptr);
    browser.showChildViewControllerAnimatedCompletion(picker, true, nullptr);
}

std::shared_ptr<TRShadowMenuCell> workingFolderRow(const std::weak_ptr<MoreBrowser>& weak) {
    // This value only fills the label. The tap block reads the setting again, because the edit
    // button can change the folder while the menu is still open.
    auto folder = TRConfigurationsDAO::sharedDAO().workingCategory();
    auto cell = TRShadowMenuCell::
        cellWithTitleSubtitleIconImageButtonImageDidSelectRowBlockDidTapButtonBlock(
            moreLocalized("WorkingFolder_Section_Header"),
            folder ? std::optional<std::string>(folder->titleForList()) : std::nullopt,
            folder ? folder->iconImageForList() : nullptr, KSImageNamed("cell_button_edit"),
            moreBlock(weak,
                      [](MoreBrowser& b) {
                          if (auto working = TRConfigurationsDAO::sharedDAO().workingCategory())
                              b.performJumpToCategoryAnimated(working, true);
                      }),
            [weak](KSSimpleCell& row, platform::Button&, bool* dismiss) {
                // The menu stays while the picker is up, so the row can show
                // the pick.
                if (dismiss)
                    *dismiss = false;
                if (auto self = weak.lock())
                    pickWorkingFolder(*self, row);
            });
    // Cutting in the middle keeps both the start and the end of a long folder name readable.
    cell->detailTextLabel()->setLineBreakMode(platform::LineBreakMode::TruncateMiddle);
    return cell;
}

} // namespace

void TRUserItemViewController::onClickMoreMenuButton(TRToolView& toolView) {
    auto root = view();
    if (!root)
        return;
    // Browse mode uses seven of the eight cells asked for: five rows, a separator and the working
    // folder. Other modes add only the last of these.
    auto menu = TRShadowMenu::menuWithCellCapacity(8);
    menu->setCancelTouchWhenAutoDismiss(true);
    std::weak_ptr<TRUserItemViewController> weak = selfAs<TRUserItemViewController>();
    if (workMode_ == TRUserItemWorkModeBrowse)
        addBrowseRows(*menu, weak);
    menu->addCell(workingFolderRow(weak));
    menu->presentInViewViewportTargetRectAnimation(
        root.get(), root->bounds(), toolView.convertRectToView(toolView.bounds(), root.get()), 0);
}

void TRUserItemViewController::startWebShareFromMoreMenu() {
    // Only a Wi-Fi connection lets sharing go on; any other status ends in the alert, before a
    // port is tried.
    if (KSNetworkReachability::currentStatus() != KSNetworkStatusReachableViaWiFi) {
        showAlertWithTitleMessage(std::nullopt, moreLocalized("WiFi_Need_Turn_On"));
        return;
    }
    // The user root is shared unless the header lists folders and the current list item is a
    // category, in which case that folder is shared. Any other listing falls back to the root.
    uint64_t categoryID = TRUserCategoryIDUserRoot;
    if (header_ && header_->isListingFavorites())
        if (auto folder = std::dynamic_pointer_cast<TRUserCategory>(currentListItem()))
            categoryID = folder->itemID();
    const auto& binding = TRBrowserScreenBindingBound();
    if (!binding.startWebSharePanel)
        return;
    // Both are passed to the panel starter to fill and are read only if it returns null: the ports
    // go into the message, the error into the log.
    std::vector<uint16_t> portsTried;
    KSError error;
    auto panel = binding.startWebSharePanel(categoryID, moreLocalized("Share_Web_Title"),
                                            moreLocalized("Share_Web_Guide"), &portsTried, &error);
    if (!panel) {
        // Every port tried is named, not only the usual one.
        showAlertWithTitleMessage(
            moreLocalized("Share_Web_Failed_TT"),
            KSFormat(moreLocalized("Share_Web_Failed_MSG"), KSPortListText(portsTried)));
        KSLogError("Can not start HTTP Service on port, error :%@", error);
        return;
    }
    std::shared_ptr<platform::ViewController> host;
    // On devices other than iPhone and iPod touch the panel goes on the main screen, if one is
    // bound. On a phone, or with no such binding, host stays null.
    if (!KSDevice::currentDeviceUIIsForIPhoneOrIPodTouch() && binding.mainScreen)
        host = binding.mainScreen();
    // The cast gives null for an empty host as well as for a screen of another type, and in both
    // cases the browser itself shows the panel.
    if (auto* main = dynamic_cast<TRBasicViewController*>(host.get()))
        main->showChildViewControllerAnimatedCompletion(panel, true, nullptr);
    else
        showChildViewControllerAnimatedCompletion(panel, true, nullptr);
}
