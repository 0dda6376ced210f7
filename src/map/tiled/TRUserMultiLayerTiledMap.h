#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "model/item/TRUserCategory.h"

class KSXMLElementData;
class TRUserOnlineTiledMap;

// Several online maps shown as one: a category whose children are its
// layers, bottom first.
class TRUserMultiLayerTiledMap : public TRUserCategory {
public:
    static const TRItemClass& classObject();
    const TRItemClass& itemClass() const override { return classObject(); }

    // Detail rows in the item store.
    bool insertDetailToUserDataDAO(TRUserDataDAO& dao, KSError* error) override;

    // The title and layers of a definition; none when no layer could be
    // built. Line groups: the first gives the title, each later one a layer.
    static std::shared_ptr<TRUserMultiLayerTiledMap>
    initWithXMLElementData(const KSXMLElementData* element);
    static std::shared_ptr<TRUserMultiLayerTiledMap>
    initWithFormatedLineArray(const std::vector<std::vector<std::string>>& groups);

    std::vector<std::shared_ptr<TRUserOnlineTiledMap>> layers() const;
    void setLayers(std::vector<std::shared_ptr<TRUserOnlineTiledMap>> layers);

private:
    mutable std::mutex mutex_;
    std::vector<std::shared_ptr<TRUserOnlineTiledMap>> layers_;
};
