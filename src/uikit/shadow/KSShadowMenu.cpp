/*
 * Shows sections of cells as a table in a popup panel, with a preset in the program's own style.
 * The menu keeps the sections and owns the table and a handler, which passes the table's questions
 * and the cells' button and switch events back to it. Cells get that handler when the menu is
 * presented, or on a reload while it is shown. A tap runs the cell's block, which can decide
 * through a flag whether the menu closes. Replacing the sections also means updating the table and
 * resizing the panel, which the reload methods do together.
 */
#include "uikit/shadow/KSShadowMenu.h"

#include <algorithm>

#include "geometry/plane/KSGPointSizeRect.h"
#include "ui/Switch.h"
#include "uikit/drawing/KSDrawingHelpers.h"
#include "uikit/scheme/TRUIResourceManager.h"

using platform::IndexPath;
using platform::Rect;
using platform::TableView;

// Answers the table and the cells for the menu that owns it (the table and
// the cells hold their delegates without retaining them).
class KSShadowMenuTableHandler : public platform::TableViewDataSource,
                                 public platform::TableViewDelegate,
                                 public KSSimpleCellAccessoryEventHandler {
public:
    explicit KSShadowMenuTableHandler(KSShadowMenu* menu) : menu_(menu) {}
    int64_t numberOfSectionsInTableView(TableView&) override { return menu_->numberOfSections(); }
    int64_t tableViewNumberOfRowsInSection(TableView&, int64_t section) override {
        return menu_->numberOfRowsInSection(section);
    }
    std::shared_ptr<platform::TableViewCell> tableViewCellForRowAtIndexPath(TableView&,
                                                                            IndexPath ip) override {
        return menu_->cellForRow(ip);
    }
    double tableViewHeightForRowAtIndexPath(TableView&, IndexPath ip) override {
        return menu_->heightForRow(ip);
    }
    double tableViewHeightForHeaderInSection(TableView&, int64_t section) override {
        return menu_->heightForHeaderInSection(section);
    }
    double tableViewHeightForFooterInSection(TableView&, int64_t) override { return 0; }
    std::shared_ptr<platform::View> tableViewViewForHeaderInSection(TableView&,
                                                                    int64_t section) override {
        return menu_->viewForHeaderInSection(section);
    }
    std::optional<IndexPath> tableViewWillSelectRowAtIndexPath(TableView&, IndexPath ip) override {
        return menu_->willSelectRow(ip);
    }
    void tableViewDidSelectRowAtIndexPath(TableView&, IndexPath ip) override {
        menu_->didSelectRow(ip);
    }
    void cellDidTapAccessoryButton(KSSimpleCell& cell, platform::Button& button) override {
        menu_->cellDidTapAccessoryButton(cell, button);
    }
    void cellDidChangeSwitch(KSSimpleCell& cell, platform::Switch& theSwitch) override {
        menu_->cellDidChangeSwitch(cell, theSwitch);
    }

private:
    KSShadowMenu* menu_; // owns this handler
};

KSShadowMenu::KSShadowMenu(const Sections& sections, double rowHeight,
                           const std::shared_ptr<KSImage>& image, const KSGEdgeInsets& padding)
    : KSShadowPanel(image, padding, KSShadowPanelLayoutModeNextToTarget) {
    // An image menu draws no face of its own: no arrow or corners that
    // would widen its smallest size.
    if (!image) {
        setDrawBGColor(platform::Color{1, 1, 1, 1});
        setDrawCornerRadius(2);
        setDrawShadowOffset(KSGSize{0, 2});
        setDrawShadowBlur(2);
        setDrawShadowColor(platform::Color{0, 0, 0, 0.5});
        setDrawArrowSize(KSGSize{16, 16});
        updateContentEdgePaddingWithCustomDrawParams();
    }
    // Makes the table, so it has to run before the row height is set on it.
    shadowMenuInit();
    sections_ = sections;
    rowHeight_ = rowHeight;
    table_->setRowHeight(rowHeight);
}

KSShadowMenu::KSShadowMenu(const Sections& sections, double rowHeight,
                           const platform::Color& bgColor, double cornerRadius,
                           KSGSize shadowOffset, double shadowBlur,
                           std::optional<platform::Color> shadowColor, KSGSize arrowSize)
    : KSShadowPanel(bgColor, cornerRadius, shadowOffset, shadowBlur, shadowColor, arrowSize,
                    KSShadowPanelLayoutModeNextToTarget) {
    shadowMenuInit();
    sections_ = sections;
    rowHeight_ = rowHeight;
    table_->setRowHeight(rowHeight);
}

