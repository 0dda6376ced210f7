/*
 * Builds the panel's table and answers its size, section heights, and header and footer views.
 * loadPanelView makes the table with this screen as its delegate and data source. The size
 * estimate then fits the panel between one row and the backdrop less a margin, and the layout pass
 * insets the table by the same amounts that the estimate added. Footer heights pass through a
 * per-section cache that loading and layout reset. Header and footer views come from the
 * KSUITableView builders, and the single right view and single panel footer view are moved into
 * them on request.
 */
#include "uikit/panel/TRBasicTablePanelController.h"

#include <algorithm>
#include <limits>

#include "geometry/plane/KSGPointSizeRect.h"
#include "uikit/cells/TRTableViewCell.h"
#include "uikit/drawing/KSDrawingHelpers.h"
#include "uikit/scheme/TRUIResourceManager.h"
#include "uikit/table/KSTableViewExtension.h"

using platform::IndexPath;
using platform::TableView;

namespace {

constexpr double kTrtpcPanelWidth = 296;
constexpr double kTrtpcRightViewInset = 12;
// A header of no visible height: 0 would let the table take its default.
constexpr double kTrtpcInvisibleHeaderHeight = std::numeric_limits<double>::min();

// Measuring a footer and building it both use this padding. With different values the reserved
// height would no longer match the text laid out in it.
const platform::EdgeInsets kTrtpcFooterPadding{6, 10, 8, 10};

} // namespace

TRBasicTablePanelController::TRBasicTablePanelController() {
    // The member's own initialiser leaves zeros, and 0 counts as a measured height, so the -1
    // marks must be in place before the first query.
    cachedFooterHeights_.fill(-1);
}

TRBasicTablePanelController::~TRBasicTablePanelController() = default;

double TRBasicTablePanelController::cachedFooterHeightOfSection(int64_t section) const {
    // A section past the cached range gives the same -1 as one that is not measured yet, so a
    // caller cannot tell the two apart.
    if (section < 0 || section >= kCachedFooterSectionCount)
        return -1;
    return cachedFooterHeights_[size_t(section)];
}

void TRBasicTablePanelController::viewDidLoad() {
    TRBasicPanelController::viewDidLoad();
}

void TRBasicTablePanelController::didReceiveMemoryWarning() {
    TRBasicPanelController::didReceiveMemoryWarning();
}

void TRBasicTablePanelController::loadPanelView() {
    TRBasicPanelController::loadPanelView();
    // Cleared before the early return, so loading again with a table already in place still drops
    // the old heights.
    clearAllCachedFooterHeight();
    // A table given through setTableView is kept as it stands: none of the styling, the delegate
    // and data source hookup or the addSubview below is applied to it.
    if (tableView_)
        return;
    // The height of 200 is only a start; panelLayoutSubViewsWithinContentBounds sets the real
    // frame.
    auto table = std::make_shared<TableView>(platform::Rect{0, 0, kTrtpcPanelWidth, 200},
                                             platform::TableViewStyle::Plain);
    table->setAutoresizingMask(platform::ViewAutoresizingFlexibleWidth |
                               platform::ViewAutoresizingFlexibleHeight);
    table->setBackgroundColor(platform::Color::clearColor());
    table->setBackgroundView(nullptr);
    table->setIndicatorStyle(platform::ScrollViewIndicatorStyle::Black);
    table->setSeparatorStyle(platform::TableViewCellSeparatorStyle::None);
    // Section heights are answered one by one by the delegate methods further down, so the
    // table-wide values stay at 0.
    table->setSectionHeaderHeight(0);
    table->setSectionFooterHeight(0);
    table->setSectionHeaderTopPadding(0);
    table->setContentInsetAdjustmentBehavior(
        platform::ScrollViewContentInsetAdjustmentBehavior::Never);
    table->setAllowsSelection(true);
    table->setAllowsSelectionDuringEditing(true);
    table->setShowsVerticalScrollIndicator(true);
    table->setRowHeight(TableView::kDefaultRowHeight);
    table->setTableDelegate(tablePanelSelfAs<platform::TableViewDelegate>());
    table->setDataSource(tablePanelSelfAs<platform::TableViewDataSource>());
    tableView_ = table;
    panelView()->addSubview(table);
}

void TRBasicTablePanelController::clearAllCachedFooterHeight() {
    cachedFooterHeights_.fill(-1);
}

