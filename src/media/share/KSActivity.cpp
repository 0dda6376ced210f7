/*
 * Runs an activity in two steps. performActivity records the choice and reports the end to the
 * sheet; handleActivityDidSelect later does the work with the items stored by
 * prepareWithActivityItems, so those must be set first. File activities move their work to a
 * global queue and make the file there through prepareFileItem.
 */
#include "media/share/KSActivity.h"

#include "platform/Dispatch.h"
#include "uikit/screen/TRBasicViewController.h"

KSActivity::KSActivity(std::string type, std::string title, std::shared_ptr<KSImage> icon)
    : type_(std::move(type)), title_(std::move(title)), icon_(std::move(icon)) {}

std::shared_ptr<KSActivity> KSActivity::activityWithTypeTitleIconOnCanPerformOnPerform(
    std::string type, std::string title, std::shared_ptr<KSImage> icon, CanPerformBlock canPerform,
    PerformBlock perform) {
    auto activity =
        std::make_shared<KSActivity>(std::move(type), std::move(title), std::move(icon));
    activity->canPerformBlock_ = std::move(canPerform);
    activity->performBlock_ = std::move(perform);
    return activity;
}

bool KSActivity::canPerformWithActivityItems(const KSActivityItems& items) {
    return canPerformBlock_ ? canPerformBlock_(items) : false;
}

void KSActivity::performActivity() {
    selected_ = true;
    // Moved into a local first, so a handler that resets finishHandler_ does not destroy itself
    // while running.
    if (auto handler = std::move(finishHandler_))
        handler(true);
}

void KSActivity::handleActivityDidSelect() {
    if (performBlock_)
        performBlock_(activityItems_);
    performWithActivityItems(activityItems_);
}

void KSActivity::performWithFileItemInBackground(const KSActivityItems& items, FileItemWork work) {
    auto item = KSActivityFirstItemOf<KSActivityFileItem>(items);
    if (!item)
        return;
    auto self = shared_from_this();
    platform::DispatchQueue::global()->async([self, item, work = std::move(work)] { work(item); });
}

// Returns once the create block has finished; the result is then read from the item's filePath,
// which is empty on failure.
void KSActivity::prepareFileItem(const std::shared_ptr<KSActivityFileItem>& item,
                                 const std::shared_ptr<TRBasicViewController>& screen,
                                 const std::shared_ptr<KSOperation>& op) {
    if (item->isSupportedProgress()) {
        // Progress must not keep a closed screen alive; once it is gone, updates are dropped and
        // the file is still made.
        std::weak_ptr<TRBasicViewController> weak = screen;
        item->prepareFileOnProgress([weak, op](float rate) {
            if (auto s = weak.lock())
                s->operationDidChangeProgress(op, rate);
        });
    } else {
        item->prepareFile();
    }
}