KSShadowMenu::~KSShadowMenu() = default;

void KSShadowMenu::defaultInit() {
    KSShadowPanel::defaultInit();
    shadowMenuInit();
}

// The menu's own defaults; the table is made once.
void KSShadowMenu::shadowMenuInit() {
    if (!table_) {
        handler_ = std::make_shared<KSShadowMenuTableHandler>(this);
        table_ = std::make_shared<TableView>(platform::TableViewStyle::Plain);
        // Separators are cells of their own in this menu, so the table draws none.
        table_->setSeparatorStyle(platform::TableViewCellSeparatorStyle::None);
        table_->setSectionHeaderHeight(0);
        table_->setSectionFooterHeight(0);
        // contentSizeThatFits counts only the menu's padding, headers and cells. Extra space added
        // by the table itself would push the last row out of the measured height.
        table_->setSectionHeaderTopPadding(0);
        table_->setContentInsetAdjustmentBehavior(
            platform::ScrollViewContentInsetAdjustmentBehavior::Never);
        table_->setDataSource(handler_);
        table_->setTableDelegate(handler_);
        addSubview(table_);
    }
    // These are set on every call, not just the first, so calling defaultInit again puts changed
    // values back.
    setEnableAutoDismissWhenTouchInside(false);
    setEnableAutoDismissWhenTouchOutside(true);
    menuBoundsPadding_ = platform::EdgeInsets{8, 0, 8, 0};
}

// An index out of range gives null, and a slot in the list may hold null itself; the callers treat
// the two alike.
KSShadowMenu::SectionPtr KSShadowMenu::shadowMenuSection(int64_t section) const {
    if (!sections_ || section < 0 || section >= int64_t(sections_->size()))
        return nullptr;
    return (*sections_)[size_t(section)];
}

void KSShadowMenu::shadowMenuForEachCell(const std::function<void(KSSimpleCell&)>& body) const {
    if (!sections_)
        return;
    for (const auto& section : *sections_)
        if (section)
            for (const auto& cell : section->cells())
                if (cell)
                    body(*cell);
}

// Rows put in while the menu is shown report their accessory events to it,
// as the rows it was presented with do; otherwise their blocks would get no
// close flag.
void KSShadowMenu::shadowMenuAdoptShownCells() {
    if (superview())
        shadowMenuForEachCell(
            [this](KSSimpleCell& cell) { cell.setAccessoryEventHandler(handler_); });
}

void KSShadowMenu::addCell(const CellPtr& cell) {
    if (!cell)
        return;
    // Without any list a first section is made here. Neither the table nor the size is refreshed,
    // so this suits a menu not yet presented; the cell receives its handler on presenting.
    if (!sections_) {
        auto section = KSSimpleCellSection::sectionWithCapacity(8);
        section->addCell(cell);
        sections_ = std::vector<SectionPtr>{section};
        return;
    }
    if (auto last = lastSection())
        last->addCell(cell);
}

KSShadowMenu::SectionPtr KSShadowMenu::sectionOfCell(const KSSimpleCell* cell) const {
    if (!sections_)
        return nullptr;
    for (const auto& section : *sections_)
        if (section && std::any_of(section->cells().begin(), section->cells().end(),
                                   [cell](const CellPtr& c) { return c.get() == cell; }))
            return section;
    return nullptr;
}

KSShadowMenu::SectionPtr KSShadowMenu::lastSection() const {
    return sections_ && !sections_->empty() ? sections_->back() : nullptr;
}

uint64_t KSShadowMenu::numberOfAllCells() const {
    uint64_t n = 0;
    if (sections_)
        for (const auto& section : *sections_)
            n += section ? section->cellsCount() : 0;
    return n;
}

namespace {
// The end is left out: from 1 to 4 gives 1, 2, 3, and from 2 to 2 gives an empty list.
std::vector<int64_t> shadowMenuRange(int64_t from, int64_t to) {
    std::vector<int64_t> out;
    for (int64_t i = from; i < to; ++i)
        out.push_back(i);
    return out;
}
} // namespace

