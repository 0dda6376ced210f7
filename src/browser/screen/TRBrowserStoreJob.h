#pragma once

#include <functional>
#include <memory>
#include <string>

#include "foundation/files/KSFileUtilities.h"

class KSError;
class TRBasicViewController;
class TRUserDataDAO;

// How a bulk store job of the browser ended. A job counts as cancelled only
// when the store answered NO while the quit flag was set: a cancel tapped
// after the transaction committed still ends in Succeeded, so that the list
// and the map show what the store now holds.
enum class TRBrowserStoreJobOutcome { Succeeded, Failed, Cancelled };

// One bulk store job of the browser: one transaction on the default-priority
// global queue behind the busy screen's progress panel, whose cancel flag is
// the job's quit flag; the outcome is handled on the main queue.
struct TRBrowserStoreJob {
    // The store call, inside the transaction on the global queue. progress
    // takes the store's fraction (0 to 1); quit is the cancel flag (null
    // without panel). Answers the store call's result.
    using StoreBlock = std::function<bool(TRUserDataDAO& dao, const KSProgressBlock& progress,
                                          KSQuitFlag* quit, KSError* error)>;
    using FollowUpBlock = std::function<void()>;

    // Title of the progress panel.
    std::string title;
    // NO: no busy screen, no quit flag, no progress shown.
    bool showsPanel = true;
    bool cancelButton = true;
    // The store's fraction times this reaches the panel.
    double progressScale = 0.99;
    // Before the follow-up of a success the panel reads
    // "MyMap_Updating_Map_TT" without cancel button.
    bool retitlesOnSuccess = true;

    StoreBlock store;
    // Main queue, after a commit, while the panel is still up.
    FollowUpBlock succeeded;
    // Main queue, after the panel is hidden. Without it a failure shows the
    // alert "Common_Error_TT" / "Common_Error_MSG".
    FollowUpBlock failed;
    // Main queue, after the panel is hidden.
    FollowUpBlock cancelled;
};

// Runs the job for the screen (main thread). The screen and the blocks are
// held until the main-queue step has run.
void TRRunBrowserStoreJob(const std::shared_ptr<TRBasicViewController>& screen,
                          TRBrowserStoreJob job);

// The outcome from the store's answer and the quit flag as it stands after
// the transaction.
TRBrowserStoreJobOutcome TRBrowserStoreJobOutcomeOf(bool storeAnswer, const KSQuitFlag* quit);
