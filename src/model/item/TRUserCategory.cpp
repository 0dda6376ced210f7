/*
 * Answers a category's texts, icon and rights from its item id, falling back to the stored texts
 * where the id has no title key. Texts and icons go through one table that is searched on each
 * call, so setting another id changes the answers at once. Storing and editing are decided by
 * separate tests on the id, so a new fixed category needs a table row and a look at isInDB as
 * well.
 */
#include "model/item/TRUserCategory.h"

#include "model/item/TRBundleImages.h"
#include "platform/Bundle.h"

namespace {

struct FixedCategory {
    uint64_t categoryID;
    const char* titleKey;    // null: the stored title
    const char* subtitleKey; // null: no subtitle (or the stored one, with no title key)
    const char* listIcon;
};

constexpr FixedCategory kFixed[] = {
    {TRUserCategoryIDUserRoot, "Category_Root_TT", "Category_Root_MSG", "folder_icon_temp"},
    {TRUserCategoryIDDropPin, "Category_DropPin_TT", "Category_DropPin_MSG", "folder_icon_droppin"},
    {TRUserCategoryIDSearchResult, "Category_SearchResult_TT", "Category_SearchResult_MSG",
     "folder_icon_search"},
    {TRUserCategoryIDBuildInData, "BuildIn_Category_Name", nullptr, "folder_icon_temp"},
    {TRUserCategoryIDRecents, "Category_Recents_TT", "Category_Recents_MSG", "folder_icon_recent"},
    {TRUserCategoryIDTags, "Category_Tags_TT", "Category_Tags_MSG", "folder_icon_tag"},
    {TRUserCategoryIDDownloading, "Category_Downloading_TT", "Category_Downloading_MSG",
     "folder_icon_temp"},
    {TRUserCategoryIDSystemRoot, nullptr, nullptr, "folder_icon_custom"},
};

// Null means an id without a row, such as that of a user category, so callers must test the
// result.
const FixedCategory* fixedCategory(uint64_t categoryID) {
    for (const FixedCategory& f : kFixed) {
        if (f.categoryID == categoryID)
            return &f;
    }
    return nullptr;
}

std::string localized(const char* key) {
    return platform::Bundle::main()->localizedStringForKeyValueTable(key, std::nullopt);
}

} // namespace

const TRItemClass& TRUserCategory::classObject() {
    static const TRItemClass cls{"TRUserCategory", &TRUserNonMapItem::classObject(),
                                 &TRItemClassMake<TRUserCategory>};
    return cls;
}

std::shared_ptr<TRUserCategory> TRUserCategory::categoryWithID(uint64_t categoryID) {
    auto category = std::make_shared<TRUserCategory>();
    category->setItemID(categoryID);
    return category;
}

std::optional<std::string> TRUserCategory::title() const {
    const FixedCategory* f = fixedCategory(itemID());
    if (f && f->titleKey)
        return localized(f->titleKey);
    return TRUserNonMapItem::title();
}

std::optional<std::string> TRUserCategory::subtitle() const {
    const FixedCategory* f = fixedCategory(itemID());
    // The title key decides here, not the subtitle key: id 9 has only a title key and gets no
    // subtitle, while id 20 has neither and falls through to the stored one.
    if (f && f->titleKey)
        return f->subtitleKey ? std::optional<std::string>(localized(f->subtitleKey))
                              : std::nullopt;
    return TRUserNonMapItem::subtitle();
}

bool TRUserCategory::isInDB() const {
    uint64_t id = itemID();
    // Fixed ids 1, 3, 4, 9 and 12 pass, as do ids above 10000; 0, 10, 11 and 20 fail.
    return id != 0 && id != TRUserCategoryIDRecents && id != TRUserCategoryIDTags &&
           id != TRUserCategoryIDSystemRoot;
}

bool TRUserCategory::isEditable() const {
    // 10000 itself is not editable; 10001 is the first id that is.
    return itemID() > 10000;
}

bool TRUserCategory::hasDetails() const {
    return itemID() > 10000;
}

const char* TRUserCategory::listIconNameOfCategoryID(uint64_t categoryID) {
    const FixedCategory* f = fixedCategory(categoryID);
    // Ids without a row get the same icon name as id 20, so the result is never null.
    return f ? f->listIcon : "folder_icon_custom";
}

std::shared_ptr<KSImage> TRUserCategory::defaultIconImageForList() const {
    return TRBundleImageNamed(listIconNameOfCategoryID(itemID()));
}
