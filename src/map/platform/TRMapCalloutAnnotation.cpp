/*
 * Holds the items listed at one spot of the map, or a message shown in their place. Both ways of
 * filling it clear the old content, add items through one method that drops null and repeats, and
 * set the coordinate last.
 */
#include "map/platform/TRMapCalloutAnnotation.h"

#include <algorithm>

#include "model/item/TRMapItem.h"
#include "platform/Format.h"

TRMapCalloutAnnotation::TRMapCalloutAnnotation() {
    setAnnotationType(annotationTypeCallout);
    setDisplayMode(1);
    // Reserves room only; the list may grow past 64.
    items_.reserve(64);
}

TRMapCalloutAnnotation::TRMapCalloutAnnotation(TRLocationCoordinate coordinate,
                                               TRCoordinateType type,
                                               TRAnnotationType annotationType)
    : TRMapAnnotation(coordinate, type, annotationType) {
    setDisplayMode(1);
    items_.reserve(64);
}

void TRMapCalloutAnnotation::addItem(const std::shared_ptr<TRMapItem>& item) {
    // Items are compared by pointer, so two objects that describe the same place are both kept.
    if (item && !containsItem(item))
        items_.push_back(item);
}

void TRMapCalloutAnnotation::calloutItemWithMessageAtCoordinateOfType(
    const std::shared_ptr<TRMapItem>& item, std::optional<std::string> message,
    TRLocationCoordinate coordinate, TRCoordinateType type) {
    // Has to come before the message is stored, because clear() resets it.
    clear();
    message_ = std::move(message);
    addItem(item);
    setRecordCoordinateRecordType(coordinate, type);
}

void TRMapCalloutAnnotation::setCalloutItemsAtCoordinateOfType(
    const std::vector<std::shared_ptr<TRMapItem>>& items, TRLocationCoordinate coordinate,
    TRCoordinateType type) {
    // The argument must not be this callout's own calloutItems(), since clear() empties that
    // vector before the loop reads it.
    clear();
    for (const auto& item : items)
        addItem(item);
    setRecordCoordinateRecordType(coordinate, type);
}

void TRMapCalloutAnnotation::clear() {
    items_.clear();
    message_.reset();
}

bool TRMapCalloutAnnotation::containsItem(const std::shared_ptr<TRMapItem>& item) const {
    return std::find(items_.begin(), items_.end(), item) != items_.end();
}

std::optional<std::string> TRMapCalloutAnnotation::title() const {
    // An empty message gives no title, though message() still returns it.
    if (isMessageCallout())
        return message_;
    return std::nullopt;
}

std::string TRMapCalloutAnnotation::debugDescription() const {
    std::string text = TRMapAnnotation::debugDescription();
    // Drops the base text's last character so that the lines below continue it; the brace added at
    // the end closes the whole. The test is needed because pop_back on an empty string is
    // undefined.
    if (!text.empty())
        text.pop_back();
    text += "  ---- TRMapCalloutAnnotation ----\n";
    text += KSFormat("  isShowOnMap %@\n", isShowOnMap_ ? "Yes" : "No");
    text += KSFormat("  callout Items (%lu) {\n", (unsigned long)items_.size());
    for (const auto& item : items_)
        text += KSFormat("    %@ (%@)\n", item->title().value_or(""), item->itemClass().name);
    text += KSFormat("  }\n  message: %@\n}", message_.value_or(""));
    return text;
}
