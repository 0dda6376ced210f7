/*
 * Carries a bulk store job from the main thread to a global queue and back. The start puts up the
 * panel and packs screen and job into one shared run; the transaction runs in the background and
 * its answer is turned into an outcome; the last step, on the main queue, closes the panel and
 * calls the matching follow-up. The run is moved from step to step, so that its last reference is
 * dropped on the main queue.
 */
#include "browser/screen/TRBrowserStoreJob.h"

#include <utility>

#include "foundation/log/KSFileLog.h"
#include "platform/Bundle.h"
#include "platform/Dispatch.h"
#include "platform/KSError.h"
#include "store/dao/TRUserDataDAO.h"
#include "uikit/alert/KSPopAlertController.h"
#include "uikit/screen/TRBasicViewController.h"

namespace {

std::string storeJobLocalized(const std::string& key) {
    return platform::Bundle::main()->localizedStringForKeyValueTable(key, "", "");
}

// One running job, handed from the main thread to the store's queue and
// back whole, so the screen is never released on the store's queue.
struct TRBrowserStoreJobRun {
    std::shared_ptr<TRBasicViewController> screen;
    TRBrowserStoreJob job;
    TRBrowserStoreJobOutcome outcome = TRBrowserStoreJobOutcome::Failed;
};

// The order differs by outcome: after a cancel or failure the panel is hidden before the
// follow-up, so an alert doesn't compete with it; after a success it stays up until the follow-up
// returns.
void finishStoreJob(TRBrowserStoreJobRun& run) {
    auto& screen = *run.screen;
    const auto& job = run.job;
    switch (run.outcome) {
    case TRBrowserStoreJobOutcome::Cancelled:
        if (job.showsPanel)
            screen.hideAllBusyScreenAnimated(true);
        if (job.cancelled)
            job.cancelled();
        return;
    case TRBrowserStoreJobOutcome::Failed:
        if (job.showsPanel)
            screen.hideAllBusyScreenAnimated(true);
        // A job's own failure block replaces the standard alert; the two are not combined.
        if (job.failed)
            job.failed();
        else
            KSPopAlertController::showAlertWithTitleMessageInViewController(
                storeJobLocalized("Common_Error_TT"), storeJobLocalized("Common_Error_MSG"),
                &screen);
        return;
    case TRBrowserStoreJobOutcome::Succeeded:
        // The transaction has committed by now, so the cancel button is taken away.
        if (job.showsPanel && job.retitlesOnSuccess)
            screen.updateProgressTitleCancelButton(storeJobLocalized("MyMap_Updating_Map_TT"),
                                                   false);
        if (job.succeeded)
            job.succeeded();
        if (job.showsPanel)
            screen.hideAllBusyScreenAnimated(true);
        return;
    }
}

void runStoreJobInTransaction(std::shared_ptr<TRBrowserStoreJobRun> run, KSQuitFlag* quit) {
    // The progress block holds the screen weakly; the run alone keeps it alive.
    std::weak_ptr<TRBasicViewController> weak = run->screen;
    const bool showsProgress = run->job.showsPanel;
    const double scale = run->job.progressScale;
    // The panel passes the value on to the main queue itself.
    KSProgressBlock progress = [weak, showsProgress, scale](float fraction) {
        if (!showsProgress)
            return;
        // With the default scale of 0.99, a store fraction of 0.5 shows as 0.495 and a finished
        // store as 0.99, so the bar isn't full while the follow-up is still to come.
        if (auto screen = weak.lock())
            screen->updateProgress(fraction * scale);
    };
    KSError error;
    bool answer = TRUserDataDAO::updateWithQuitBlock(
        quit, &error, [&](TRUserDataDAO& dao, KSQuitFlag* q, KSError* e) {
            return run->job.store(dao, progress, q, e);
        });
    // Read only after the transaction has ended, when its answer is final.
    run->outcome = TRBrowserStoreJobOutcomeOf(answer, quit);
    // A cancel is the user's choice and is not logged as a failure.
    if (run->outcome == TRBrowserStoreJobOutcome::Failed)
        KSLogError("Bulk store job \"%@\" failed: %@", run->job.title, error);
    // Moved, not copied: a copy left on this queue could be the last to go and would release the
    // screen here.
    platform::DispatchQueue::main()->async([run = std::move(run)] { finishStoreJob(*run); });
}

} // namespace

TRBrowserStoreJobOutcome TRBrowserStoreJobOutcomeOf(bool storeAnswer, const KSQuitFlag* quit) {
    // The answer is tested before the flag, so a commit wins over a late cancel.
    if (storeAnswer)
        return TRBrowserStoreJobOutcome::Succeeded;
    return KSQuitRequested(quit) ? TRBrowserStoreJobOutcome::Cancelled
                                 : TRBrowserStoreJobOutcome::Failed;
}

void TRRunBrowserStoreJob(const std::shared_ptr<TRBasicViewController>& screen,
                          TRBrowserStoreJob job) {
    // Without a screen or a store block nothing starts, and none of the follow-ups is called.
    if (!screen || !job.store)
        return;
    if (job.showsPanel)
        screen->showProgressWithTitleCancelButtonAnimated(job.title, job.cancelButton, true);
    // The flag lives in the screen, which the run holds until the end.
    KSQuitFlag* quit = job.showsPanel ? screen->pointerOfDidClickCancel() : nullptr;
    auto run = std::make_shared<TRBrowserStoreJobRun>();
    run->screen = screen;
    // The job is emptied by this move, so the title and panel settings have to be read before it.
    run->job = std::move(job);
    // The closure is mutable so that it can give its reference away instead of keeping one until
    // the queue destroys it.
    platform::DispatchQueue::global(platform::QueuePriority::Default)
        ->async([run = std::move(run), quit]() mutable {
            runStoreJobInTransaction(std::move(run), quit);
        });
}
