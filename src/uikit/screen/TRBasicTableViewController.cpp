/*
 * Runs a screen whose content is one table, acting as the table's data source and delegate with
 * defaults that subclasses override. Section headers come in two forms, a reusable selectable one
 * and a plain one with an optional select-all button, and both sit inside a wrapper's content
 * view. Later calls find them again by walking that nesting from the table, so the way headers are
 * built and the way they are looked up must change together. Row selection lives in the table, and
 * header marks are recomputed from it. Footer heights are cached by section until the next layout
 * pass.
 */
#include "uikit/screen/TRBasicTableViewController.h"

#include <algorithm>
#include <limits>
#include <map>

#include "foundation/image/KSImageNamed.h"
#include "uikit/cells/TRTableViewCell.h"
#include "uikit/scheme/TRUIResourceManager.h"
#include "uikit/table/KSTableViewExtension.h"

using platform::IndexPath;
using platform::LayoutAttribute;
using platform::LayoutConstraint;
using platform::TableView;

namespace {

// Used both to measure a footer and to build it; if the two differed, the text would no longer fit
// the height reserved for it.
const platform::EdgeInsets kTrbtvFooterPadding{6, 10, 6, 10};
const platform::EdgeInsets kTrbtvHeaderPadding{0, 10, 6, 10};

// The view a section header holds in its content view beside the own text
// label: the selectable header, or the plain header with the select-all
// button.
platform::View* trbtvFirstContentSubview(platform::View* header) {
    // The cast of a null pointer is null, so callers can pass on the table's answer for a section
    // without a header view unchecked.
    auto* wrapper = dynamic_cast<platform::TableViewHeaderFooterView*>(header);
    if (!wrapper || !wrapper->contentView())
        return nullptr;
    for (const auto& sub : wrapper->contentView()->subviews())
        if (sub.get() != wrapper->textLabel())
            return sub.get();
    return nullptr;
}

bool trbtvRowIsSelected(const TableView& table, IndexPath path) {
    auto selected = table.indexPathsForSelectedRows();
    return std::find(selected.begin(), selected.end(), path) != selected.end();
}

} // namespace

TRBasicTableViewController::TRBasicTableViewController() {
    // Zero is a valid footer height, so a negative value marks a section as not yet measured.
    cachedFooterHeights_.fill(-1);
}

TRBasicTableViewController::~TRBasicTableViewController() = default;

bool TRBasicTableViewController::tableViewShowSperatorLineInHeaderOfSection(TableView&, int64_t) {
    return true;
}

void TRBasicTableViewController::prepareHeaderViewForSection(TRTableViewSectionHeaderView&,
                                                             int64_t) {}

void TRBasicTableViewController::headerOfSectionDidClickSelect(int64_t, bool) {}

// Returning true only gets the button built. It stays hidden until selectAllButtonHiddenInSection
// returns false as well, so a subclass that wants a visible button overrides both.
bool TRBasicTableViewController::showSelectAllButtonInHeaderForSection(int64_t) {
    return false;
}

bool TRBasicTableViewController::selectAllButtonHiddenInSection(int64_t) {
    return true;
}

// With this default a new button starts out selected, and its first tap therefore reports false to
// didClickSelectAllButtonWithSelectedInSection.
bool TRBasicTableViewController::selectAllButtonSelectedInSection(int64_t) {
    return true;
}

void TRBasicTableViewController::didClickSelectAllButtonWithSelectedInSection(bool, int64_t) {}

// --- Screen ---------------------------------------------------------------

