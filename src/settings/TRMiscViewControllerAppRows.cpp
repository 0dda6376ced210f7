// The application rows of the settings screen: help, rating, contact mails,
// the error log, the store page and the about box.

#include "foundation/log/KSFileLog.h"
#include "foundation/text/KSURLExtension.h"
#include "media/share/KSDocumentInteractionController.h"
#include "platform/Bundle.h"
#include "platform/Format.h"
#include "settings/TRMiscViewController.h"
#include "settings/TRSettingsLinks.h"
#include "store/settings/TRAppInfo.h"
#include "store/settings/TRSettingsDAO.h"
#include "ui/Application.h"
#include "ui/TableView.h"
#include "uikit/alert/KSPopAlertAction.h"
#include "uikit/alert/KSPopAlertController.h"

namespace {

std::string appRowsLocalized(const std::string& key) {
    return platform::Bundle::main()->localizedStringForKeyValueTable(key, "", "");
}

// The name may be missing; an empty string then stands in, so that titles and mail subjects can
// still be built.
std::string appRowsDisplayName() {
    return TRAppInfo::appName().value_or(std::string());
}

} // namespace

// Returns true when the cell ID belongs to one of the rows handled here, even if its address is
// missing and nothing opens. False tells the caller that the row is not one of these.
bool TRMiscViewController::selectAppCell(uint32_t cellID) {
    switch (cellID) {
    case TRMiscCellIDOnlineHelp: {
        // Topic 0 asks for the manual's address as it stands, with no topic added to it.
        std::string url = TRSettingsLinks::manualPageURL(0);
        if (!url.empty())
            platform::Application::shared().openURL(url);
        return true;
    }
    case TRMiscCellIDRate:
        openRatingPage();
        return true;
    case TRMiscCellIDContactUs:
        showContactSheet();
        return true;
    case TRMiscCellIDErrorLog:
        previewErrorLog();
        return true;
    case TRMiscCellIDVersion:
        openStorePage();
        return true;
    case TRMiscCellIDAbout:
        showAbout();
        return true;
    default:
        return false;
    }
}

void TRMiscViewController::openRatingPage() {
    std::string url = TRSettingsLinks::addressForInfoKey(TRSettingsLinks::kStoreRatingURLInfoKey);
    if (url.empty())
        return;
    // The reminder is settled in the completion and only after the page did open. A missing
    // address or a failed opening leaves the reminder as it was.
    platform::Application::shared().openURL(url, [](bool opened) {
        // Rated: no reminder to rate any more.
        if (opened)
            TRSettingsDAO::sharedDAO().setNextAlertTimestampForDone();
    });
}

// Tries the store application's address first and falls back to the web page in two cases: there
// is no such address, or opening it is reported as failed. With neither address nothing happens.
void TRMiscViewController::openStorePage() {
    std::string app = TRSettingsLinks::addressForInfoKey(TRSettingsLinks::kStoreAppPageURLInfoKey);
    std::string web = TRSettingsLinks::addressForInfoKey(TRSettingsLinks::kStoreWebPageURLInfoKey);
    // The web address is captured by value because the fallback may run from the completion below,
    // after this method and its locals are gone.
    auto openWeb = [web] {
        if (!web.empty())
            platform::Application::shared().openURL(web);
    };
    if (app.empty()) {
        openWeb();
        return;
    }
    platform::Application::shared().openURL(app, [openWeb](bool opened) {
        if (!opened)
            openWeb();
    });
}

void TRMiscViewController::showAbout() {
    KSPopAlertController::showAlertWithTitleMessageInViewController(
        KSFormat("%@ v%@", appRowsDisplayName(),
                 TRAppInfo::appVersionStringWithBuild().value_or(std::string())),
        appRowsLocalized("App_Set_About_MSG"), this);
}

// Without a log file path nothing is shown, and the return comes before the row is deselected.
void TRMiscViewController::previewErrorLog() {
    auto path = KSApplicationErrorLogFilePath();
    if (!path)
        return;
    KSDocumentInteractionController::presentPreviewWithURLViewControllerAnimated(
        KSURL::fileURLWithPath(*path), this, true);
    // The lookup gives no index path when the row is not in the table, so both it and the table
    // are checked before the selection is taken off.
    if (auto indexPath = indexPathOfCellID(TRMiscCellIDErrorLog); indexPath && tableView())
        tableView()->deselectRowAtIndexPathAnimated(*indexPath, true);
}

