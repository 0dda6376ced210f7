// The start-up steps that guard the stored data: the data-model upgrade, the
// removal of the online map sample older versions added on their own, and
// the repairs offered after starts that ended while the items loaded.
#include <atomic>

#include "app/main/TRMainViewController.h"
#include "app/startup/TRStartupLocalized.h"
#include "app/startup/TRStartupRepairPanelController.h"
#include "foundation/files/KSFileUtilities.h"
#include "foundation/format/KSMeasurementFormatter.h"
#include "foundation/log/KSFileLog.h"
#include "foundation/text/KSStringSearch.h"
#include "foundation/text/KSTimeZone.h"
#include "model/item/TRItemRegistry.h"
#include "platform/Dispatch.h"
#include "platform/Format.h"
#include "platform/NotificationCenter.h"
#include "platform/Paths.h"
#include "store/config/TRConfigurationsDAO.h"
#include "store/dao/TRUserDataDAO.h"
#include "store/settings/TRAppInfo.h"
#include "store/settings/TRSettingsDAO.h"
#include "uikit/alert/KSPopAlertController.h"

namespace {

// Only joins the path; whether the folder exists is left to the caller to test.
std::string oldDataFolderPath() {
    return platform::paths::library() + "/com.kesora.tervio/.olddata";
}

// Both repair paths report through here. The title is left out, so the alert shows just the
// sentence picked by the flag.
void showRepairResultAlert(TRMainViewController& screen, bool succeeded) {
    screen.showAlertWithTitleMessage(
        std::nullopt, TRStartupLocalizedString(succeeded ? "StartupRepair_Repair_Completed"
                                                         : "StartupRepair_Repair_Failed"));
}

} // namespace

// ---- Upgrade ------------------------------------------------------------------

void TRMainViewController::tryToUpdateUserDataWithCompletion(std::function<void()> completion) {
    // The folder is removed once its v1 subfolder holds the success marker; without the marker it
    // stays where it is. The marker lies inside the folder and goes with it, so the next start
    // finds nothing to remove.
    const std::string oldData = oldDataFolderPath();
    if (KSFileExistAtPath(oldData + "/v1/.update_succeed"))
        KSFileRemoveIfExistAtPath(oldData);
    auto dao = TRUserDataDAO::sharedDAO();
    // Stays false when there is no store or its disk image is malformed. The version is not asked
    // then, and the start goes on along the same path as with a store that is up to date.
    bool needsUpdate = false;
    std::string version;
    if (dao && !dao->diskImageIsMalformed())
        TRUserDataDAO::queryWithBlock([&](TRUserDataDAO& store) {
            // The version is read in the same query as the answer, and only when an upgrade is
            // due, because it serves just to choose the title below.
            needsUpdate = store.needVersionUpdate();
            if (needsUpdate)
                version = store.currentVersion();
        });
    // Without an upgrade the completion runs before this method returns; after an upgrade it runs
    // later, from a main queue block. Callers must cope with both. In both cases the ready flag is
    // set first, so the steps in the completion already find it true.
    if (!needsUpdate) {
        setUserDataDAOIsReady(true);
        if (completion)
            completion();
        return;
    }
    // Lowered before the work starts, so that raising it after a successful upgrade counts as a
    // change and posts the ready notification.
    setUserDataDAOIsReady(false);
    // A store older than kLongTimeUpgradeVersion gets a second paragraph under the title, set off
    // by an empty line.
    std::string title = TRStartupLocalizedString("Update_Version_Title");
    if (KSString::isBelowVersion(version, kLongTimeUpgradeVersion))
        title += KSFormat("\n\n%@", TRStartupLocalizedString("Update_Version_Title_Long_Time"));
    showProgressWithTitleCancelButtonAnimated(title, false, true);
    // Held weakly, so a long upgrade does not keep the screen alive. Each block that comes back to
    // the main queue locks it again and does nothing if it is gone.
    std::weak_ptr<TRMainViewController> weak = selfAs<TRMainViewController>();
    // The upgrade runs off the main queue, which stays free to draw the progress that the
    // callbacks post to it.
    platform::DispatchQueue::global()->async([weak, dao, completion] {
        KSError error;
        // Held for the whole upgrade, reads between its steps included; its
        // callbacks only post to the main queue, which never waits for it.
        dao->lockForAccess();
        const bool upgraded = dao->versionUpdateWithTransactionOnProgressAlertBlock(
            [weak](float progress) {
                // The progress value is captured by copy, because the upgrade may have moved on by
                // the time the main queue runs this block.
                platform::DispatchQueue::main()->async([weak, progress] {
                    if (auto self = weak.lock())
                        self->updateProgress(progress);
                });
            },
            [weak](const std::string& alertTitle, const std::string& message) {
                platform::DispatchQueue::main()->async([weak, alertTitle, message] {
                    if (auto self = weak.lock())
                        self->showAlertWithTitleMessage(alertTitle, message);
                });
            },
            &error);
        // Released before the result is posted, so the steps started by the completion do not run
        // under the upgrade's lock.
        dao->unlockForAccess();
        // The main queue runs its blocks in order, so progress and alerts posted earlier are
        // handled before the busy screen is taken down here.
        platform::DispatchQueue::main()->async([weak, upgraded, completion] {
            // With the screen gone the completion is dropped as well, since the remaining start-up
            // steps belong to it.
            auto self = weak.lock();
            if (!self)
                return;
            // Done before the result is looked at, so success and failure both end the progress
            // display.
            self->hideAllBusyScreenAnimated(true);
            if (!upgraded) {
                // The store rolled back: the old data stays as it was and
                // nothing else starts.
                self->showUpgradeFailedAlert();
                return;
            }
            self->setUserDataDAOIsReady(true);
            if (completion)
                completion();
        });
    });
}

