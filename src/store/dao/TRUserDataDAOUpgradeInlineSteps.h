#pragma once

#include <string>

#include "platform/KSError.h"
#include "store/dao/TRUserDataDAO.h"

// The individual short steps behind TRUserDataDAORunInlineUpgradeSteps, split
// over two sources. Each answers NO on the first failing statement, with the
// error where one is known.
namespace TRInlineUpgrade {

bool stepTo2_1(TRUserDataDAO& dao, KSError* error);
bool stepTo2_1_1(TRUserDataDAO& dao, KSError* error);
bool stepTo2_1_2(TRUserDataDAO& dao, const TRUserDataDAO::AlertBlock& alertBlock, KSError* error);
bool stepTo2_1_3(TRUserDataDAO& dao, KSError* error);
bool stepTo2_1_3_2(TRUserDataDAO& dao, KSError* error);
bool stepTo2_1_3_5(TRUserDataDAO& dao, KSError* error);
bool stepTo2_2(TRUserDataDAO& dao, KSError* error);
bool stepTo2_2_1(TRUserDataDAO& dao, KSError* error);
bool stepTo2_3(TRUserDataDAO& dao, KSError* error);
bool stepTo2_4(TRUserDataDAO& dao, bool forImport, KSError* error);
bool stepTo2_4_0_1(TRUserDataDAO& dao, KSError* error);
bool stepTo2_4_0_2(TRUserDataDAO& dao, KSError* error);
bool stepTo2_4_0_3(TRUserDataDAO& dao, KSError* error);
bool stepTo2_4_6(TRUserDataDAO& dao, KSError* error);
// Never fails.
void stepTo2_5_0(TRUserDataDAO& dao, bool forImport);

// Stores the connection's last error when the caller has none yet, and
// answers false: for helpers that report failure without an error.
bool failWithLastError(TRUserDataDAO& dao, KSError* error);

} // namespace TRInlineUpgrade
