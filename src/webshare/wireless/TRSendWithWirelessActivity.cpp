/*
 * Sends the first shared file item to a nearby device: a background step makes the file when it
 * has no path yet, then the main thread shows the sender panel over the presenting screen.
 */
#include "webshare/wireless/TRSendWithWirelessActivity.h"

#include "foundation/image/KSImageNamed.h"
#include "foundation/runtime/KSLibraryResources.h"
#include "platform/Bundle.h"
#include "platform/Dispatch.h"
#include "uikit/screen/TRBasicViewController.h"
#include "webshare/wireless/TRWirelessDevicePanelController.h"

TRSendWithWirelessActivity::TRSendWithWirelessActivity()
    : KSActivity(kActivityType, KSLibraryLocalizedString("Activity_Send_With_Wireless"),
                 KSImageNamed("libKSResources.bundle/activity_wireless.png")) {}

std::shared_ptr<TRSendWithWirelessActivity> TRSendWithWirelessActivity::activity() {
    return std::make_shared<TRSendWithWirelessActivity>();
}

bool TRSendWithWirelessActivity::canPerformWithActivityItems(const KSActivityItems& items) {
    return KSActivityFirstItemOf<KSActivityFileItem>(items) != nullptr;
}

void TRSendWithWirelessActivity::performWithActivityItems(const KSActivityItems& items) {
    performWithFileItemInBackground(items, [this](const auto& item) { sendFileItem(item); });
}

void TRSendWithWirelessActivity::sendFileItem(const std::shared_ptr<KSActivityFileItem>& item) {
    auto screen = delegate();
    if (!screen)
        return;
    auto op = selfOperation();
    if (!item->filePath()) {
        screen->operationOperatingWithMessageCancelableSupportProgress(
            op, platform::Bundle::main()->localizedStringForKeyValueTable("Wireless_Creating_File", "", ""),
            false, item->isSupportedProgress());
        prepareFileItem(item, screen, op);
        // Ends the busy state before the path is checked, so the screen is freed also when no file
        // could be made.
        screen->operationDidFinishOperating(op);
    }
    auto path = item->filePath();
    if (!path)
        return;
    // The screen is held weakly, so a screen closed in the meantime is not kept alive and no panel
    // is shown on it.
    std::weak_ptr<TRBasicViewController> weak = screen;
    platform::DispatchQueue::main()->async([weak, item, path] {
        auto s = weak.lock();
        if (!s)
            return;
        auto panel = TRWirelessDevicePanelController::senderPanelWithFilePathCompletionBlock(
            *path, [item](const std::optional<std::string>& sent, const KSError&) {
                // The sender panel reports its path after a finished send, and also when the user
                // closes it or advertising fails, so the file is cleared in those cases too. The
                // captured item lives until the panel drops the block.
                if (sent)
                    item->clearFile();
            });
        if (panel)
            s->showChildViewControllerAnimatedCompletion(panel, true, nullptr);
    });
}
