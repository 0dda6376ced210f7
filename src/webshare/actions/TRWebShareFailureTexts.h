#pragma once

#include <string>

#include "platform/KSError.h"

// What a page of the share is told of a failure, as the window's alerts
// tell it: what failed and why. A bare description ("The database could not
// be changed.") leaves a person guessing whether the disk, the store or the
// file was at fault.

// The description, then the reason in parentheses when there is one that the
// description does not already hold.
std::string TRWebShareMessageOfError(const KSError& error);

// An error of the share whose description is the localized text of the key
// and whose reason is the cause's message ("The uploaded file could not be
// stored. (No space left on device)").
KSError TRWebShareErrorWithMessageKeyCause(const char* messageKey, const KSError& cause);
