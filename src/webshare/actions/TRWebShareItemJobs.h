#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "io/export/TRUserItemExportDAO.h"

class TRItem;
class TRWebShareAction;

// The long jobs of the item share's exclusive actions, run on a global
// background queue. Each registers with its action, so a share that stops
// can wait for it, and ends the action (done or failed) only while it still
// runs: a cancellation stays.

// Exports the item into the file (inside `folder`, which is removed unless
// the export ends done). Progress goes into the action.
void TRWebShareQueueExportJob(const std::shared_ptr<TRWebShareAction>& action,
                              const std::shared_ptr<TRItem>& item, TRItemExportType exportType,
                              const std::string& filePath, const std::string& folder);

// Imports the uploaded file (already checked to have an importer, held by
// the action) into the category, then removes it. Progress 0.1 at the start,
// rising to 1 with the import. The did-import notification goes out on the
// main queue whatever the outcome, with the sender as its object.
void TRWebShareQueueImportJob(const std::shared_ptr<TRWebShareAction>& action,
                              uint64_t categoryID, const std::string& uploadedPath,
                              const void* sender);
