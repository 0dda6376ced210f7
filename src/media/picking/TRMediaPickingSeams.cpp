/*
 * Keeps the two screen makers in process-wide slots that the setters overwrite and the getters
 * expose by reference, empty until first set.
 */
#include "media/picking/TRMediaPickingSeams.h"

namespace {

// Created on first use and never freed, so the slot works during static initialisation and at
// exit.
TRMediaPickingDocumentPickerMaker& pickingSeamsDocumentMaker() {
    static auto* maker = new TRMediaPickingDocumentPickerMaker;
    return *maker;
}

TRMediaPresentationScreenMaker& pickingSeamsPresentationMaker() {
    static auto* maker = new TRMediaPresentationScreenMaker;
    return *maker;
}

} // namespace

void TRMediaPickingSetDocumentPickerMaker(TRMediaPickingDocumentPickerMaker maker) {
    pickingSeamsDocumentMaker() = std::move(maker);
}

const TRMediaPickingDocumentPickerMaker& TRMediaPickingDocumentPickerMakerBound() {
    return pickingSeamsDocumentMaker();
}

void TRMediaPickingSetPresentationScreenMaker(TRMediaPresentationScreenMaker maker) {
    pickingSeamsPresentationMaker() = std::move(maker);
}

const TRMediaPresentationScreenMaker& TRMediaPickingPresentationScreenMakerBound() {
    return pickingSeamsPresentationMaker();
}
