#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/KSError.h"
#include "platform/Value.h"

class TRItem;
class TROperationHost;
class TRAlertPresenter;

// The root items added (nil when nothing was imported), the error (none on
// success and on a cancel) and whether the user cancelled the import.
using TRImportFileCompletion =
    std::function<void(const std::optional<std::vector<std::shared_ptr<TRItem>>>& rootItems,
                       const KSError& error, bool cancelled)>;

// Imports a file into a category the way every screen does: the importer
// runs on the default-priority global queue in one store transaction behind
// the host's busy screen, whose cancel button is the quit flag; failures
// are shown through the presenter; icons the file only links to may be
// downloaded; on success the completion runs first, then rows the importer
// left out are told in an alert of the presenter (in place of a tip the
// completion showed that the file was imported), then the did-import
// notification is posted by the sender (the host when null). Options may be
// nil (every option takes its default). Must be called on the main thread;
// returns at once. Host, presenter and the other arguments are kept until
// the last step has run.
void TRImportFileWithBusyScreen(const std::string& path, uint64_t categoryID,
                                const std::optional<platform::Dictionary>& options,
                                std::shared_ptr<TROperationHost> host,
                                std::shared_ptr<TRAlertPresenter> presenter,
                                const void* notificationSender, TRImportFileCompletion completion);

// Download of the icons an import stored as placeholders, the step after a
// successful import when imageInfosNeedDownload is not empty. Only web
// links (http, https) are offered and fetched, each once; a fetched file
// that is no picture leaves its placeholder. Then runs `done` (main thread).
void TRImportOfferIconDownload(const std::shared_ptr<platform::Dictionary>& results,
                               std::shared_ptr<TROperationHost> host,
                               std::shared_ptr<TRAlertPresenter> presenter,
                               std::function<void()> done);