void TRBasicTableViewController::loadContentView() {
    clearAllCachedFooterHeight();
    TRBasicViewController::loadContentView();
    // A content view that is already there is kept, and no table is built.
    if (contentView())
        return;
    TRUIResourceManager& scheme = TRUIResourceManager::currentScheme();
    // The size is only a starting value; the flexible width and height below let the table follow
    // its parent.
    auto table = std::make_shared<TableView>(platform::Rect{0, 0, 320, 460}, tableViewStyle());
    table->setAutoresizingMask(platform::ViewAutoresizingFlexibleWidth |
                               platform::ViewAutoresizingFlexibleHeight);
    table->setBackgroundColor(scheme.commonContentBGColor());
    table->setBackgroundView(nullptr);
    table->setIndicatorStyle(platform::ScrollViewIndicatorStyle::Black);
    table->setSeparatorStyle(platform::TableViewCellSeparatorStyle::None);
    table->setSeparatorColor(scheme.cellSeperatorLineColor());
    table->setSectionHeaderHeight(0);
    table->setSectionFooterHeight(0);
    table->setSectionHeaderTopPadding(0);
    // The screen's layout sets the insets itself.
    table->setContentInsetAdjustmentBehavior(
        platform::ScrollViewContentInsetAdjustmentBehavior::Never);
    table->setAllowsSelectionDuringEditing(true);
    table->setRowHeight(44);
    table->setTableDelegate(tableSelfAs<platform::TableViewDelegate>());
    table->setDataSource(tableSelfAs<platform::TableViewDataSource>());
    setContentView(table);
}

void TRBasicTableViewController::viewDidLoad() {
    TRBasicViewController::viewDidLoad();
    // The content view need not be a table. In that case the cast gives null, which is why the
    // methods below check tableView() before using it.
    auto table = std::dynamic_pointer_cast<TableView>(contentView());
    tableView_ = table;
    if (table)
        table->setEditing(isEditing());
}

void TRBasicTableViewController::setTableViewEditingAnimated(bool editing, bool animated) {
    // The screen's own state is set first and even without a table, since viewDidLoad copies it
    // into the table later.
    setEditingAnimated(editing, animated);
    TableView* table = tableView();
    if (!table || table->isEditing() == editing)
        return;
    table->setEditingAnimated(editing, animated);
    if (!enableHeaderSelectionForMultipleSelection())
        return;
    // Reaches just the selectable headers that exist now. One made or reused later takes its
    // editing state from the table in selectableHeaderForSection.
    for (int64_t section = 0; section < table->numberOfSections(); ++section)
        if (auto* header = sectionHeaderViewForSection(section))
            header->setEditingAnimated(editing, animated);
}

void TRBasicTableViewController::clearAllCachedFooterHeight() {
    cachedFooterHeights_.fill(-1);
}

bool TRBasicTableViewController::layoutSubviews() {
    // Widths may have changed: footers are measured again.
    clearAllCachedFooterHeight();
    return TRBasicViewController::layoutSubviews();
}

// --- Header status ----------------------------------------------------------

TRTableViewSectionHeaderView*
TRBasicTableViewController::sectionHeaderViewForSection(int64_t section) const {
    TableView* table = tableView();
    if (!table)
        return nullptr;
    // A plain header fails this cast, so the result is null for it as well as for a section with
    // no header view.
    return dynamic_cast<TRTableViewSectionHeaderView*>(
        trbtvFirstContentSubview(table->headerViewForSection(section)));
}

platform::Button* TRBasicTableViewController::selectAllButtonInSection(int64_t section) const {
    TableView* table = tableView();
    if (!table)
        return nullptr;
    platform::View* header = trbtvFirstContentSubview(table->headerViewForSection(section));
    // A selectable header is ruled out first, so that a button inside it can't be mistaken for the
    // select-all button.
    if (!header || dynamic_cast<TRTableViewSectionHeaderView*>(header))
        return nullptr;
    for (const auto& sub : header->subviews())
        if (auto* button = dynamic_cast<platform::Button*>(sub.get()))
            return button;
    return nullptr;
}

void TRBasicTableViewController::updateTitleOfHeaderViewForSection(int64_t section) {
    TableView* table = tableView();
    if (!table)
        return;
    auto title = tableViewTitleForHeaderInSection(*table, section);
    if (auto* wrapper = dynamic_cast<platform::TableViewHeaderFooterView*>(
            table->headerViewForSection(section)))
        wrapper->textLabel()->setText(title.value_or(""));
    if (!enableHeaderSelectionForMultipleSelection())
        return;
    if (auto* header = sectionHeaderViewForSection(section))
        header->setTitle(title.value_or(""));
}

