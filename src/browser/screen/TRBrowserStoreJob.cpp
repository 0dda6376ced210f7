#include "browser/screen/TRBrowserStoreJob.h"

#include "store/dao/TRUserDataDAO.h"
#include "uikit/screen/TRBasicViewController.h"

TRBrowserStoreJobOutcome TRBrowserStoreJobOutcomeOf(bool storeAnswer, const KSQuitFlag* quit) {
    if (storeAnswer)
        return TRBrowserStoreJobOutcome::Succeeded;
    return KSQuitRequested(quit) ? TRBrowserStoreJobOutcome::Cancelled
                                 : TRBrowserStoreJobOutcome::Failed;
}

void TRRunBrowserStoreJob(const std::shared_ptr<TRBasicViewController>& screen,
                          TRBrowserStoreJob job) {
    (void)screen;
    (void)job;
}