void KSShadowMenu::reloadWithCellsAnimated(const std::vector<CellPtr>& cells, bool animated) {
    auto anim =
        animated ? platform::TableViewRowAnimation::Fade : platform::TableViewRowAnimation::None;
    // The old count must be read before sections_ is replaced: the updates below have to lead from
    // what the table knows to what it will ask for next. With 3 old sections, 1 and 2 are deleted
    // and 0 is reloaded, which leaves the single new one.
    int64_t n = numberOfSections();
    sections_ = std::vector<SectionPtr>{KSSimpleCellSection::sectionWithCells(cells)};
    shadowMenuAdoptShownCells();
    table_->beginUpdates();
    if (n == 0) {
        table_->insertSectionsWithRowAnimation({0}, anim);
    } else {
        if (n > 1)
            table_->deleteSectionsWithRowAnimation(shadowMenuRange(1, n), anim);
        table_->reloadSectionsWithRowAnimation({0}, anim);
    }
    table_->endUpdates();
    resizeToFitAnimated(animated);
}

void KSShadowMenu::reloadWithSectionsAnimated(const std::vector<SectionPtr>& sections,
                                              bool animated) {
    auto anim =
        animated ? platform::TableViewRowAnimation::Fade : platform::TableViewRowAnimation::None;
    // Sections present before and after are reloaded, the rest inserted or deleted. From 2 to 5,
    // sections 0 and 1 reload and 2 to 4 are inserted; from 5 to 2, the last three are deleted.
    int64_t n = numberOfSections(), k = int64_t(sections.size());
    sections_ = sections;
    shadowMenuAdoptShownCells();
    table_->beginUpdates();
    if (std::min(n, k) > 0)
        table_->reloadSectionsWithRowAnimation(shadowMenuRange(0, std::min(n, k)), anim);
    if (k > n)
        table_->insertSectionsWithRowAnimation(shadowMenuRange(n, k), anim);
    else if (k < n)
        table_->deleteSectionsWithRowAnimation(shadowMenuRange(k, n), anim);
    table_->endUpdates();
    // Resized last, once the table and the sections agree again.
    resizeToFitAnimated(animated);
}

// Adds up the heights of headers and cells and takes the widest as width, capped at the offered
// one. Two cells 48 high without headers give 8 + 8 + 96 = 112. A cell's answer here has to agree
// with heightForRow, or the panel ends up too tall or cuts off rows.
KSGSize KSShadowMenu::contentSizeThatFits(KSGSize size) {
    double w = size.width;
    double height = menuBoundsPadding_.top + menuBoundsPadding_.bottom;
    double width = 0;
    if (sections_) {
        for (const auto& section : *sections_) {
            if (!section)
                continue;
            platform::Size header = section->sizeOfHeaderThatFitsWidth(w);
            height += header.height;
            width = std::max(width, header.width);
            for (const auto& cell : section->cells()) {
                if (!cell)
                    continue;
                platform::Size s = cell->sizeThatFits(platform::Size{w, rowHeight_});
                height += s.height;
                width = std::max(width, s.width);
            }
        }
    }
    return KSGSize{std::min(width, w), height};
}

void KSShadowMenu::setScrollEnable(bool enable) {
    table_->setScrollEnabled(enable);
}

void KSShadowMenu::didPresentInView() {
    if (table_->isScrollEnabled())
        table_->flashScrollIndicators();
}

void KSShadowMenu::presentInViewViewportTargetRectAnimation(platform::View* view,
                                                            const Rect& viewport,
                                                            const Rect& target, int32_t animation) {
    // Done before the panel appears, so that the first tap already finds its receiver; cells added
    // since the last showing are covered as well.
    shadowMenuForEachCell([this](KSSimpleCell& cell) { cell.setAccessoryEventHandler(handler_); });
    KSShadowPanel::presentInViewViewportTargetRectAnimation(view, viewport, target, animation);
}

void KSShadowMenu::dismissWithAnimationCompletion(int32_t animation,
                                                  const std::function<void()>& completion) {
    shadowMenuForEachCell([](KSSimpleCell& cell) { cell.prepareForDismiss(); });
    KSShadowPanel::dismissWithAnimationCompletion(animation, completion);
}

