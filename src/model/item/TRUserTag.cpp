/*
 * Gives a tag its identity and its look in lists. Hashing and equality both turn on whether the id
 * is zero, so tags that compare equal also hash alike.
 */
#include "model/item/TRUserTag.h"

#include <typeinfo>

#include "model/item/TRBundleImages.h"
#include "platform/Bundle.h"
#include "platform/Format.h"

// Setting the id changes the hash, so it must not happen while the tag sits in a hash container.
uint64_t TRUserTag::hash() const {
    return tagID_ != 0 ? tagID_ : uint64_t(reinterpret_cast<uintptr_t>(this));
}

bool TRUserTag::isEqual(const TRUserTag& other) const {
    if (tagID_ == 0)
        return this == &other;
    return typeid(*this) == typeid(other) && other.tagID_ == tagID_;
}

std::shared_ptr<KSImage> TRUserTag::iconImageForList() const {
    return TRBundleImageNamed("icon_tag");
}

std::optional<std::string> TRUserTag::subtitleForList() const {
    if (subItemCount_ == 0)
        return std::nullopt;
    std::shared_ptr<platform::Bundle> bundle = platform::Bundle::main();
    if (subItemCount_ == 1)
        return bundle->localizedStringForKeyValueTable("Count_Of_1item", std::nullopt);
    return KSFormat(bundle->localizedStringForKeyValueTable("Count_Of_items", std::nullopt),
                    (unsigned long)subItemCount_);
}
