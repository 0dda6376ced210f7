/*
 * Gives items their identity, property access, list titles and icons. The property helpers go
 * through properties() and mutableProperties(), which subclasses supply; without them reads find
 * nothing and writes are dropped. List and grid icons share one lookup that differs only in usage,
 * side and default icon.
 */
#include "model/item/TRItem.h"

#include <typeinfo>

#include "foundation/collections/KSCollectionTraits.h"
#include "model/item/TRBundleImages.h"
#include "model/item/TRKeyedComparator.h"
#include "model/item/TRUserImage.h"
#include "model/store/TRItemStore.h"
#include "platform/Bundle.h"
#include "platform/Format.h"

const TRItemClass& TRItem::classObject() {
    // The root of the class chain: it has no superclass but has a framing function, so a search up
    // the superclasses for a framing ends here at the latest.
    static const TRItemClass cls{"TRItem", nullptr, &TRItemClassMake<TRItem>,
                                 &TRItem::preparedMediaThumbnailForSize};
    return cls;
}

// The hash changes when an unsaved item gets its id, so take the item out of hashed containers
// before calling setItemID and put it back afterwards.
uint64_t TRItem::hash() const {
    return itemID_ != 0 ? itemID_ : uint64_t(reinterpret_cast<uintptr_t>(this));
}

bool TRItem::isEqual(const TRItem& other) const {
    if (itemID_ == 0)
        return this == &other;
    return other.itemID() == itemID_;
}

platform::Value TRItem::comparableReplacement() const {
    return platform::Value(itemID_);
}

std::optional<DTValue> TRItem::propertyValueOfID(uint64_t propertyID) const {
    const TRItemProperties* values = properties();
    if (!values)
        return std::nullopt;
    auto it = values->find(propertyID);
    if (it == values->end())
        return std::nullopt;
    return it->second;
}

void TRItem::setPropertyValueForID(const DTValue* value, uint64_t propertyID) {
    TRItemProperties* values = mutableProperties();
    if (!values)
        return;
    if (value)
        (*values)[propertyID] = *value;
    else
        values->erase(propertyID);
}

std::optional<std::string> TRItem::stringPropertyValueOfID(uint64_t propertyID) const {
    std::optional<DTValue> value = propertyValueOfID(propertyID);
    if (!value || value->rawValueType() != DTValueRawTypeString)
        return std::nullopt;
    return value->stringValue();
}

void TRItem::setStringPropertyValueForID(std::optional<std::string_view> text,
                                         uint64_t propertyID) {
    // A nil text still makes a DTValue, so the pointer passed on is never null and the entry is
    // kept, not erased.
    DTValue value = DTValue::stringValueOf(text);
    setPropertyValueForID(&value, propertyID);
}

void TRItem::setStringPropertyValueForIDSkipIfNil(std::optional<std::string_view> text,
                                                  uint64_t propertyID, bool skipIfNil) {
    if (!text && skipIfNil)
        return;
    setStringPropertyValueForID(text, propertyID);
}

std::string TRItem::titleForList() const {
    std::optional<std::string> t = title();
    if (t && !t->empty())
        return *t;
    return platform::Bundle::main()->localizedStringForKeyValueTable("Detail_Title_Empty",
                                                                     std::nullopt);
}

std::shared_ptr<KSImage> TRItem::defaultIconImageForList() const {
    return TRBundleImageNamed("list_icon_unknown");
}

std::shared_ptr<KSImage> TRItem::iconImageForList() const {
    return iconImageForUsage(TRUserImageUsageList, 30);
}

std::shared_ptr<KSImage> TRItem::iconImageForGrid() const {
    return iconImageForUsage(TRUserImageUsageGrid, 60);
}

std::shared_ptr<KSImage> TRItem::iconImageForUsage(uint16_t usage, double side) const {
    auto defaultIcon = [&] {
        return usage == TRUserImageUsageGrid ? defaultIconImageForGrid()
                                             : defaultIconImageForList();
    };
    // Only stored user items are looked up by icon id; an icon id of 0 means none and falls
    // through to the thumbnail.
    if (itemID_ != 0 && dynamic_cast<const TRUserItem*>(this)) {
        if (uint64_t iconID = TRItemStore::sharedIconIDOfItemID(itemID_)) {
            std::shared_ptr<TRUserImage> icon =
                TRUserImage::imageWithIDForUsageUseCache(iconID, usage, true);
            std::shared_ptr<KSImage> image = icon ? icon->image() : nullptr;
            // An icon id whose picture can't be had ends in the unknown icon; neither the
            // thumbnail nor the item's own default is tried.
            return image ? image : TRBundleImageNamed("list_icon_unknown");
        }
    }
    if (auto* thumbnailed = dynamic_cast<const TRContentThumbnailSupportItem*>(this)) {
        std::shared_ptr<TRItem> loaded;
        const TRContentThumbnailSupportItem* source = thumbnailed;
        // An item may ask for its thumbnail to be made from a freshly read copy with its details.
        // The variable loaded owns that copy and must outlive source, which only points into it.
        if (itemID_ != 0 && thumbnailed->contentThumbnailShouldLoadFromDB()) {
            loaded = TRItemStore::sharedItemOfIDWithDetailAndLayerStyleApplied(itemID_, nullptr);
            source = dynamic_cast<const TRContentThumbnailSupportItem*>(loaded.get());
            if (!source)
                return defaultIcon();
        }
        if (std::shared_ptr<KSImage> thumbnail = source->contentThumbnailForSize(side, side))
            return thumbnail;
    }
    return defaultIcon();
}

int64_t TRItem::compareTitlesOfItems(const TRItem* a, const TRItem* b) {
    // An empty title gives no key, just like a nil one, so both sort among the untitled items.
    static const TRKeyedComparator comparator({[](const TRItem& item) {
        std::optional<std::string> t = item.title();
        return t && !t->empty() ? std::optional<platform::Value>(*t) : std::nullopt;
    }});
    return comparator.compare(a, b);
}

std::string TRItem::debugBlock(const char* className, const std::string& lines) {
    return KSFormat("\n%s: {\n%s}", className, lines);
}

std::string TRItem::debugDescription() const {
    std::string lines = KSFormat("\titemID: %llu\n\ttitle: %@\n\tsubtitle: %@\n",
                                 (unsigned long long)itemID_, title_, subtitle_);
    return KSFormat("<%s: %p", ks_detail::typeName(typeid(*this)), (const void*)this) +
           debugBlock("TRItem", lines) + "\n}";
}
