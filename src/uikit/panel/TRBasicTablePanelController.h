/*
 * Gives a panel screen a table and acts as that table's delegate and data source. Subclasses
 * override the data source hooks, whose defaults answer no rows and no titles, and may supply a
 * right view and a panel footer view. The setters only store their views; these are picked up when
 * the table next asks for a header, a footer or its height. Measured footer heights stay in a
 * fixed array until a load, a layout pass or clearAllCachedFooterHeight resets them.
 */
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "ui/TableView.h"
#include "uikit/panel/TRBasicPanelController.h"

// A panel holding a plain table with the kit's section headers and
// footers, an optional view at the right end of every header and an
// optional view under every footer. Subclasses answer the rows.
class TRBasicTablePanelController : public TRBasicPanelController,
                                    public platform::TableViewDataSource,
                                    public platform::TableViewDelegate {
public:
    // Sections whose footer heights are cached; later ones are measured on
    // every query.
    static constexpr int64_t kCachedFooterSectionCount = 30;
    // Kept free both above and below the table, so the size estimate counts it twice.
    static constexpr double kTableInsetVertical = 9;
    // Rows never take more than the backdrop's height less this.
    static constexpr double kBackdropMargin = 80;

    TRBasicTablePanelController();
    ~TRBasicTablePanelController() override;

    const std::shared_ptr<platform::TableView>& tableView() const { return tableView_; }
    // A table set before loadPanelView replaces the default one, and the caller then has to style
    // it, connect it and add it to the panel.
    void setTableView(const std::shared_ptr<platform::TableView>& table) { tableView_ = table; }
    const std::shared_ptr<platform::View>& rightView() const { return rightView_; }
    // Size the view first: its frame's width and height become fixed constraints in the header.
    void setRightView(const std::shared_ptr<platform::View>& view) { rightView_ = view; }
    const std::shared_ptr<platform::View>& panelFooterView() const { return panelFooterView_; }
    // The view's frame height is part of each cached footer height, so clear the cache after
    // changing the view once footers have been measured.
    void setPanelFooterView(const std::shared_ptr<platform::View>& view) {
        panelFooterView_ = view;
    }
    // -1: not measured yet.
    double cachedFooterHeightOfSection(int64_t section) const;

    void viewDidLoad() override;
    void didReceiveMemoryWarning() override;
    void loadPanelView() override;
    // Needed whenever footer text or the panel footer view changes without a new layout pass,
    // since stored heights are otherwise answered again.
    void clearAllCachedFooterHeight();
    void panelLayoutSubViewsWithinContentBounds(TRBasicPanel& panel,
                                                const platform::Rect& bounds) override;
    KSGSize panelEstimatedContentSizeThatFit(TRBasicPanel& panel, KSGSize size) override;

    // --- Delegate.
    void tableViewWillDisplayCellForRowAtIndexPath(platform::TableView& tableView,
                                                   platform::TableViewCell& cell,
                                                   platform::IndexPath indexPath) override;
    double tableViewHeightForHeaderInSection(platform::TableView& tableView,
                                             int64_t section) override;
    double tableViewHeightForFooterInSection(platform::TableView& tableView,
                                             int64_t section) override;
    std::shared_ptr<platform::View> tableViewViewForHeaderInSection(platform::TableView& tableView,
                                                                    int64_t section) override;
    std::shared_ptr<platform::View> tableViewViewForFooterInSection(platform::TableView& tableView,
                                                                    int64_t section) override;

    // --- Data source hooks for subclasses.
    int64_t tableViewNumberOfRowsInSection(platform::TableView& tableView,
                                           int64_t section) override;
    std::shared_ptr<platform::TableViewCell>
    tableViewCellForRowAtIndexPath(platform::TableView& tableView,
                                   platform::IndexPath indexPath) override;
    std::optional<std::string> tableViewTitleForHeaderInSection(platform::TableView& tableView,
                                                                int64_t section) override;
    std::optional<std::string> tableViewTitleForFooterInSection(platform::TableView& tableView,
                                                                int64_t section) override;

    std::string className() const override { return "TRBasicTablePanelController"; }

protected:
    // This screen as one of the roles it hands to its table.
    template <typename T> std::shared_ptr<T> tablePanelSelfAs() {
        // Gives null when no shared pointer to this screen can be had, and the table would then be
        // left without that role.
        auto self = selfAs<TRBasicTablePanelController>();
        if (!self)
            return nullptr;
        // The result shares ownership with self but points at the T part of this object. With
        // several base classes that part can lie at another address, which the static_cast works
        // out.
        return std::shared_ptr<T>(self, static_cast<T*>(this));
    }

private:
    void placeRightViewInHeader(const std::shared_ptr<platform::View>& header);

    // Null until loadPanelView runs or a table is set, so sizing and layout test it first.
    std::shared_ptr<platform::TableView> tableView_;
    std::shared_ptr<platform::View> rightView_;
    std::shared_ptr<platform::View> panelFooterView_;
    // Indexed by section number. A value of 0 or more is a finished height, panel footer view and
    // gap included.
    std::array<double, kCachedFooterSectionCount> cachedFooterHeights_{};
};