void TRBasicTablePanelController::panelLayoutSubViewsWithinContentBounds(
    TRBasicPanel& panel, const platform::Rect& bounds) {
    // Widths may have changed: footers are measured again.
    clearAllCachedFooterHeight();
    TRBasicPanelController::panelLayoutSubViewsWithinContentBounds(panel, bounds);
    // These insets mirror the padding in panelEstimatedContentSizeThatFit, and the two must change
    // together. With bounds 300 high and a bottom padding of 40 the table starts 9 down and is 300
    // - 9 - 49 = 242 high.
    if (tableView_)
        tableView_->setFrame(KSPlatformRect(KSGRectInsetByEdgeInsets(
            KSGRectFromPlatform(bounds),
            KSGEdgeInsets{kTableInsetVertical, 0, bottomPadding() + kTableInsetVertical, 0})));
}

KSGSize TRBasicTablePanelController::panelEstimatedContentSizeThatFit(TRBasicPanel& panel,
                                                                      KSGSize size) {
    if (!tableView_)
        return TRBasicPanelController::panelEstimatedContentSizeThatFit(panel, size);
    const double padding = 2 * kTableInsetVertical + bottomPadding();
    // At least one row stays visible. With a row height of 44 and no bottom padding the minimum is
    // 44 + 18 = 62.
    const double minimum = tableView_->rowHeight() + padding;
    const double wanted = KSUITableView::contentHeightForPlainStyle(*tableView_) + padding;
    // Without a backdrop, or before it has a height, the maximum is negative and the result falls
    // back to the minimum.
    const double backdrop = contentView() ? contentView()->bounds().height : 0;
    const double maximum = backdrop - kBackdropMargin;
    double height = wanted;
    // With a minimum of 62 and a backdrop of 480 the maximum is 400: a wanted height of 30 becomes
    // 62, 250 stays, and 518 becomes 400, leaving the table to scroll. On a backdrop of 100 the
    // maximum of 20 is below one row, so the minimum wins.
    if (wanted < minimum)
        height = minimum;
    else if (wanted > maximum)
        height = std::max(maximum, minimum);
    // The width is fixed whatever size was offered; only the height follows the content.
    return KSGSize{kTrtpcPanelWidth, height};
}

// --- Delegate ---------------------------------------------------------------

void TRBasicTablePanelController::tableViewWillDisplayCellForRowAtIndexPath(
    TableView& table, platform::TableViewCell& cell, IndexPath) {
    TRTableViewCell::paintBackgroundForTable(cell, table);
}

double TRBasicTablePanelController::tableViewHeightForHeaderInSection(TableView& table,
                                                                      int64_t section) {
    // The rows are asked of the table's own data source rather than of this object, so a table
    // given another data source is still measured by its real content.
    auto dataSource = table.dataSource();
    // The row count is tested before the title, so a section without rows gets no title room even
    // when it has a title.
    if (!dataSource || dataSource->tableViewNumberOfRowsInSection(table, section) <= 0)
        return section == 0 ? kTrtpcInvisibleHeaderHeight : 0;
    auto title = dataSource->tableViewTitleForHeaderInSection(table, section);
    // An empty title counts as none: both give 20, and only a title with text gives 44.
    return title && !title->empty() ? 44 : 20;
}

double TRBasicTablePanelController::tableViewHeightForFooterInSection(TableView& table,
                                                                      int64_t section) {
    auto dataSource = table.dataSource();
    // This 0 is not cached, so a section that is empty now is measured properly once it has rows.
    if (!dataSource || dataSource->tableViewNumberOfRowsInSection(table, section) <= 0)
        return 0;
    const bool cached = section >= 0 && section < kCachedFooterSectionCount;
    // A stored 0 is a valid measurement, hence the test for 0 or more; only the negative mark asks
    // for measuring.
    if (cached && cachedFooterHeights_[size_t(section)] >= 0)
        return cachedFooterHeights_[size_t(section)];
    double h = KSUITableView::defaultFooterHeightForSectionWithFontPaddingDefaultHeight(
        table, section, TRUIResourceManager::currentScheme().normalTextFont(), kTrtpcFooterPadding,
        0);
    // The gap is smaller under footer text than without it. With a view 40 high, text of 30 gives
    // 30 + 9 + 40 = 79 and no text gives 15 + 40 = 55. The sum is what gets cached, so a new or
    // resized view counts only after the cache is cleared.
    if (panelFooterView_)
        h += (h > 0 ? 9 : 15) + panelFooterView_->frame().height;
    if (cached)
        cachedFooterHeights_[size_t(section)] = h;
    return h;
}

std::shared_ptr<platform::View>
TRBasicTablePanelController::tableViewViewForHeaderInSection(TableView& table, int64_t section) {
    const TRUIResourceManager& scheme = TRUIResourceManager::currentScheme();
    auto header = KSUITableView::
        defaultHeaderForSectionWithFontTextColorSeperatorColorBackgroundColorAligmentUpperCasePadding(
            table, section, platform::Font::boldSystemFont(15), scheme.cellHeaderColor(),
            scheme.cellSeperatorLineColor(), platform::Color::whiteColor(), 1, false,
            platform::EdgeInsets{0, 10, 13, 10});
    // There is one right view for all sections, so it sits in whichever header was built last.
    if (header && rightView_)
        placeRightViewInHeader(header);
    return header;
}

