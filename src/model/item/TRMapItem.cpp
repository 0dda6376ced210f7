/*
 * Gives map items their shared behaviour on top of the virtual methods that concrete classes
 * override. The convenience forms read the current map projection at the moment of the call and
 * pass it to the variants that take a projection, so a subclass overrides just those. Neighbours
 * are not stored but looked up in the super-item's list on each call. The hit-test forms without
 * options all end in one virtual method, whose base answer is a miss.
 */
#include "model/item/TRMapItem.h"

#include "geometry/coordinates/TRChinaOffset.h"
#include "geometry/regions/TRProjectedCoordinates.h"
#include "platform/Format.h"

const TRItemClass& TRMapItem::classObject() {
    static const TRItemClass cls{"TRMapItem", &TRItem::classObject(), &TRItemClassMake<TRMapItem>};
    return cls;
}

namespace {

// The element of the super-item's subitems at the offset from the receiver.
std::shared_ptr<TRMapItem> neighbourOf(const TRMapItem& item, int offset) {
    // The item holds its parent weakly, so this strong reference keeps the parent alive during the
    // search.
    std::shared_ptr<TRMapItem> parent = item.superitem();
    if (!parent)
        return nullptr;
    std::vector<std::shared_ptr<TRMapItem>> siblings = parent->subitems();
    for (size_t i = 0; i < siblings.size(); ++i) {
        // Items are matched by address, not by value, so an equal copy in the list is passed over.
        if (siblings[i].get() != &item)
            continue;
        if (offset < 0)
            return i == 0 ? nullptr : siblings[i - 1];
        // With three siblings, the item at 1 gets 2 as its next, while the item at 2 gets null
        // because 3 is not below the size.
        return i + 1 < siblings.size() ? siblings[i + 1] : nullptr;
    }
    return nullptr;
}

} // namespace

std::shared_ptr<TRMapItem> TRMapItem::previousItem() const {
    return neighbourOf(*this, -1);
}

std::shared_ptr<TRMapItem> TRMapItem::nextItem() const {
    return neighbourOf(*this, 1);
}

TRLocationCoordinate TRMapItem::realCoordinate() const {
    TRLocationCoordinate shown = coordinate();
    // The shown numbers alone do not say which coordinate system they are in. The projection and
    // the region hint supply that type first, and the conversion to the real type starts from it.
    TRCoordinate2D typed = TRCoordinate2DMakeForProjection(
        TRCurrentMapProjectionID.load(), regionID(), shown.latitude, shown.longitude);
    return TRCoordinateConvertType(typed.type, TRCoordinateTypeReal, typed.latlng);
}

TRMapRect TRMapItem::boundingMapRect() const {
    return boundingMapRectForProjection(TRCurrentMapProjectionID.load());
}

TRMapRect TRMapItem::visibleMapRectAtStandardZoomScale(double zoomScale) const {
    return visibleMapRectAtStandardZoomScaleProjection(zoomScale, TRCurrentMapProjectionID.load());
}

bool TRMapItem::intersectsMapRectAtStandardZoomScaleProjectionIDJointAtOptions(
    const TRMapRect& rect, double zoomScale, TRMapProjectionID projection, TRMapPoint* joint,
    const platform::Dictionary* options) const {
    (void)rect;
    (void)zoomScale;
    (void)projection;
    (void)joint;
    (void)options;
    // A miss leaves joint unwritten, so callers should read it just after a true result.
    return false;
}

bool TRMapItem::intersectsMapRectAtStandardZoomScaleJointAt(const TRMapRect& rect, double zoomScale,
                                                            TRMapPoint* joint) const {
    return intersectsMapRectAtStandardZoomScaleProjectionIDJointAtOptions(
        rect, zoomScale, TRCurrentMapProjectionID.load(), joint, nullptr);
}

bool TRMapItem::intersectsMapRectWithProjectionID(const TRMapRect& rect,
                                                  TRMapProjectionID projection) const {
    // Scale 0 is passed because this form has none to offer; overrides must cope with it, and with
    // a null joint and null options.
    return intersectsMapRectAtStandardZoomScaleProjectionIDJointAtOptions(rect, 0, projection,
                                                                          nullptr, nullptr);
}

std::optional<std::string> TRMapItem::subtitleForViewItemCallout() const {
    std::optional<std::string> s = subtitle();
    if (s && !s->empty())
        return s;
    return std::nullopt;
}

std::string TRMapItem::debugDescription() const {
    std::string text = TRItem::debugDescription();
    // Relies on the inherited text ending in its closing brace. The brace is put back after the
    // new block, so a subclass can extend the result in the same way.
    text.pop_back(); // the closing brace
    std::string lines =
        KSFormat("\tdisplayMode: 0x%x\n\tGISLayerID: %llu\n\tgroup: %p\n\tsuperitem: %p\n",
                 displayMode_, (unsigned long long)GISLayerID_, (const void*)group().get(),
                 (const void*)superitem().get());
    return text + debugBlock("TRMapItem", lines) + "\n}";
}

uint8_t TRMapItemInteractModeOfOptions(const platform::Dictionary* options) {
    if (!options)
        return 0;
    auto it = options->find(TRMapItemInteractModeKey);
    // The stored number is cut to its low 8 bits: 257 would read as 1.
    return it == options->end() ? 0 : uint8_t(it->second.uint64Value());
}
