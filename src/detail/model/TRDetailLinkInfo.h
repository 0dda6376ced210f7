#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

class KSImage;
class TRItem;

// One row of the detail screen's links section: the other item of a link,
// the link type (1 physical, 2 reference, 3 snap, 4 logical) and its
// direction (forwards: this item links to the other).
class TRDetailLinkInfo {
public:
    TRDetailLinkInfo(int32_t linkType, bool linkForwards, std::shared_ptr<TRItem> item,
                     std::optional<std::string> itemGUID);
    static std::shared_ptr<TRDetailLinkInfo>
    infoWithLinkTypeLinkForwardsItemItemGUID(int32_t linkType, bool linkForwards,
                                             std::shared_ptr<TRItem> item,
                                             std::optional<std::string> itemGUID);

    int32_t linkType() const { return linkType_; }
    void setLinkType(int32_t type) { linkType_ = type; }
    bool linkForwards() const { return linkForwards_; }
    void setLinkForwards(bool forwards) { linkForwards_ = forwards; }
    const std::shared_ptr<TRItem>& item() const { return item_; }
    void setItem(std::shared_ptr<TRItem> item) { item_ = std::move(item); }
    const std::optional<std::string>& itemGUID() const { return itemGUID_; }
    void setItemGUID(std::optional<std::string> guid) { itemGUID_ = std::move(guid); }

    // Localised title and bundle icon of this link's kind; none for types
    // other than 1-4.
    std::optional<std::string> title() const;
    std::shared_ptr<KSImage> iconImage() const;

    // The string-table key and the bundle image name of a link kind.
    static std::optional<std::string> titleKeyOfLinkTypeLinkForwards(int32_t linkType,
                                                                     bool linkForwards);
    static std::optional<std::string> iconNameOfLinkTypeLinkForwards(int32_t linkType,
                                                                     bool linkForwards);
    static std::optional<std::string> titleOfLinkTypeLinkForwards(int32_t linkType,
                                                                  bool linkForwards);
    static std::shared_ptr<KSImage> iconImageOfLinkTypeLinkForwards(int32_t linkType,
                                                                    bool linkForwards);

private:
    int32_t linkType_ = 0;
    bool linkForwards_ = false;
    std::shared_ptr<TRItem> item_;
    std::optional<std::string> itemGUID_;
};