void TRBasicTableViewController::updateAllHeaderSelectionStatus() {
    TableView* table = tableView();
    if (!table)
        return;
    // The selection is counted in one pass, which spares a search through it for each section.
    std::map<int64_t, int64_t> selectedBySection;
    for (const IndexPath& path : table->indexPathsForSelectedRows())
        ++selectedBySection[path.section];
    for (int64_t section = 0; section < table->numberOfSections(); ++section) {
        auto* header = sectionHeaderViewForSection(section);
        if (!header)
            continue;
        int64_t rows = table->numberOfRowsInSection(section);
        // Three selected rows out of three mark the header, two out of three don't. An empty
        // section would compare 0 with 0 and look fully selected, hence the test for rows.
        header->setSelected(rows > 0 && selectedBySection[section] == rows);
    }
}

void TRBasicTableViewController::updateHeaderSelectionStatusForSection(int64_t section) {
    TableView* table = tableView();
    auto* header = sectionHeaderViewForSection(section);
    if (!table || !header)
        return;
    header->setSelected(KSUITableView::allRowsSelectedInSection(*table, section));
}

void TRBasicTableViewController::updateSelectAllButtonStatusInSection(int64_t section) {
    auto* button = selectAllButtonInSection(section);
    if (!button)
        return;
    // The state comes from the subclass's answer, not from the table's selection, so a subclass
    // has to call this after a change that alters its answer.
    bool selected = selectAllButtonSelectedInSection(section);
    if (button->isSelected() != selected)
        button->setSelected(selected);
}

void TRBasicTableViewController::onClickSelectAll(platform::Button& button) {
    // Flipped before the lookup, so the hook receives the new state: a tap on an unselected button
    // reports true.
    button.setSelected(!button.isSelected());
    TableView* table = tableView();
    if (!table)
        return;
    // The button doesn't carry its section, so it is found by identity among the current headers.
    // Sections without such a button give null and can't match.
    for (int64_t section = 0; section < table->numberOfSections(); ++section) {
        if (selectAllButtonInSection(section) == &button) {
            didClickSelectAllButtonWithSelectedInSection(button.isSelected(), section);
            return;
        }
    }
}

void TRBasicTableViewController::tableViewSectionHeaderViewDidClickSelect(
    TRTableViewSectionHeaderView& header, bool selected) {
    TableView* table = tableView();
    if (!table)
        return;
    int64_t section = 0;
    // The section is looked up at the time of the click because a reused header can serve
    // different sections over its life.
    for (; section < table->numberOfSections(); ++section)
        if (sectionHeaderViewForSection(section) == &header)
            break;
    // The loop ran to the end, so the header belongs to no current section and no row may be
    // touched.
    if (section >= table->numberOfSections())
        return;
    for (int64_t row = 0; row < table->numberOfRowsInSection(section); ++row) {
        IndexPath path{section, row};
        // Only rows in the wrong state are changed. With rows 0 to 2 and row 1 already selected,
        // selecting all touches rows 0 and 2. The selection is read again for each row because
        // this loop alters it.
        bool isSelected = trbtvRowIsSelected(*table, path);
        if (!selected && isSelected)
            table->deselectRowAtIndexPathAnimated(path, true);
        else if (selected && !isSelected)
            table->selectRowAtIndexPathAnimatedScrollPosition(
                path, true, platform::TableViewScrollPosition::None);
    }
    // Called after the loop, so that a subclass reading the table's selection finds the rows
    // already handled.
    headerOfSectionDidClickSelect(section, selected);
}

// --- Data source and delegate -------------------------------------------------

int64_t TRBasicTableViewController::tableViewNumberOfRowsInSection(TableView&, int64_t) {
    // Header and footer methods ask this same method, so a section reported as empty also loses
    // its header and footer.
    return 0;
}

