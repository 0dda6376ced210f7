#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "model/item/TRItemProtocols.h"

class KSImage;

// A label the user puts on items across the tree (a t_tag row); not an item
// itself. Stored tags are equal by id among tags of exactly one class.
class TRUserTag : public TRHierarchyItem, public TRListOrderEditableItem {
public:
    virtual ~TRUserTag() = default;

    uint64_t tagID() const { return tagID_; }
    void setTagID(uint64_t tagID) { tagID_ = tagID; }
    std::optional<std::string> title() const override { return title_; }
    void setTitle(std::optional<std::string> title) { title_ = std::move(title); }
    uint64_t subItemCount() const { return subItemCount_; }
    void setSubItemCount(uint64_t count) { subItemCount_ = count; }
    uint64_t listIdx() const override { return listIdx_; }
    void setListIdx(uint64_t listIdx) override { listIdx_ = listIdx; }

    // The tag id when non-zero, else the identity of the object.
    uint64_t hash() const;
    // An unsaved tag equals only itself; a stored one a tag of exactly its
    // class with the same id.
    bool isEqual(const TRUserTag& other) const;

    std::shared_ptr<KSImage> iconImageForList() const;
    std::shared_ptr<KSImage> iconImageForGrid() const { return iconImageForList(); }
    // Nil for no items, else the localized count.
    std::optional<std::string> subtitleForList() const;

private:
    uint64_t tagID_ = 0;
    std::optional<std::string> title_;
    uint64_t subItemCount_ = 0;
    uint64_t listIdx_ = 0;
};
