/*
 * Turns a link's type and direction into a localised title and a bundle icon for one row of the
 * links section. Both instance getters pass the stored type and direction to static functions,
 * which pick an entry from one constant table and then load the text or image. Nothing is cached,
 * so a changed type or direction shows in the next call. An unknown type passes through each step
 * as an empty result.
 */
#include "detail/model/TRDetailLinkInfo.h"

#include "model/item/TRBundleImages.h"
#include "platform/Bundle.h"

namespace {

// Each kind carries both directions: the "To" members serve forward links, the "From" members
// backward ones.
struct TRDetailLinkKind {
    const char* titleFrom;
    const char* titleTo;
    const char* iconFrom;
    const char* iconTo;
};

// The position is the link type minus one, so entries must not be reordered, and a new kind goes
// at the end together with a wider range check in detailLinkKindOfType.
constexpr TRDetailLinkKind kDetailLinkKinds[] = {
    {"Link_From", "Link_To", "linkicon_business_from", "linkicon_business_to"},
    {"Refer_By", "Refer_To", "linkicon_refer_from", "linkicon_refer_to"},
    {"Snap_By", "Snap_To", "linkicon_snap_from", "linkicon_snap_to"},
    {"Logical_From", "Logical_To", "linkicon_topo_from", "linkicon_topo_to"},
};

// Returns a pointer into the constant table, which the caller does not own, or null for types
// outside 1 to 4. The check must precede the indexing, since type 0 would give index -1.
const TRDetailLinkKind* detailLinkKindOfType(int32_t linkType) {
    if (linkType < 1 || linkType > 4)
        return nullptr;
    return &kDetailLinkKinds[linkType - 1];
}

} // namespace

TRDetailLinkInfo::TRDetailLinkInfo(int32_t linkType, bool linkForwards,
                                   std::shared_ptr<TRItem> item,
                                   std::optional<std::string> itemGUID)
    : linkType_(linkType), linkForwards_(linkForwards), item_(std::move(item)),
      itemGUID_(std::move(itemGUID)) {}

std::shared_ptr<TRDetailLinkInfo>
TRDetailLinkInfo::infoWithLinkTypeLinkForwardsItemItemGUID(int32_t linkType, bool linkForwards,
                                                           std::shared_ptr<TRItem> item,
                                                           std::optional<std::string> itemGUID) {
    return std::make_shared<TRDetailLinkInfo>(linkType, linkForwards, std::move(item),
                                              std::move(itemGUID));
}

std::optional<std::string> TRDetailLinkInfo::title() const {
    return titleOfLinkTypeLinkForwards(linkType_, linkForwards_);
}

std::shared_ptr<KSImage> TRDetailLinkInfo::iconImage() const {
    return iconImageOfLinkTypeLinkForwards(linkType_, linkForwards_);
}

// For example, type 3 with linkForwards false reads index 2 and returns Snap_By; with linkForwards
// true it returns Snap_To.
std::optional<std::string> TRDetailLinkInfo::titleKeyOfLinkTypeLinkForwards(int32_t linkType,
                                                                            bool linkForwards) {
    const auto* kind = detailLinkKindOfType(linkType);
    if (!kind)
        return std::nullopt;
    return std::string(linkForwards ? kind->titleTo : kind->titleFrom);
}

std::optional<std::string> TRDetailLinkInfo::iconNameOfLinkTypeLinkForwards(int32_t linkType,
                                                                            bool linkForwards) {
    const auto* kind = detailLinkKindOfType(linkType);
    if (!kind)
        return std::nullopt;
    return std::string(linkForwards ? kind->iconTo : kind->iconFrom);
}

// Stops before the bundle lookup when the type has no key, so callers can tell an unknown type
// from a title that is empty.
std::optional<std::string> TRDetailLinkInfo::titleOfLinkTypeLinkForwards(int32_t linkType,
                                                                         bool linkForwards) {
    auto key = titleKeyOfLinkTypeLinkForwards(linkType, linkForwards);
    if (!key)
        return std::nullopt;
    return platform::Bundle::main()->localizedStringForKeyValueTable(*key, "", "");
}

// Null covers an unknown type; for a known type the result is whatever the bundle image lookup
// gives.
std::shared_ptr<KSImage> TRDetailLinkInfo::iconImageOfLinkTypeLinkForwards(int32_t linkType,
                                                                           bool linkForwards) {
    auto name = iconNameOfLinkTypeLinkForwards(linkType, linkForwards);
    if (!name)
        return nullptr;
    return TRBundleImageNamed(*name);
}
