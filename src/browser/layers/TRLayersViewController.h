#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/NotificationCenter.h"
#include "uikit/cells/TRSimpleCell.h"
#include "uikit/screen/TRBasicTableViewController.h"

class TRMapTiledMap;
class TRUserDataDAO;

// The tile-map layers drawn over the base map, topmost first: shown or
// hidden, refreshed, focused on, opened, deleted and dragged to restack
// them. Every change is stored at once and announced through the data-change
// notifications, so the map and the other screens follow. The table stays
// in editing mode, so the delete and reorder controls always show while the
// rows stay selectable. Main thread only.
class TRLayersViewController : public TRBasicTableViewController, public TRSimpleCellDelegate {
public:
    using LayerPtr = std::shared_ptr<TRMapTiledMap>;
    using Layers = std::vector<LayerPtr>;

    static constexpr const char* kLayerReuseIdentifier = "layer_custom";
    static constexpr const char* kEmptyReuseIdentifier = "layer_custom_empty";
    // Open modes of the detail screen: from the accessory, and from the
    // sheet's detail action.
    static constexpr int32_t kAccessoryDetailOpenMode = 3;
    static constexpr int32_t kSheetDetailOpenMode = 4;

    // Nil when there is no main map view manager (nothing to restack).
    // Otherwise the layers are read and their z-orders repaired.
    static std::shared_ptr<TRLayersViewController> initWithDefaultNib();
    // Use initWithDefaultNib; public for std::make_shared.
    TRLayersViewController();
    ~TRLayersViewController() override;

    const Layers& layers() const { return layers_; }
    bool isZOrderChanged() const { return zOrderChanged_; }

    // ---- Z-orders, on a list ordered highest first ----

    // Walks from the second-lowest layer up: a layer not above the one
    // below it is lifted to that z-order plus one. Answers the layers it
    // changed (their z-order already set).
    static Layers repairedZOrdersOfLayers(const Layers& layers);
    // The new z-orders of moving row `from` to row `to`: the moved layer
    // takes the z-order of the layer at `to`, each layer walked over takes
    // the old z-order of the one before it in the walk. Answers the changed
    // layers with their new z-orders; the layers themselves are untouched.
    static std::vector<std::pair<LayerPtr, int32_t>>
    zOrdersForMovingLayersFromRowToRow(const Layers& layers, int64_t from, int64_t to);

    // ---- Screen ----
    std::string titleForHeader() const override;
    void viewDidLoad() override;
    void viewDidDisappear(bool animated) override;
    void insertOrUpdateAllSubviewsForContainer(KSContainerView& container) override;
    std::string className() const override { return "TRLayersViewController"; }

    // ---- Rows ----
    void cellDidTapAccessory(TRSimpleCell& cell) override;
    int64_t numberOfSectionsInTableView(platform::TableView& tableView) override;
    int64_t tableViewNumberOfRowsInSection(platform::TableView& tableView,
                                           int64_t section) override;
    std::optional<std::string> tableViewTitleForFooterInSection(platform::TableView& tableView,
                                                                int64_t section) override;
    std::shared_ptr<platform::TableViewCell>
    tableViewCellForRowAtIndexPath(platform::TableView& tableView,
                                   platform::IndexPath indexPath) override;
    double tableViewHeightForHeaderInSection(platform::TableView& tableView,
                                             int64_t section) override;
    void tableViewDidSelectRowAtIndexPath(platform::TableView& tableView,
                                          platform::IndexPath indexPath) override;
    bool tableViewCanEditRowAtIndexPath(platform::TableView& tableView,
                                        platform::IndexPath indexPath) override;
    platform::TableViewCellEditingStyle
    tableViewEditingStyleForRowAtIndexPath(platform::TableView& tableView,
                                           platform::IndexPath indexPath) override;
    bool tableViewCanMoveRowAtIndexPath(platform::TableView& tableView,
                                        platform::IndexPath indexPath) override;
    void tableViewCommitEditingStyleForRowAtIndexPath(platform::TableView& tableView,
                                                      platform::TableViewCellEditingStyle style,
                                                      platform::IndexPath indexPath) override;
    void tableViewMoveRowAtIndexPathToIndexPath(platform::TableView& tableView,
                                                platform::IndexPath from,
                                                platform::IndexPath to) override;

    // ---- The row sheet's actions (row of the layer) ----
    void hideLayerAtRow(int64_t row);
    void showLayerAtRow(int64_t row);
    void refreshLayerAtRow(int64_t row);
    void focusOnLayerAtRow(int64_t row);
    void openDetailOfLayerAtRow(int64_t row);

    // ---- Data-change notifications ----
    uint32_t implementedDataNotificationHandlers() const override;
    void handleDidEditItemNotification(const platform::Notification& n) override;
    void handleDidDeleteItemNotification(const platform::Notification& n) override;
    void handleDidImportItemNotification(const platform::Notification& n) override;

private:
    template <typename T> std::shared_ptr<T> layersSelfAs() {
        auto self = selfAs<TRLayersViewController>();
        return self ? std::shared_ptr<T>(self, static_cast<T*>(self.get())) : nullptr;
    }
    bool hasRow(int64_t row) const { return row >= 0 && row < int64_t(layers_.size()); }
    void loadLayers();
    void repairZOrders();
    void reloadSection();
    void reloadRow(int64_t row);
    void showSheetForRow(int64_t row);
    bool storeShowOnMapOfLayer(const LayerPtr& layer, bool show);
    void goBackUnlessInRightPanel();
    void panToLayer(const LayerPtr& layer);
    void pushDetailOfLayer(const LayerPtr& layer, int32_t openMode);
    void deleteLayerAtRow(int64_t row);
    void showWriteFailure();

    Layers layers_;
    bool zOrderChanged_ = false;
};