// Posts only on the step from not ready to ready: false to true posts, true to true and any change
// to false just store the value. The flag is written before the post, so an observer that reads it
// sees the new state.
void TRMainViewController::setUserDataDAOIsReady(bool ready) {
    const bool became = ready && !m_userDataDAOIsReady;
    m_userDataDAOIsReady = ready;
    if (became)
        platform::NotificationCenter::defaultCenter().post(userDataDidBecomeReadyNotification,
                                                           static_cast<const void*>(this));
}

// The OK button has no handler and merely closes the alert; the other button leads to the error
// report mail. The ready flag is not touched here and stays false after the failed upgrade.
void TRMainViewController::showUpgradeFailedAlert() {
    std::weak_ptr<TRMainViewController> weak = selfAs<TRMainViewController>();
    KSPopAlertController::
        showAlertWithTitleMessageCancelButtonTitleOnClickedCancelButtonOtherButtonTitleOnClickedOtherButtonInViewController(
            TRStartupLocalizedString("Update_Version_Error_TT"), std::nullopt,
            TRStartupLocalizedString("OK"), nullptr,
            TRStartupLocalizedString("App_Set_ErrorReport_TT"),
            [weak] {
                if (auto self = weak.lock())
                    self->showErrorReportMail();
            },
            this);
}

// ---- Online map sample ----------------------------------------------------------

bool TRMainViewController::tryToDeleteAutoAddedOnlineMapSample() {
    // The result is false without a store or when the deletion fails. It is true when the sample
    // was deleted and also when there was nothing to delete.
    if (!TRUserDataDAO::sharedDAO())
        return false;
    // The query only picks the candidate; the deletion follows in an update of its own. An empty
    // pointer after the query means that one of the tests failed and nothing is to be removed.
    std::shared_ptr<TRItem> sample;
    TRUserDataDAO::queryWithBlock([&](TRUserDataDAO& dao) {
        // The ID alone is not enough to delete an item. Its type, its title and its insertion date
        // must fit too, so an item that was renamed, for example, is kept.
        if (!dao.existItemOfID(kOnlineMapSampleItemID))
            return;
        auto item = dao.itemOfIDWithDetail(kOnlineMapSampleItemID, false, nullptr);
        if (!item || TRItemTypeOfClass(item->itemClass()) != TRItemTypeOnlineTiledMap ||
            item->title().value_or("") != kOnlineMapSampleTitle)
            return;
        auto inserted = dao.insertDateOfItemID(kOnlineMapSampleItemID);
        // The string names no time zone, so the local one is passed along. With the limit at the
        // start of 2022, an item inserted in 2021 stays and one from 2023 is taken. If either date
        // is missing, the item stays.
        auto since = KSMeasurementFormatter::dateFromXMLTimeStringDefaultTimeZone(
            std::string("2022-1-1"), KSTimeZone::localTimeZone());
        if (inserted && since && *inserted > *since)
            sample = item;
    });
    if (!sample)
        return true;
    return TRUserDataDAO::updateWithBlock(
        nullptr, [&](TRUserDataDAO& dao, KSError* error) { return dao.deleteItem(sample, error); });
}

// ---- Repair ----------------------------------------------------------------------------

