#pragma once

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/collections/KSComparableObject.h"
#include "foundation/values/DTValue.h"
#include "model/item/TRItemClass.h"
#include "model/item/TRItemProtocols.h"

class KSError;
class KSImage;
class KSMediaItem;
class TRUserDataDAO;

// Property values of an item, by property id.
using TRItemProperties = std::map<uint64_t, DTValue>;

// The root of every stored thing: title, subtitle, the item id (0 = not
// stored yet) and the position among its siblings. Items are equal by item
// id; an unsaved item equals only itself. Held by shared pointers, so that
// the map can keep non-owning back references to them.
class TRItem : public std::enable_shared_from_this<TRItem>,
               public KSComparableObject,
               public TRHierarchyItem,
               public TRListOrderEditableItem {
public:
    TRItem() = default;
    TRItem(const TRItem&) = delete;
    TRItem& operator=(const TRItem&) = delete;
    ~TRItem() override = default;

    static const TRItemClass& classObject();
    virtual const TRItemClass& itemClass() const { return classObject(); }

    // A new item of the class with the three values set.
    template <typename T = TRItem>
    static std::shared_ptr<T> itemWithIDTitleSubtitle(uint64_t itemID,
                                                      std::optional<std::string> title,
                                                      std::optional<std::string> subtitle) {
        auto item = std::make_shared<T>();
        item->setItemID(itemID);
        item->setTitle(std::move(title));
        item->setSubtitle(std::move(subtitle));
        return item;
    }

    std::optional<std::string> title() const override { return title_; }
    virtual void setTitle(std::optional<std::string> title) { title_ = std::move(title); }
    virtual std::optional<std::string> subtitle() const { return subtitle_; }
    virtual void setSubtitle(std::optional<std::string> subtitle) {
        subtitle_ = std::move(subtitle);
    }
    uint64_t itemID() const { return itemID_; }
    virtual void setItemID(uint64_t itemID) { itemID_ = itemID; }
    uint64_t listIdx() const override { return listIdx_; }
    void setListIdx(uint64_t listIdx) override { listIdx_ = listIdx; }

    virtual bool isInDB() const { return itemID_ != 0; }
    virtual bool isEditable() const { return itemID_ != 0; }
    virtual bool hasDetails() const { return true; }

    // The item id when non-zero, else the identity of the object. Virtual
    // with isEqual: in-memory list items (no id) compare by their own value,
    // also through a TRItem in hashed containers.
    virtual uint64_t hash() const;
    // Unsaved items are equal only to themselves; stored ones to any item
    // with the same id, whatever its class.
    virtual bool isEqual(const TRItem& other) const;
    bool isEqual(const TRItem* other) const { return other && isEqual(*other); }
    // The item id as an unsigned number.
    platform::Value comparableReplacement() const override;

    // The item's own detail rows, written after its t_item row exists and
    // read when a row becomes an item with detail; both run inside the
    // caller's store runner. The base class has no detail and answers NO.
    virtual bool insertDetailToUserDataDAO(TRUserDataDAO& dao, KSError* error);
    virtual bool getDetailDataFromUserDataDAO(TRUserDataDAO& dao, KSError* error);

    // Property values; the base class keeps none (null).
    virtual const TRItemProperties* properties() const { return nullptr; }
    virtual TRItemProperties* mutableProperties() { return nullptr; }
    // Null when the item has no value of the id.
    std::optional<DTValue> propertyValueOfID(uint64_t propertyID) const;
    // A null pointer removes the entry; nothing happens on a class without
    // properties.
    void setPropertyValueForID(const DTValue* value, uint64_t propertyID);
    // The text of a text value, else nil.
    std::optional<std::string> stringPropertyValueOfID(uint64_t propertyID) const;
    // A nil text stores the null value.
    void setStringPropertyValueForID(std::optional<std::string_view> text, uint64_t propertyID);
    // The same, but a nil text with skipIfNil leaves the property unchanged.
    void setStringPropertyValueForIDSkipIfNil(std::optional<std::string_view> text,
                                              uint64_t propertyID, bool skipIfNil);

    // The title when non-empty, else the localized "Detail_Title_Empty".
    virtual std::string titleForList() const;
    virtual std::optional<std::string> subtitleForList() const { return subtitle(); }

    // Icons of lists (30 x 30 points) and grids (60 x 60 points): the item's
    // stored icon, else a thumbnail of its content, else the default icon.
    virtual std::shared_ptr<KSImage> defaultIconImageForList() const;
    virtual std::shared_ptr<KSImage> defaultIconImageForGrid() const {
        return defaultIconImageForList();
    }
    virtual std::shared_ptr<KSImage> iconImageForList() const;
    virtual std::shared_ptr<KSImage> iconImageForGrid() const;

    // Media thumbnails of icons: the class's framing of a media item's
    // thumbnail (see TRItemClass). The items' own framing fills the size
    // with the picture (aspect fill) inside the stretchable "photo_thumb_bg"
    // border, at the main screen's scale.
    static std::shared_ptr<KSImage> thumbnailOfMediaItem(const std::shared_ptr<KSMediaItem>& media);
    static std::shared_ptr<KSImage> preparedMediaThumbnailForSize(std::shared_ptr<KSImage> image,
                                                                  double width, double height);

    // Sorts by title: titled items first, in the file browser's order
    // (case-insensitive, digit runs by value), then the untitled ones.
    template <typename P> static void sortByTitleOfItems(std::vector<P>& items);
    // The comparison of sortByTitleOfItems.
    static int64_t compareTitlesOfItems(const TRItem* a, const TRItem* b);

    // For logging: the class name and one line per field; subclasses append
    // their own block.
    virtual std::string debugDescription() const;

protected:
    // The block "\n<ClassName>: {\n<lines>}" that debugDescription appends.
    static std::string debugBlock(const char* className, const std::string& lines);

private:
    std::shared_ptr<KSImage> iconImageForUsage(uint16_t usage, double side) const;

    std::optional<std::string> title_;
    std::optional<std::string> subtitle_;
    uint64_t itemID_ = 0;
    uint64_t listIdx_ = 0;
};

// Hashed containers of items, keyed by item identity.
struct TRItemPointerHash {
    size_t operator()(const std::shared_ptr<TRItem>& item) const {
        return item ? size_t(item->hash()) : 0;
    }
};
struct TRItemPointerEqual {
    bool operator()(const std::shared_ptr<TRItem>& a, const std::shared_ptr<TRItem>& b) const {
        return a == b || (a && b && a->isEqual(*b));
    }
};

template <typename P> void TRItem::sortByTitleOfItems(std::vector<P>& items) {
    std::stable_sort(items.begin(), items.end(), [](const P& a, const P& b) {
        return compareTitlesOfItems(std::to_address(a), std::to_address(b)) < 0;
    });
}