std::shared_ptr<platform::TableViewCell>
TRBasicTableViewController::tableViewCellForRowAtIndexPath(TableView&, IndexPath) {
    return std::make_shared<platform::TableViewCell>(platform::TableViewCellStyle::Default,
                                                     std::string());
}

void TRBasicTableViewController::tableViewWillDisplayCellForRowAtIndexPath(
    TableView& tableView, platform::TableViewCell& cell, IndexPath) {
    TRTableViewCell::paintBackgroundForTable(cell, tableView);
}

double TRBasicTableViewController::tableViewHeightForHeaderInSection(TableView& tableView,
                                                                     int64_t section) {
    // For double, min() is a tiny positive number; the most negative one would be lowest().
    if (tableViewNumberOfRowsInSection(tableView, section) <= 0)
        // The smallest positive height keeps the table from adding its own
        // gap above the first section.
        return section == 0 ? std::numeric_limits<double>::min() : 0;
    auto title = tableViewTitleForHeaderInSection(tableView, section);
    // A missing title and an empty one are treated alike: both leave a 10 point gap, while a title
    // with text gets 44 points.
    return title && !title->empty() ? 44 : 10;
}

double TRBasicTableViewController::tableViewHeightForFooterInSection(TableView& tableView,
                                                                     int64_t section) {
    if (tableViewNumberOfRowsInSection(tableView, section) <= 0)
        return 0;
    // Sections past the end of the array are measured on each call. The same test keeps the index
    // within the array's bounds.
    bool cached = section >= 0 && section < kCachedFooterSectionCount;
    // The cache knows a footer by section number alone. When a footer's text changes or sections
    // move, clearAllCachedFooterHeight has to run before the height is asked for again, or the old
    // one is returned.
    if (cached && cachedFooterHeights_[size_t(section)] >= 0)
        return cachedFooterHeights_[size_t(section)];
    double height = KSUITableView::defaultFooterHeightForSectionWithFontPaddingDefaultHeight(
        tableView, section, TRUIResourceManager::currentScheme().normalTextFont(),
        kTrbtvFooterPadding, 0);
    if (cached)
        cachedFooterHeights_[size_t(section)] = height;
    return height;
}

std::optional<platform::Color>
TRBasicTableViewController::headerFooterBackground(const TableView& tableView) const {
    std::optional<platform::Color> color = tableView.backgroundColor();
    // In a table that isn't grouped, headers and footers float over the rows, so the colour is
    // made partly transparent. This changes a copy and leaves the table's own background as it is.
    if (color && tableView.style() != platform::TableViewStyle::Grouped)
        color->alpha = 0.7;
    return color;
}

std::shared_ptr<platform::View>
TRBasicTableViewController::tableViewViewForFooterInSection(TableView& tableView, int64_t section) {
    TRUIResourceManager& scheme = TRUIResourceManager::currentScheme();
    // Font and padding match those in tableViewHeightForFooterInSection, and have to be changed in
    // both places.
    return KSUITableView::defaultFooterForSectionWithFontColorSeperatorColorBackgroundColorPadding(
        tableView, section, scheme.normalTextFont(), scheme.cellFooterColor(), std::nullopt,
        headerFooterBackground(tableView), kTrbtvFooterPadding);
}

std::shared_ptr<platform::View>
TRBasicTableViewController::tableViewViewForHeaderInSection(TableView& tableView, int64_t section) {
    // Tested before the height, because an empty first section has a tiny positive height and
    // would otherwise get a view.
    if (tableViewNumberOfRowsInSection(tableView, section) <= 0)
        return nullptr;
    double height = tableViewHeightForHeaderInSection(tableView, section);
    if (height <= 0)
        return nullptr;
    if (enableHeaderSelectionForMultipleSelection())
        return selectableHeaderForSection(tableView, section, height);
    return plainHeaderForSection(tableView, section);
}

