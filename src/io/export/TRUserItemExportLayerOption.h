#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class TRItem;
class TRPropertyRelationItem;

// One output layer of a GIS export: the item that names it (a stored GIS
// layer or feature class, or an item made for the export without an id),
// the items written into it and the custom properties written as its fields.
// The store fills the lists after creation; the writer reads them.
class TRUserItemExportLayerOption {
public:
    // Negative, 0 or positive as the first option orders before, with or
    // after the second.
    using Comparator = std::function<int64_t(const std::shared_ptr<TRUserItemExportLayerOption>&,
                                             const std::shared_ptr<TRUserItemExportLayerOption>&)>;

    TRUserItemExportLayerOption() = default;
    explicit TRUserItemExportLayerOption(std::shared_ptr<TRItem> layerItem);

    bool needExport() const { return needExport_; }
    void setNeedExport(bool needExport) { needExport_ = needExport; }
    const std::shared_ptr<TRItem>& layerItem() const { return layerItem_; }
    void setLayerItem(std::shared_ptr<TRItem> layerItem) { layerItem_ = std::move(layerItem); }
    std::vector<uint64_t>& subitemIDs() { return subitemIDs_; }
    const std::vector<uint64_t>& subitemIDs() const { return subitemIDs_; }
    std::vector<std::shared_ptr<TRPropertyRelationItem>>& propertyRelations() {
        return propertyRelations_;
    }
    const std::vector<std::shared_ptr<TRPropertyRelationItem>>& propertyRelations() const {
        return propertyRelations_;
    }

    // GIS layers first, then items with an id, then feature classes by
    // ascending preferred type, then titles with numbers in numeric order.
    static Comparator comparator();
    // 0 (the same layer) when both layer items have the same item id and the
    // same prefer type; a saved item orders before an unsaved one. The
    // export screen keeps the user's export flags across a new layer list
    // with it.
    static Comparator equalComparator();

private:
    bool needExport_ = true;
    std::shared_ptr<TRItem> layerItem_;
    std::vector<uint64_t> subitemIDs_;
    std::vector<std::shared_ptr<TRPropertyRelationItem>> propertyRelations_;
};
