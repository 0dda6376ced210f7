/*
 * Copies identifier, title and estimated count out of the collection once; a null collection
 * leaves both optionals empty and count 0.
 */
#include "foundation/media/KSMediaItemGroup.h"

KSMediaItemGroup::KSMediaItemGroup(std::shared_ptr<const AssetCollection> collection)
    : originalCollection_(std::move(collection)) {
    if (!originalCollection_)
        return;
    localID_ = originalCollection_->localIdentifier;
    name_ = originalCollection_->localizedTitle;
    subitemCount_ = originalCollection_->estimatedAssetCount;
}