void KSShadowMenu::layoutSubviews() {
    // The table gets the room inside the panel's edge insets, less the menu's own padding. The
    // clamp at 0 keeps a panel smaller than its padding from producing a negative size.
    KSGRect r = KSGRectInsetByEdgeInsets(KSGRectFromPlatform(bounds()), contentEdgeInsets());
    Rect frame{r.origin.x + menuBoundsPadding_.left, r.origin.y + menuBoundsPadding_.top,
               std::max(0.0, r.size.width - menuBoundsPadding_.left - menuBoundsPadding_.right),
               std::max(0.0, r.size.height - menuBoundsPadding_.top - menuBoundsPadding_.bottom)};
    table_->setFrame(frame);
    KSShadowPanel::layoutSubviews();
}

int64_t KSShadowMenu::numberOfSections() const {
    return sections_ ? int64_t(sections_->size()) : 0;
}

int64_t KSShadowMenu::numberOfRowsInSection(int64_t section) const {
    auto s = shadowMenuSection(section);
    return s ? int64_t(s->cellsCount()) : 0;
}

std::shared_ptr<platform::TableViewCell> KSShadowMenu::cellForRow(IndexPath ip) const {
    auto s = shadowMenuSection(ip.section);
    // The table has to be given a cell, so a missing section or row is answered with a blank one.
    if (!s)
        return std::make_shared<platform::TableViewCell>(platform::TableViewCellStyle::Default,
                                                         std::string());
    auto cell = s->cellAtIndex(ip.row);
    if (!cell)
        return std::make_shared<platform::TableViewCell>(platform::TableViewCellStyle::Default,
                                                         std::string());
    return cell;
}

double KSShadowMenu::heightForHeaderInSection(int64_t section) const {
    auto s = shadowMenuSection(section);
    return s ? s->sizeOfHeaderThatFitsWidth(table_->bounds().width).height : 0;
}

std::shared_ptr<platform::View> KSShadowMenu::viewForHeaderInSection(int64_t section) const {
    auto s = shadowMenuSection(section);
    return s ? s->headerView() : nullptr;
}

double KSShadowMenu::heightForRow(IndexPath ip) const {
    auto s = shadowMenuSection(ip.section);
    if (!s)
        return 0;
    auto cell = s->cellAtIndex(ip.row);
    if (!cell)
        return 0;
    if (cell->isSeperatorLineCell())
        return 1;
    // A negative answer means the cell leaves its height to the menu: -1 gives the 48 of a
    // TRShadowMenu, while 60 stays 60.
    double h = cell->heightOfRowThatFitsWidth(table_->bounds().width);
    // A cell that knows its height keeps it.
    return h < 0 ? rowHeight_ : h;
}

std::optional<IndexPath> KSShadowMenu::willSelectRow(IndexPath ip) const {
    auto s = shadowMenuSection(ip.section);
    if (!s)
        return ip;
    auto cell = s->cellAtIndex(ip.row);
    // Returning nothing keeps the table from selecting the row, so didSelectRow is not reached and
    // the menu stays open. Separators and cells with no selection style are treated this way.
    if (cell && (cell->isSeperatorLineCell() ||
                 cell->selectionStyle() == platform::TableViewCellSelectionStyle::None))
        return std::nullopt;
    return ip;
}

namespace {
// Applies what the select block asked for. 0 changes nothing; 1 and 2 set and clear the mark; 4
// marks the cell and clears the rest of its section, like radio buttons.
void shadowMenuApplyCheckAction(KSSimpleCellSection* section, KSSimpleCell& cell,
                                KSSimpleCellCheckAction action) {
    switch (action) {
    case 1:
        cell.setChecked(true);
        break;
    case 2:
        cell.setChecked(false);
        break;
    case 3:
        cell.setChecked(cell.isChecked());
        break;
    // Like 4, except that a marked cell is cleared, which lets the section end up with no mark.
    case 5:
        if (cell.isChecked()) {
            cell.setChecked(false);
            break;
        }
        [[fallthrough]];
    case 4:
        cell.setChecked(true);
        if (section)
            section->uncheckAllCellsExcept(&cell);
        break;
    default:
        break;
    }
}
} // namespace

