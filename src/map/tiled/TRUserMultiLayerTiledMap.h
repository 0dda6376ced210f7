#pragma once

#include <memory>
#include <mutex>
#include <vector>

#include "model/item/TRUserCategory.h"

class TRUserOnlineTiledMap;

// Several online maps shown as one: a category whose children are its
// layers, bottom first.
class TRUserMultiLayerTiledMap : public TRUserCategory {
public:
    static const TRItemClass& classObject();
    const TRItemClass& itemClass() const override { return classObject(); }

    // Detail rows in the item store.
    bool insertDetailToUserDataDAO(TRUserDataDAO& dao, KSError* error) override;

    std::vector<std::shared_ptr<TRUserOnlineTiledMap>> layers() const;
    void setLayers(std::vector<std::shared_ptr<TRUserOnlineTiledMap>> layers);

private:
    mutable std::mutex mutex_;
    std::vector<std::shared_ptr<TRUserOnlineTiledMap>> layers_;
};