void TRBasicTablePanelController::placeRightViewInHeader(
    const std::shared_ptr<platform::View>& header) {
    // One view serves every header: the constraints of the header it leaves
    // go with it.
    if (platform::View* old = rightView_->superview()) {
        // The matches are gathered first, because removing a constraint while walking the same
        // list would upset the loop.
        std::vector<const platform::LayoutConstraint*> stale;
        // Only constraints with the right view as their first item match, which holds for the four
        // added below; a new one with the header first would be left behind.
        for (const auto& c : old->constraints())
            if (c->item.lock() == rightView_)
                stale.push_back(c.get());
        for (const auto* c : stale)
            old->removeConstraint(c);
    }
    // Otherwise the view's frame would be turned into constraints of its own that clash with the
    // ones below.
    rightView_->setTranslatesAutoresizingMaskIntoConstraints(false);
    // The view must be inside the header before constraints tying the two together are added.
    header->addSubview(rightView_);
    const platform::Rect f = rightView_->frame();
    const platform::Rect h = header->frame();
    using platform::LayoutAttribute;
    using platform::LayoutConstraint;
    // Height and width are frozen from the current frame, so the right view needs its size before
    // it is handed over.
    header->addConstraint(LayoutConstraint::constraintWithItemConstant(
        rightView_, LayoutAttribute::Height, f.height));
    header->addConstraint(
        LayoutConstraint::constraintWithItemConstant(rightView_, LayoutAttribute::Width, f.width));
    header->addConstraint(LayoutConstraint::constraintWithItemToSafeArea(
        rightView_, LayoutAttribute::Right, header, LayoutAttribute::Right, -kTrtpcRightViewInset));
    // Centres the view by lifting its bottom edge. In a header 44 high a view of 24 gets -(22 -
    // 12) = -10, leaving 10 below and 10 above. The offset is a constant taken from the header's
    // height at this moment.
    header->addConstraint(LayoutConstraint::constraintWithItem(rightView_, LayoutAttribute::Bottom,
                                                               header, LayoutAttribute::Bottom, 1,
                                                               -(h.height / 2 - f.height / 2)));
}

std::shared_ptr<platform::View>
TRBasicTablePanelController::tableViewViewForFooterInSection(TableView& table, int64_t section) {
    const TRUIResourceManager& scheme = TRUIResourceManager::currentScheme();
    auto footer =
        KSUITableView::defaultFooterForSectionWithFontColorSeperatorColorBackgroundColorPadding(
            table, section, scheme.normalTextFont(), scheme.cellFooterColor(),
            scheme.cellSeperatorLineColor(), platform::Color::whiteColor(), kTrtpcFooterPadding);
    // The view takes the footer's full width and keeps its own height along the bottom edge, in
    // the room that tableViewHeightForFooterInSection added. In a footer of 79 starting at 0, a
    // view of 40 lies at 39.
    if (footer && panelFooterView_) {
        const platform::Rect b = footer->frame();
        const double h = panelFooterView_->frame().height;
        panelFooterView_->setFrame(platform::Rect{0, b.maxY() - h, b.width, h});
        footer->addSubview(panelFooterView_);
    }
    return footer;
}

// --- Data source hooks -------------------------------------------------------

int64_t TRBasicTablePanelController::tableViewNumberOfRowsInSection(TableView& table,
                                                                    int64_t section) {
    (void)table;
    (void)section;
    // With no rows the header and footer height methods collapse the section too, so a subclass
    // has to override this to show anything.
    return 0;
}

std::shared_ptr<platform::TableViewCell>
TRBasicTablePanelController::tableViewCellForRowAtIndexPath(TableView& table, IndexPath indexPath) {
    (void)table;
    (void)indexPath;
    // A blank cell rather than null, for a subclass that answers a row count but no cells.
    return std::make_shared<platform::TableViewCell>(platform::TableViewCellStyle::Default,
                                                     std::string());
}

std::optional<std::string>
TRBasicTablePanelController::tableViewTitleForHeaderInSection(TableView& table, int64_t section) {
    (void)table;
    (void)section;
    // No title means the 20 high header for a section that has rows.
    return std::nullopt;
}

std::optional<std::string>
TRBasicTablePanelController::tableViewTitleForFooterInSection(TableView& table, int64_t section) {
    (void)table;
    (void)section;
    return std::nullopt;
}