void TRMainViewController::tryToRepairDataWithCompletion(std::function<void()> completion) {
    // With no repair needed the completion runs within this call. Otherwise it waits until the
    // panel is confirmed and the chosen repairs are through.
    if (!TRSettingsDAO::sharedDAO().startupNeedRepair()) {
        if (completion)
            completion();
        return;
    }
    // The screen holds the panel and the panel's block refers back to the screen. A strong
    // reference in the block would close that circle and keep both alive.
    std::weak_ptr<TRMainViewController> weak = selfAs<TRMainViewController>();
    currentStartupRepairPC_ = TRStartupRepairPanelController::panelWithDidConfirmBlock(
        [weak, completion](const platform::Dictionary& options) {
            auto self = weak.lock();
            if (!self)
                return;
            // The panel is hidden through the member, so the member can be cleared only after
            // this.
            if (auto panel = self->currentStartupRepairPC_)
                self->hideChildViewControllerAnimatedCompletion(panel, true, nullptr);
            self->currentStartupRepairPC_.reset();
            self->applyRepairOptionsCompletion(options, completion);
        });
    showChildViewControllerAnimatedCompletion(currentStartupRepairPC_, true, nullptr);
}

// Media and track recovery are dealt with at once on the calling thread, while hiding the items
// goes to a background queue. At most one result alert appears: none if no option was chosen, one
// here if only the quick options were, and one after the update if the items are hidden as well.
void TRMainViewController::applyRepairOptionsCompletion(const platform::Dictionary& options,
                                                        std::function<void()> completion) {
    const bool hideMedia = KSDictionary::hideAllMediaItemsKey(options);
    const bool discardRecovery = KSDictionary::discardTrackPathRecovery(options);
    const bool hideItems = KSDictionary::hideAllItemsKey(options);
    if (hideMedia)
        TRConfigurationsDAO::sharedDAO().setMediaGroup(nullptr);
    if (discardRecovery) {
        if (auto manager = TRGPSTrackManager::sharedManager())
            manager->removeAllData();
    }
    if (!hideItems) {
        if (hideMedia || discardRecovery)
            showRepairResultAlert(*this, true);
        if (completion)
            completion();
        return;
    }
    // Covers the screen while the store is updated in the background; the block posted back to the
    // main queue takes it down again.
    showBusyScreenAnimated(true);
    std::weak_ptr<TRMainViewController> weak = selfAs<TRMainViewController>();
    platform::DispatchQueue::global()->async([weak, completion] {
        const bool hidden = TRUserDataDAO::updateWithBlock(
            nullptr, [](TRUserDataDAO& dao, KSError* error) { return dao.hideAllItems(error); });
        platform::DispatchQueue::main()->async([weak, hidden, completion] {
            auto self = weak.lock();
            if (!self)
                return;
            self->hideAllBusyScreenAnimated(true);
            showRepairResultAlert(*self, hidden);
            // Runs whether or not the items could be hidden, unlike after a failed upgrade, where
            // the start stops.
            if (completion)
                completion();
        });
    });
}

// ---- Error report -----------------------------------------------------------------------

void TRMainViewController::showErrorReportMail() {
    // Without a way to send mail an alert says so, and no composer is created.
    if (!platform::MailComposeViewController::canSendMail()) {
        KSPopAlertController::showAlertWithTitleMessageInViewController(
            TRStartupLocalizedString("App_Set_ContactUs_Error_NoMail_TT"),
            TRStartupLocalizedString("App_Set_ContactUs_Error_NoMail_MSG"), this);
        return;
    }
    auto composer = std::make_shared<platform::MailComposeViewController>();
    composer->setMailComposeDelegate(selfAs<TRMainViewController>());
    composer->setTitle(TRStartupLocalizedString("App_Set_ErrorReport_TT"));
    composer->setToRecipients({kSupportMailAddress});
    composer->setSubject(KSFormat(TRStartupLocalizedString("App_Set_ErrorReport_Mail_Subject"),
                                  TRAppInfo::appName().value_or("")));
    // The log is attached, and the body text set, only when there is a log with content. Otherwise
    // the mail opens with just its title, recipient and subject.
    if (auto log = KSApplicationErrorLogContent(); log && !log->empty()) {
        composer->setMessageBodyIsHTML(
            TRStartupLocalizedString("App_Set_ErrorReport_Mail_Content_HasError"), true);
        composer->addAttachmentDataMimeTypeFileName(*log, "text/plain", "errors.log");
    }
    // The member keeps the composer alive after the local reference ends with this method.
    mailComposer_ = composer;
    presentViewControllerAnimatedCompletion(composer, true, nullptr);
}
