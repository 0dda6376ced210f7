/*
 * Holds one process-wide pair of picker makers behind a mutex. One setter replaces both together,
 * and the getters hand out copies, so a caller runs its maker with the lock already released.
 */
#include "detail/screen/TRDetailPickerSeams.h"

#include <mutex>

namespace {

struct PickerSeamMakers {
    std::mutex lock;
    TRDetailAlbumPickerMaker album;
    TRDetailDocumentPickerMaker document;
};

PickerSeamMakers& pickerSeamMakers() {
    // Allocated once and never deleted, so the makers stay usable while other statics are
    // destroyed at exit.
    static auto* makers = new PickerSeamMakers();
    return *makers;
}

} // namespace

void TRDetailSetPickerMakers(TRDetailAlbumPickerMaker album, TRDetailDocumentPickerMaker document) {
    auto& makers = pickerSeamMakers();
    std::lock_guard<std::mutex> guard(makers.lock);
    makers.album = std::move(album);
    makers.document = std::move(document);
}

TRDetailAlbumPickerMaker TRDetailAlbumPickerMakerBound() {
    auto& makers = pickerSeamMakers();
    std::lock_guard<std::mutex> guard(makers.lock);
    return makers.album;
}

TRDetailDocumentPickerMaker TRDetailDocumentPickerMakerBound() {
    auto& makers = pickerSeamMakers();
    std::lock_guard<std::mutex> guard(makers.lock);
    return makers.document;
}
