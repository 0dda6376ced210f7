#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "ui/Button.h"
#include "ui/TableView.h"
#include "uikit/screen/TRBasicViewController.h"
#include "uikit/table/TRTableViewSectionHeaderView.h"

// The base of every list screen: a screen whose content is a table it
// builds and wires itself, with the program's section headers and footers,
// cached footer heights, cell backgrounds by background style, moves kept
// inside a section, and an optional select-all per section (a button in the
// header, or a selectable header while editing). Subclasses supply the rows.
class TRBasicTableViewController : public TRBasicViewController,
                                   public TRTableViewSectionHeaderViewDelegate,
                                   public platform::TableViewDataSource,
                                   public platform::TableViewDelegate {
public:
    // Sections whose footer heights are cached; later ones are measured on
    // every query.
    static constexpr int64_t kCachedFooterSectionCount = 30;
    static constexpr const char* kHeaderReuseIdentifier = "headerReuseIdentifier";

    TRBasicTableViewController();
    ~TRBasicTableViewController() override;

    // The content view when it is a table.
    platform::TableView* tableView() const { return tableView_.lock().get(); }

    // --- Overridable answers.
    virtual platform::TableViewStyle tableViewStyle() const {
        return platform::TableViewStyle::Grouped;
    }
    virtual bool tableViewShowSperatorLineInHeaderOfSection(platform::TableView& tableView,
                                                            int64_t section);
    virtual bool enableHeaderSelectionForMultipleSelection() const { return false; }
    // The last touch on a selectable section header before it shows.
    virtual void prepareHeaderViewForSection(TRTableViewSectionHeaderView& headerView,
                                             int64_t section);
    // After a selectable header selected or deselected its rows.
    virtual void headerOfSectionDidClickSelect(int64_t section, bool selected);
    virtual bool showSelectAllButtonInHeaderForSection(int64_t section);
    virtual bool selectAllButtonHiddenInSection(int64_t section);
    virtual bool selectAllButtonSelectedInSection(int64_t section);
    virtual void didClickSelectAllButtonWithSelectedInSection(bool selected, int64_t section);

    // --- Screen.
    void loadContentView() override;
    void viewDidLoad() override;
    void setTableViewEditingAnimated(bool editing, bool animated);
    void clearAllCachedFooterHeight();
    bool layoutSubviews() override;

    // --- Header status.
    void updateTitleOfHeaderViewForSection(int64_t section);
    void updateAllHeaderSelectionStatus();
    void updateHeaderSelectionStatusForSection(int64_t section);
    void updateSelectAllButtonStatusInSection(int64_t section);
    void onClickSelectAll(platform::Button& button);
    void tableViewSectionHeaderViewDidClickSelect(TRTableViewSectionHeaderView& header,
                                                  bool selected) override;
    // The selectable header shown for the section, or null.
    TRTableViewSectionHeaderView* sectionHeaderViewForSection(int64_t section) const;
    // The select-all button shown in the section's header, or null.
    platform::Button* selectAllButtonInSection(int64_t section) const;

    // --- Data source and delegate.
    int64_t tableViewNumberOfRowsInSection(platform::TableView& tableView,
                                           int64_t section) override;
    std::shared_ptr<platform::TableViewCell>
    tableViewCellForRowAtIndexPath(platform::TableView& tableView,
                                   platform::IndexPath indexPath) override;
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
    platform::IndexPath tableViewTargetIndexPathForMoveFromRowAtIndexPathToProposedIndexPath(
        platform::TableView& tableView, platform::IndexPath from,
        platform::IndexPath proposed) override;
    void tableViewDidSelectRowAtIndexPath(platform::TableView& tableView,
                                          platform::IndexPath indexPath) override;
    void tableViewDidDeselectRowAtIndexPath(platform::TableView& tableView,
                                            platform::IndexPath indexPath) override;

private:
    // This screen as one of the roles it hands to its table and headers.
    template <typename T> std::shared_ptr<T> tableSelfAs() {
        auto self = selfAs<TRBasicTableViewController>();
        if (!self)
            return nullptr;
        return std::shared_ptr<T>(self, static_cast<T*>(this));
    }
    std::shared_ptr<platform::View> selectableHeaderForSection(platform::TableView& tableView,
                                                               int64_t section, double height);
    std::shared_ptr<platform::View> plainHeaderForSection(platform::TableView& tableView,
                                                          int64_t section);
    std::optional<platform::Color>
    headerFooterBackground(const platform::TableView& tableView) const;
    void refreshHeaderSelectionAfterRowChange(platform::TableView& tableView, int64_t section);

    std::weak_ptr<platform::TableView> tableView_;
    std::array<double, kCachedFooterSectionCount> cachedFooterHeights_{};
};