void TRMiscViewController::showContactSheet() {
    // Checked before the sheet is offered, because both of its actions end in a mail composer. A
    // device that cannot send mail gets an explanation instead.
    if (!platform::MailComposeViewController::canSendMail()) {
        KSPopAlertController::showAlertWithTitleMessageInViewController(
            appRowsLocalized("App_Set_ContactUs_Error_NoMail_TT"),
            appRowsLocalized("App_Set_ContactUs_Error_NoMail_MSG"), this);
        return;
    }
    // The sheet keeps its actions after this method has returned. They hold the screen weakly, so
    // a sheet left open does not keep it alive, and a tap after it has gone does nothing.
    std::weak_ptr<TRMiscViewController> weak = selfAs<TRMiscViewController>();
    KSPopAlertActions actions{
        KSPopAlertAction::actionWithTitleHandler(appRowsLocalized("App_Set_ContactUs_Mail_TT"),
                                                 [weak] {
                                                     if (auto self = weak.lock())
                                                         self->presentMailComposer(false);
                                                 }),
        KSPopAlertAction::actionWithTitleHandler(appRowsLocalized("App_Set_ErrorReport_TT"),
                                                 [weak] {
                                                     if (auto self = weak.lock())
                                                         self->presentMailComposer(true);
                                                 }),
    };
    // Stays null when the row or the table is missing; the sheet is then shown without a view to
    // point at.
    std::shared_ptr<platform::View> anchor;
    if (auto indexPath = indexPathOfCellID(TRMiscCellIDContactUs); indexPath && tableView())
        anchor = tableView()->cellForRowAtIndexPath(*indexPath);
    KSPopAlertController::showActionSheetWithTitleActionsInViewControllerAtView(
        appRowsLocalized("App_Set_ContactUs_TT"), actions, this, anchor);
}

// Builds the mail for both contact actions: a plain message, or an error report that carries the
// log. Both go to the same support address.
void TRMiscViewController::presentMailComposer(bool errorReport) {
    auto composer = std::make_shared<platform::MailComposeViewController>();
    // Makes this screen receive mailComposeControllerDidFinishWithResult, which is what closes the
    // composer again.
    composer->setMailComposeDelegate(selfAs<TRMiscViewController>());
    std::string recipient =
        TRSettingsLinks::addressForInfoKey(TRSettingsLinks::kSupportMailAddressInfoKey);
    // Without a support address the composer still opens and the recipient is left for the user to
    // fill in.
    if (!recipient.empty())
        composer->setToRecipients({recipient});
    if (!errorReport) {
        composer->setTitle(appRowsLocalized("App_Set_ContactUs_Mail_TT"));
        composer->setSubject(
            KSFormat(appRowsLocalized("App_Set_ContactUs_Mail_Subject"), appRowsDisplayName()));
    } else {
        composer->setTitle(appRowsLocalized("App_Set_ErrorReport_TT"));
        composer->setSubject(
            KSFormat(appRowsLocalized("App_Set_ErrorReport_Mail_Subject"), appRowsDisplayName()));
        auto log = KSApplicationErrorLogContent();
        // A missing or empty log leaves out both the body text and the attachment; the report can
        // still be written and sent by hand.
        if (log && !log->empty()) {
            composer->setMessageBodyIsHTML(
                appRowsLocalized("App_Set_ErrorReport_Mail_Content_HasError"), true);
            composer->addAttachmentDataMimeTypeFileName(*log, "text/plain", "errors.log");
        }
    }
    presentViewControllerAnimatedCompletion(composer, true, nullptr);
}

// The result value is not looked at: the composer is closed in every case, and an error alone
// leads to the log line and the alert.
void TRMiscViewController::mailComposeControllerDidFinishWithResult(
    platform::MailComposeViewController& controller, platform::MailComposeResult,
    const KSError& error) {
    // Comes before the alert, which is shown in this screen and not in the composer.
    controller.dismissViewControllerAnimatedCompletion(true, nullptr);
    if (!error)
        return;
    KSLog("Send mail failed with errors: %@", error.localizedDescription());
    KSPopAlertController::showAlertWithTitleMessageInViewController(
        appRowsLocalized("App_Set_Send_Mail_Error_TT"),
        KSFormat(appRowsLocalized("App_Set_Send_Mail_Error_MSG"), error.localizedDescription()),
        this);
}
