/*
 * Keeps one maker for each picker in process-wide storage; binding again replaces the earlier
 * maker, and an unbound one reads as an empty function.
 */
#include "markup/editor/TRMarkUpPickerSeams.h"

namespace {

// Bound once at start-up on the main thread, read on it afterwards.
TRMarkUpAlbumPickerMaker& markUpAlbumMaker() {
    // Created on first use and not deleted, so it stays valid while other statics are destroyed at
    // exit.
    static auto* maker = new TRMarkUpAlbumPickerMaker;
    return *maker;
}

TRMarkUpDocumentPickerMaker& markUpDocumentMaker() {
    static auto* maker = new TRMarkUpDocumentPickerMaker;
    return *maker;
}

} // namespace

void TRMarkUpSetAlbumPickerMaker(TRMarkUpAlbumPickerMaker maker) {
    markUpAlbumMaker() = std::move(maker);
}

const TRMarkUpAlbumPickerMaker& TRMarkUpAlbumPickerMakerBound() {
    return markUpAlbumMaker();
}

void TRMarkUpSetDocumentPickerMaker(TRMarkUpDocumentPickerMaker maker) {
    markUpDocumentMaker() = std::move(maker);
}

const TRMarkUpDocumentPickerMaker& TRMarkUpDocumentPickerMakerBound() {
    return markUpDocumentMaker();
}
