/*
 * Runs a document picker's presentation: present raises a flag and queues the process-wide
 * presenter on the main queue, and the first finish call after that clears the flag and tells the
 * delegate.
 */
#include "ui/DocumentPicker.h"

#include "platform/Dispatch.h"
#include "ui/UIThreadCheck.h"

namespace platform {

namespace {

DocumentPicker::Presenter& documentPickerPresenter() {
    static auto* presenter = new DocumentPicker::Presenter; // lives for the whole process
    return *presenter;
}

} // namespace

DocumentPicker::DocumentPicker(std::vector<std::string> documentTypes, DocumentPickerMode mode)
    : documentTypes_(std::move(documentTypes)), mode_(mode) {}

void DocumentPicker::setPresenter(Presenter presenter) {
    documentPickerPresenter() = std::move(presenter);
}

void DocumentPicker::present() {
    if (!PLATFORM_UI_EXPECT_MAIN_THREAD() || presented_)
        return;
    presented_ = true;
    // The queued block owns the picker until it has run, and the presenter is copied now, so one
    // installed later does not serve this presentation.
    auto self = shared_from_this();
    Presenter presenter = documentPickerPresenter();
    DispatchQueue::main()->async([self, presenter] {
        if (presenter)
            presenter(self);
        else
            self->finishCancelled();
    });
}

void DocumentPicker::finishWithURLs(const std::vector<std::string>& urls) {
    if (!PLATFORM_UI_EXPECT_MAIN_THREAD() || !presented_)
        return;
    // Cleared before the delegate hears, so the delegate can present again from its callback.
    presented_ = false;
    if (auto delegate = delegate_.lock())
        delegate->documentPickerDidPickDocumentsAtURLs(*this, urls);
}

void DocumentPicker::finishCancelled() {
    if (!PLATFORM_UI_EXPECT_MAIN_THREAD() || !presented_)
        return;
    presented_ = false;
    if (auto delegate = delegate_.lock())
        delegate->documentPickerWasCancelled(*this);
}

} // namespace platform
