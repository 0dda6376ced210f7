#pragma once

#include <string>

#include "platform/KSError.h"
#include "store/dao/TRUserDataDAO.h"

// The short steps of the ladder from 2.1 to 2.5.0, run by the upgrade driver
// inside its transaction. Each runs when `foundVersion` (the version read
// before any step) is below its own. Answers NO on the first failing step,
// with the error where the step gives one.
bool TRUserDataDAORunInlineUpgradeSteps(TRUserDataDAO& dao, const std::string& foundVersion,
                                        bool forImport,
                                        const TRUserDataDAO::AlertBlock& alertBlock,
                                        KSError* error);