void KSShadowMenu::didSelectRow(IndexPath ip) {
    // The menu may let go of itself when it closes.
    auto keep = sharedView();
    table_->deselectRowAtIndexPathAnimated(ip, true);
    auto section = shadowMenuSection(ip.section);
    if (!section)
        return;
    // The section and the cell are held here by shared pointers, so both outlive a block that
    // reloads the menu.
    auto cell = section->cellAtIndex(ip.row);
    if (!cell)
        return;
    // The menu closes unless a block clears this flag, also when the cell has no block at all.
    bool close = true;
    if (cell->didSelectRowBlock()) {
        KSSimpleCellCheckAction action = 0;
        // A copy is run, so the block may replace the one stored in the cell while it executes.
        auto block = cell->didSelectRowBlock();
        block(*cell, &close, &action);
        shadowMenuApplyCheckAction(section.get(), *cell, action);
    }
    auto theSwitch = std::dynamic_pointer_cast<platform::Switch>(cell->accessoryView());
    // A row tap only turns a switch on; one that is on stays so.
    if (theSwitch && cell->turnOnSwitchWhenSelected() && !theSwitch->isOn()) {
        theSwitch->setOnAnimated(true, true);
        if (cell->didChangeSwitchBlock()) {
            auto block = cell->didChangeSwitchBlock();
            // With a select block present, that block has decided on closing and the switch block
            // gets null. A switch block must therefore test the pointer before writing to it.
            block(*cell, *theSwitch, cell->didSelectRowBlock() ? nullptr : &close);
        }
    }
    if (close)
        dismiss();
}

void KSShadowMenu::cellDidTapAccessoryButton(KSSimpleCell& cell, platform::Button& button) {
    if (!cell.didTapButtonBlock())
        return;
    // The block may drop the last hold on the menu, and dismiss is still to come.
    auto keep = sharedView();
    bool close = true;
    auto block = cell.didTapButtonBlock();
    block(cell, button, &close);
    if (close)
        dismiss();
}

void KSShadowMenu::cellDidChangeSwitch(KSSimpleCell& cell, platform::Switch& theSwitch) {
    if (!cell.didChangeSwitchBlock())
        return;
    auto keep = sharedView();
    // Starts false, unlike for a button: flipping a switch keeps the menu open unless the block
    // asks otherwise.
    bool close = false;
    auto block = cell.didChangeSwitchBlock();
    block(cell, theSwitch, &close);
    if (close)
        dismiss();
}

// A zero arrow size is how the arrow is left out.
TRShadowMenu::TRShadowMenu(const Sections& sections, bool noArrow)
    : KSShadowMenu(sections, 48, TRUIResourceManager::currentScheme().menuCellBGColor(), 4,
                   KSGSize{0, 4}, 10, platform::Color{0, 0, 0, 0.3},
                   noArrow ? KSGSize{0, 0} : KSGSize{16, 8}) {}

std::shared_ptr<TRShadowMenu> TRShadowMenu::menu() {
    // One empty section is put in, so that addCell has a last section to append to.
    return std::make_shared<TRShadowMenu>(std::vector<SectionPtr>{KSSimpleCellSection::section()});
}

std::shared_ptr<TRShadowMenu> TRShadowMenu::menuWithCells(const std::vector<CellPtr>& cells) {
    auto section = KSSimpleCellSection::sectionWithCells(cells);
    if (!section)
        return nullptr;
    return std::make_shared<TRShadowMenu>(std::vector<SectionPtr>{section});
}

std::shared_ptr<TRShadowMenu> TRShadowMenu::menuWithSections(const Sections& sections) {
    // Unset sections give no menu, while an empty list gives an empty one.
    if (!sections)
        return nullptr;
    return std::make_shared<TRShadowMenu>(sections);
}

std::shared_ptr<TRShadowMenu> TRShadowMenu::menuWithCellCapacity(uint64_t capacity, bool noArrow) {
    return std::make_shared<TRShadowMenu>(
        std::vector<SectionPtr>{KSSimpleCellSection::sectionWithCapacity(capacity)}, noArrow);
}

namespace KSUIView {
void dismissAllSubShadowMenuAnimated(platform::View& view, bool animated) {
    (void)animated; // menus close with their default animation either way
    // Works on a copied list, because a closing menu can leave the view's subviews while the loop
    // runs. Only direct subviews are looked at, not menus deeper down.
    auto subviews = view.subviews();
    for (const auto& sub : subviews)
        if (auto menu = std::dynamic_pointer_cast<KSShadowMenu>(sub))
            menu->dismiss();
}
} // namespace KSUIView
