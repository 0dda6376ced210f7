#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "detail/properties/TRPropertyDetailViewController.h"
#include "model/property/TRPropertyItem.h"
#include "uikit/screen/TRBasicTableViewController.h"

// The public custom properties (definitions of no feature class that any
// item can be given), in their stored order or by name: added, opened,
// edited, reordered and deleted, the definition work handed to the
// property definition screen. Opened from the item browser's more menu.
// Main thread only; the sort chosen from the menu runs on a global queue
// behind the busy screen.
class TRPublicPropertiesViewController : public TRBasicTableViewController,
                                         public TRPropertyDetailViewControllerDelegate {
public:
    using PropertyPtr = std::shared_ptr<TRPropertyItem>;
    using Properties = std::vector<PropertyPtr>;
    // Property ID to its position in the stored order.
    using OrderIndex = std::map<uint64_t, int64_t>;

    static constexpr uint8_t kSortModeCustom = 0;
    static constexpr uint8_t kSortModeByName = 1;
    static constexpr int64_t kSortToolViewID = 59;
    static constexpr int64_t kAddToolViewID = 18;
    static constexpr int64_t kEditToolViewID = 24;
    static constexpr int64_t kQuitEditToolViewID = 28;
    static constexpr double kEmptyFontSize = 20;
    static constexpr double kHighlightSeconds = 1;
    static constexpr const char* kCellReuseIdentifier = "cell_pp";

    // Reads the public properties in their stored order.
    static std::shared_ptr<TRPublicPropertiesViewController> initWithDefaultNib();
    TRPublicPropertiesViewController();
    ~TRPublicPropertiesViewController() override;

    const Properties& properties() const { return properties_; }
    const OrderIndex& orderIndex() const { return orderIndex_; }
    uint8_t sortMode() const { return sortMode_; }
    // Sets the mode and sorts the list in place: custom by the order index,
    // by name digit runs by value with unnamed ones last; other modes do
    // nothing.
    void sortItemsByMode(uint8_t mode);
    static void sortPropertiesByModeWithOrderIndex(Properties& properties, uint8_t mode,
                                                   const OrderIndex& orderIndex);

    // The sort menu and the value-type picker while shown.
    std::shared_ptr<platform::View> sortMenu() const { return sortMenu_.lock(); }
    std::shared_ptr<platform::ViewController> valueTypePanel() const { return typePanel_.lock(); }
    // What a pick in the sort menu or the type picker does.
    void sortByChosenMode(uint8_t mode);
    void addPropertyOfValueType(TRPropertyValueType valueType);

    // --- The definition screen's reports.
    void vcDidEditPropertyNewProperty(TRPropertyDetailViewController& vc,
                                      const PropertyPtr& property,
                                      const PropertyPtr& newProperty) override;
    void vcDidAddProperty(TRPropertyDetailViewController& vc, const PropertyPtr& property) override;
    void vcDidDeleteProperty(TRPropertyDetailViewController& vc,
                             const PropertyPtr& property) override;

    // --- Screen.
    void viewDidLoad() override;
    void insertOrUpdateAllSubviewsForContainer(KSContainerView& container) override;
    void didSelectToolView(TRToolView& toolView) override;
    std::string className() const override { return "TRPublicPropertiesViewController"; }

    // --- Table.
    int64_t numberOfSectionsInTableView(platform::TableView& tableView) override;
    int64_t tableViewNumberOfRowsInSection(platform::TableView& tableView,
                                           int64_t section) override;
    std::shared_ptr<platform::TableViewCell>
    tableViewCellForRowAtIndexPath(platform::TableView& tableView,
                                   platform::IndexPath indexPath) override;
    std::optional<platform::IndexPath>
    tableViewWillSelectRowAtIndexPath(platform::TableView& tableView,
                                      platform::IndexPath indexPath) override;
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

private:
    template <typename T> std::shared_ptr<T> roleOfSelf() {
        auto self = selfAs<TRPublicPropertiesViewController>();
        return self ? std::shared_ptr<T>(self, static_cast<T*>(self.get())) : nullptr;
    }
    bool isEmpty() const { return properties_.empty(); }
    std::optional<size_t> listedIndexOfProperty(const PropertyPtr& property) const;
    void setListEditing(bool editing);
    void showSortMenu(TRToolView& toolView);
    void showValueTypePicker();
    void openProperty(const PropertyPtr& property);
    void confirmDeleteAtRow(int64_t row);
    void removeListedProperty(const PropertyPtr& property);
    void showRowOfProperty(const PropertyPtr& property);
    void reloadAfterRefusal();

    Properties properties_;
    OrderIndex orderIndex_;
    uint8_t sortMode_ = kSortModeCustom;
    std::weak_ptr<platform::View> sortMenu_;
    std::weak_ptr<platform::ViewController> typePanel_;
};
