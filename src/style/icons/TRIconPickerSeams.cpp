/*
 * Holds one maker per picker for the whole process: the setters replace it, the Bound functions
 * return it by reference.
 */
#include "style/icons/TRIconPickerSeams.h"

#include <utility>

namespace {

TRIconAlbumPickerMaker& iconAlbumPickerMaker() {
    // Made on first use and never freed, so it outlives static destruction at exit.
    static auto* maker = new TRIconAlbumPickerMaker();
    return *maker;
}

TRIconDocumentPickerMaker& iconDocumentPickerMaker() {
    static auto* maker = new TRIconDocumentPickerMaker();
    return *maker;
}

} // namespace

void TRIconSetAlbumPickerMaker(TRIconAlbumPickerMaker maker) {
    iconAlbumPickerMaker() = std::move(maker);
}

const TRIconAlbumPickerMaker& TRIconAlbumPickerMakerBound() {
    return iconAlbumPickerMaker();
}

void TRIconSetDocumentPickerMaker(TRIconDocumentPickerMaker maker) {
    iconDocumentPickerMaker() = std::move(maker);
}

const TRIconDocumentPickerMaker& TRIconDocumentPickerMakerBound() {
    return iconDocumentPickerMaker();
}