std::shared_ptr<platform::View>
TRBasicTableViewController::selectableHeaderForSection(TableView& tableView, int64_t section,
                                                       double height) {
    TRUIResourceManager& scheme = TRUIResourceManager::currentScheme();
    auto wrapper = tableView.dequeueReusableHeaderFooterViewWithIdentifier(kHeaderReuseIdentifier);
    // What is set in this branch is set once per wrapper and stays when the wrapper is reused.
    // Anything that depends on the section's current state belongs after it.
    if (!wrapper) {
        wrapper = std::make_shared<platform::TableViewHeaderFooterView>(kHeaderReuseIdentifier);
        wrapper->textLabel()->setHidden(true);
        auto header = std::make_shared<TRTableViewSectionHeaderView>(
            platform::Size{tableView.bounds().width, height}, scheme.bigTextFont(),
            scheme.cellHeaderColor(), true,
            tableViewShowSperatorLineInHeaderOfSection(tableView, section));
        // Clicks on the header come back through tableViewSectionHeaderViewDidClickSelect.
        header->setDelegate(tableSelfAs<TRTableViewSectionHeaderViewDelegate>());
        // Pinned to the header-footer view: its content view starts empty
        // and only takes its size when the table lays the header out.
        header->setTranslatesAutoresizingMaskIntoConstraints(false);
        platform::View* content = wrapper->contentView();
        content->addSubview(header);
        std::vector<std::shared_ptr<LayoutConstraint>> edges;
        for (LayoutAttribute edge : {LayoutAttribute::Left, LayoutAttribute::Right,
                                     LayoutAttribute::Top, LayoutAttribute::Bottom})
            edges.push_back(
                LayoutConstraint::constraintWithItem(header, edge, wrapper, edge, 1, 0));
        content->addConstraints(edges);
    }
    // Looked up the same way for a new wrapper and a reused one, whose header was added in an
    // earlier call.
    auto* header =
        dynamic_cast<TRTableViewSectionHeaderView*>(trbtvFirstContentSubview(wrapper.get()));
    if (header) {
        header->setTitle(tableViewTitleForHeaderInSection(tableView, section).value_or(""));
        header->setEditing(tableView.isEditing());
        // Read from the table each time, so a header scrolled back into view also shows selection
        // changes made while it was away.
        header->setSelected(KSUITableView::allRowsSelectedInSection(tableView, section));
        // Runs last, so a subclass can override the title and states set just above.
        prepareHeaderViewForSection(*header, section);
    }
    return wrapper;
}

