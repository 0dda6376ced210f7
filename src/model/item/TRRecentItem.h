#pragma once

#include <memory>
#include <optional>
#include <string>

#include "model/item/TRItem.h"

// One remembered search text in the suggestion lists: titled with the text,
// its subtitle telling how long ago it was used. Never stored as an item.
class TRRecentItem : public TRItem {
public:
    static const TRItemClass& classObject();
    const TRItemClass& itemClass() const override { return classObject(); }

    // The subtitle is the localised "Subfix_Before" filled with the short
    // time since the date; none for no date or a date not in the past.
    static std::shared_ptr<TRRecentItem> recentItemForStringDate(const std::string& text,
                                                                 std::optional<double> date);

    bool hasDetails() const override { return false; }
    bool isEditable() const override { return false; }
    std::shared_ptr<KSImage> iconImageForList() const override;
    std::shared_ptr<KSImage> iconImageForGrid() const override { return iconImageForList(); }
};
