#pragma once

#include <functional>
#include <string>

#include "platform/KSError.h"

class TRBasicViewController;
class TRDetailInfoViewController;

// One edit of a value shown on a screen, as the screen's editors hand it
// over: how to put the new value into the item, how to put the old one back,
// how to redraw what shows it, how to store it and whom to tell.
//
// Every value editor writes through TRWriteBackValue, so a store that refuses
// the write never leaves a value on screen (or in the item the map draws)
// that the next load would not find, and no screen is told of a change that
// did not happen.
struct TRValueWriteBack {
    // Puts the new value into the item in memory. Required.
    std::function<void()> apply;
    // Puts the value from before apply back. Required when write can fail.
    std::function<void()> revert;
    // Redraws the rows (or cells) that show the value from the item; runs
    // after apply and again after revert. May be empty.
    std::function<void()> refresh;
    // Writes the store; answers false and fills the error when the store
    // refused. Empty when there is nothing to store (an item only in
    // memory): the edit then counts as written.
    std::function<bool(KSError* error)> write;
    // Tells the others after a successful write (posts). May be empty.
    std::function<void()> announce;
    // What the error log says before the store's error, e.g. "Can not
    // update altitude of item". May be empty.
    std::string failureLog;
};

// apply, refresh, write; then on success announce and answer true. On a
// refused write: log the error, revert, refresh, show the alert
// "Common_Error_TT" / "Common_Error_MSG" once in the screen, announce
// nothing and answer false. Main thread.
bool TRWriteBackValue(TRBasicViewController& screen, const TRValueWriteBack& edit);

// The detail screen's form: an empty announce becomes the screen's
// handleDidEditItem() (the item-edit post with the on-map operation the
// screen chooses). Callers that post otherwise (handleDidEditItemAnd-
// NotifyMapIfNecessary(false), a related-items post, an operation of their
// own) set announce themselves.
bool TRDetailWriteBackValue(TRDetailInfoViewController& screen, TRValueWriteBack edit);
