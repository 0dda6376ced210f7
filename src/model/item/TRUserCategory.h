#pragma once

#include <memory>

#include "foundation/values/KSColor.h"
#include "model/item/TRUserNonMapItem.h"

// Ids of the fixed categories; stored user categories have ids above 10000.
inline constexpr uint64_t TRUserCategoryIDUserRoot = 1;
inline constexpr uint64_t TRUserCategoryIDDropPin = 3;
inline constexpr uint64_t TRUserCategoryIDSearchResult = 4;
inline constexpr uint64_t TRUserCategoryIDBuildInData = 9;
inline constexpr uint64_t TRUserCategoryIDRecents = 10;
inline constexpr uint64_t TRUserCategoryIDTags = 11;
inline constexpr uint64_t TRUserCategoryIDDownloading = 12;
inline constexpr uint64_t TRUserCategoryIDSystemRoot = 20;

// A folder of the item tree. The fixed categories take their texts from
// the localized table and their icons from the bundle; 10, 11 and 20 exist
// only in memory.
class TRUserCategory : public TRUserNonMapItem {
public:
    static const TRItemClass& classObject();
    const TRItemClass& itemClass() const override { return classObject(); }

    static std::shared_ptr<TRUserCategory> categoryWithID(uint64_t categoryID);
    static std::shared_ptr<TRUserCategory> systemRootCategory() {
        return categoryWithID(TRUserCategoryIDSystemRoot);
    }
    static std::shared_ptr<TRUserCategory> userRootCategory() {
        return categoryWithID(TRUserCategoryIDUserRoot);
    }
    static std::shared_ptr<TRUserCategory> dropPinCategory() {
        return categoryWithID(TRUserCategoryIDDropPin);
    }
    static std::shared_ptr<TRUserCategory> searchResultCategory() {
        return categoryWithID(TRUserCategoryIDSearchResult);
    }
    static std::shared_ptr<TRUserCategory> buildInDataCategory() {
        return categoryWithID(TRUserCategoryIDBuildInData);
    }
    static std::shared_ptr<TRUserCategory> downloadingCategory() {
        return categoryWithID(TRUserCategoryIDDownloading);
    }

    // The localized texts for the fixed ids 1, 3, 4, 9, 10, 11 and 12 (no
    // subtitle for 9), else the stored ones.
    std::optional<std::string> title() const override;
    std::optional<std::string> subtitle() const override;

    bool isInDB() const override;
    // Only stored user categories (ids above 10000).
    bool isEditable() const override;
    bool hasDetails() const override;

    std::shared_ptr<KSImage> defaultIconImageForList() const override;
    std::shared_ptr<KSImage> iconImageForGrid() const override { return defaultIconImageForList(); }
    // The bundle image of the list icon of a category id.
    static const char* listIconNameOfCategoryID(uint64_t categoryID);

    KSColor iconColor() const { return iconColor_; }
    void setIconColor(KSColor color) { iconColor_ = color; }
    // Depth in a category tree being shown, and whether it can be chosen
    // there; never stored.
    uint64_t hierarchyLevel() const { return hierarchyLevel_; }
    void setHierarchyLevel(uint64_t level) { hierarchyLevel_ = level; }
    bool disable() const { return disable_; }
    void setDisable(bool disable) { disable_ = disable; }

private:
    KSColor iconColor_ = KSColorNone;
    uint64_t hierarchyLevel_ = 0;
    bool disable_ = false;
};
