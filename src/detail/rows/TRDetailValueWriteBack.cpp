/*
 * Applies an edit in memory and on screen first and stores it second, so a refused write has to be
 * undone here. The detail screen's form only fills in a missing announce and then takes the same
 * path.
 */
#include "detail/rows/TRDetailValueWriteBack.h"

#include "detail/screen/TRDetailInfoViewController.h"
#include "foundation/log/KSFileLog.h"
#include "platform/Bundle.h"
#include "uikit/screen/TRBasicViewController.h"

namespace {

std::string valueWriteBackLocalized(const std::string& key) {
    return platform::Bundle::main()->localizedStringForKeyValueTable(key, "", "");
}

} // namespace

bool TRWriteBackValue(TRBasicViewController& screen, const TRValueWriteBack& edit) {
    if (edit.apply)
        edit.apply();
    if (edit.refresh)
        edit.refresh();
    KSError error;
    // With an empty write the left side is already true, so nothing is called and error stays as
    // constructed.
    const bool written = !edit.write || edit.write(&error);
    if (written) {
        if (edit.announce)
            edit.announce();
        return true;
    }
    KSLogError("%@ with error: %@",
               edit.failureLog.empty() ? std::string("Can not store the edited value")
                                       : edit.failureLog,
               error);
    // Has to come before the refresh, which would otherwise redraw the refused value.
    if (edit.revert)
        edit.revert();
    if (edit.refresh)
        edit.refresh();
    screen.showAlertWithTitleMessage(valueWriteBackLocalized("Common_Error_TT"),
                                     valueWriteBackLocalized("Common_Error_MSG"));
    return false;
}

bool TRDetailWriteBackValue(TRDetailInfoViewController& screen, TRValueWriteBack edit) {
    // Capturing the screen by reference is enough, since announce runs inside the call below and
    // not after it.
    if (!edit.announce)
        edit.announce = [&screen] { screen.handleDidEditItem(); };
    return TRWriteBackValue(screen, edit);
}
