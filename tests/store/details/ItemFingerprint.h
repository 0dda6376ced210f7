/*
 * Turns a model item into one string, so that two item objects can be compared by comparing text.
 * The debug description comes first, then the class name, then a labelled part for each interface
 * the object proves to have by dynamic_cast, in a fixed order. An item that lacks an interface
 * adds nothing for it.
 */
#pragma once

#include <regex>
#include <string>

#include "model/item/TRItem.h"
#include "model/item/TRItemProtocols.h"
#include "model/item/TRMapItem.h"
#include "model/item/TRUserPlacemark.h"
#include "model/style/TRFeatureStyle.h"
#include "platform/Format.h"

namespace tervio::test {

// What a reader can see of an item: its description without the object's
// address, and what the description leaves out.
inline std::string fingerprint(const TRItem& item) {
    // Six or more lowercase hex digits after 0x become "@", so 0x7f3a10c4 and 0x55d02e18 read
    // alike, while a short value such as 0x1f stays and still counts.
    std::string text =
        std::regex_replace(item.debugDescription(), std::regex("0x[0-9a-f]{6,}"), "@");
    text += KSFormat("\nclass %s", item.itemClass().name);
    if (auto* mapItem = dynamic_cast<const TRMapItem*>(&item))
        text += KSFormat(" layer %lu display %u", mapItem->GISLayerID(),
                         unsigned(mapItem->displayMode()));
    if (auto* shown = dynamic_cast<const TRShowOnMapSupportItem*>(&item))
        text += KSFormat(" shown %d", int(shown->isShowOnMap()));
    if (auto* classified = dynamic_cast<const TRClassifiedItem*>(&item))
        text += KSFormat(" class %lu", classified->associatedClassID());
    if (auto* styled = dynamic_cast<const TREncodedStyleSupportItem*>(&item))
        text +=
            " styles " + TRFeatureStyle::JSONEncodedStringFromStyleValues(styled->encodedStyles())
                             .value_or("none");
    if (auto* timed = dynamic_cast<const TRTimeZoneSupportItem*>(&item))
        text += KSFormat(" zone %d", timed->timeZoneUTCOffset());
    if (auto* p = dynamic_cast<const TRUserPlacemark*>(&item))
        text += KSFormat(" scales %f %f rotate %f", double(p->iconScale()), double(p->labelScale()),
                         double(p->iconRotate()));
    return text;
}

} // namespace tervio::test