std::shared_ptr<platform::View>
TRBasicTableViewController::plainHeaderForSection(TableView& tableView, int64_t section) {
    TRUIResourceManager& scheme = TRUIResourceManager::currentScheme();
    // Left empty, it tells the helper that there is no separator line to draw.
    std::optional<platform::Color> line;
    if (tableViewShowSperatorLineInHeaderOfSection(tableView, section))
        line = scheme.cellSeperatorLineColor();
    auto header = KSUITableView::
        defaultHeaderForSectionWithFontTextColorSeperatorColorBackgroundColorAligmentUpperCasePadding(
            tableView, section, scheme.normalTextFont(), scheme.cellHeaderColor(), line,
            headerFooterBackground(tableView), 0, true, kTrbtvHeaderPadding);
    if (!header)
        return nullptr;
    if (showSelectAllButtonInHeaderForSection(section)) {
        auto button = platform::Button::buttonWithType(platform::ButtonType::Custom);
        auto normal = KSImageNamed("button_switch_all_mini");
        button->setImageForState(normal, platform::ControlStateNormal);
        button->setImageForState(KSImageNamed("button_switch_all_mini_hl"),
                                 platform::ControlStateSelected);
        // A missing image gives a size of zero, and the button then takes up no space instead of
        // failing here.
        platform::Size size =
            normal ? platform::Size{normal->width(), normal->height()} : platform::Size{0, 0};
        button->setFrame(platform::Rect{0, 0, size.width, size.height});
        // Otherwise the frame would be turned into constraints of its own, which could conflict
        // with those added below.
        button->setTranslatesAutoresizingMaskIntoConstraints(false);
        button->setHidden(selectAllButtonHiddenInSection(section));
        button->setSelected(selectAllButtonSelectedInSection(section));
        // The button holds this closure and is itself held through the screen's table. A strong
        // reference would close the circle and keep the screen alive.
        std::weak_ptr<TRBasicTableViewController> weakSelf = selfAs<TRBasicTableViewController>();
        button->addTargetActionForControlEvents(
            this,
            [weakSelf](platform::Control& sender, const platform::Event*) {
                auto self = weakSelf.lock();
                auto* clicked = dynamic_cast<platform::Button*>(&sender);
                if (self && clicked)
                    self->onClickSelectAll(*clicked);
            },
            platform::ControlEventTouchUpInside);
        // The button has to be in the header before constraints that tie the two together are
        // added. In a header 44 points high, the offset of -6 puts the button's bottom edge at 38.
        header->addSubview(button);
        header->addConstraints({
            LayoutConstraint::constraintWithItemConstant(button, LayoutAttribute::Width,
                                                         size.width),
            LayoutConstraint::constraintWithItemConstant(button, LayoutAttribute::Height,
                                                         size.height),
            LayoutConstraint::constraintWithItem(button, LayoutAttribute::Bottom, header,
                                                 LayoutAttribute::Bottom, 1, -6),
            LayoutConstraint::constraintWithItemToSafeArea(button, LayoutAttribute::Right, header,
                                                           LayoutAttribute::Right, -20),
        });
    }
    // Made without a reuse identifier, so a plain header is built anew on each request and the
    // button's hidden and selected states are asked for again.
    auto wrapper = std::make_shared<platform::TableViewHeaderFooterView>();
    wrapper->setFrame(header->frame());
    wrapper->textLabel()->setHidden(true);
    header->setTranslatesAutoresizingMaskIntoConstraints(false);
    platform::View* content = wrapper->contentView();
    // selectAllButtonInSection depends on this nesting: wrapper, content view, header, button.
    // Another view placed before the header would be found in its stead.
    content->addSubview(header);
    std::vector<std::shared_ptr<LayoutConstraint>> edges;
    for (LayoutAttribute edge : {LayoutAttribute::Left, LayoutAttribute::Right,
                                 LayoutAttribute::Top, LayoutAttribute::Bottom})
        edges.push_back(
            LayoutConstraint::constraintWithItemToSafeArea(header, edge, wrapper, edge, 0));
    content->addConstraints(edges);
    return wrapper;
}

IndexPath
TRBasicTableViewController::tableViewTargetIndexPathForMoveFromRowAtIndexPathToProposedIndexPath(
    TableView& tableView, IndexPath from, IndexPath proposed) {
    // The question is whether the row at the proposed place can move, so rows that are fixed can't
    // be displaced. Dragging row 2 of section 0 over section 1 gives back row 2 of section 0, and
    // the row returns to its start.
    if (proposed.section == from.section && tableViewCanMoveRowAtIndexPath(tableView, proposed))
        return proposed;
    return from;
}

void TRBasicTableViewController::refreshHeaderSelectionAfterRowChange(TableView&, int64_t section) {
    // Outside editing the header's mark is left alone when rows are tapped.
    if (isEditing())
        updateHeaderSelectionStatusForSection(section);
}

// A subclass that overrides this without calling it has to refresh the header's mark itself; the
// same goes for the deselect method.
void TRBasicTableViewController::tableViewDidSelectRowAtIndexPath(TableView& tableView,
                                                                  IndexPath indexPath) {
    refreshHeaderSelectionAfterRowChange(tableView, indexPath.section);
}

void TRBasicTableViewController::tableViewDidDeselectRowAtIndexPath(TableView& tableView,
                                                                    IndexPath indexPath) {
    refreshHeaderSelectionAfterRowChange(tableView, indexPath.section);
}
