/*
 * Builds the rows and section header buttons of a screen that shows one item's details.
 * tableViewCellForRowAtIndexPath picks a helper by section; the helper reads the screen's lists
 * and item, takes a cell from the table's reuse queue or makes a new one, and fills it. A reused
 * cell still carries its former row's look, so helpers set again whatever may differ between rows.
 * Row events travel back through one shared TRDetailCellDelegates object, which forwards them
 * while the screen is alive. The header buttons call the two handlers at the end, which open the
 * note preview and the text expression panel.
 */
#include <typeinfo>

#include "browser/cells/TRItemCell.h"
#include "browser/tags/TRTagContainerView.h"
#include "detail/cells/TRCustomPropertyRelationCell.h"
#include "detail/cells/TRFilePropertyRelationCell.h"
#include "detail/cells/TRRemindInfoCell.h"
#include "detail/editors/TRExpressionEditorView.h"
#include "detail/editors/TRFullScreenWebViewController.h"
#include "detail/editors/TRNoteView.h"
#include "detail/editors/TRTextContentCellContentView.h"
#include "detail/screen/TRDetailInfoViewController.h"
#include "detail/screen/TRDetailScreenSeams.h"
#include "detail/screen/TRDetailTitleView.h"
#include "foundation/image/KSImageNamed.h"
#include "foundation/log/KSFileLog.h"
#include "map/gis/TRMapGISLayer.h"
#include "model/direction/TRMapDirectionStepAnnotation.h"
#include "model/direction/TRUserDirectionRoute.h"
#include "model/feature/TRUserFeatureClass.h"
#include "model/feature/TRUserFeatureClassRule.h"
#include "model/item/TRMapAnnotation.h"
#include "model/item/TRMapTextOverlay.h"
#include "model/item/TRUserCategory.h"
#include "model/item/TRUserDataTableItem.h"
#include "model/property/TRPropertyItem.h"
#include "model/property/TRPropertyRelationItem.h"
#include "model/script/TRFeatureNoteHTML.h"
#include "model/script/TRFeatureScripts.h"
#include "model/style/TRFeatureStyle.h"
#include "platform/Bundle.h"
#include "store/config/TRConfigurationsDAO.h"
#include "ui/Button.h"
#include "ui/ImageView.h"
#include "ui/Label.h"
#include "ui/NavigationController.h"
#include "ui/TableView.h"
#include "uikit/cells/TRSimpleCell.h"
#include "uikit/cells/TRSwitchCell.h"
#include "uikit/panel/TRSimpleTablePanelController.h"
#include "uikit/scheme/TRUIResourceManager.h"

using platform::IndexPath;
using platform::TableView;
using platform::TableViewCell;
using platform::TableViewCellStyle;

// What the cells and the pages they open report to the screen.
class TRDetailCellDelegates : public TRRemindInfoCellDelegate,
                              public TRCustomPropertyRelationCellDelegate,
                              public TRSimpleCellDelegate,
                              public TRFullScreenWebViewControllerDelegate {
public:
    // The screen owns its delegates: they keep it weakly.
    explicit TRDetailCellDelegates(std::weak_ptr<TRDetailInfoViewController> screen)
        : screen_(std::move(screen)) {}
    // The lock holds a strong reference during the call, so the screen cannot be destroyed while
    // it handles the event. Once the screen is gone the event is dropped. The other void methods
    // of this class work the same way.
    void switchCellDidChange(TRSwitchCell& cell) override {
        if (auto screen = screen_.lock())
            screen->switchCellDidChange(cell);
    }
    void cellDidChangeSwitchOfRepeat(TRRemindInfoCell& cell) override {
        if (auto screen = screen_.lock())
            screen->cellDidChangeSwitchOfRepeat(cell);
    }
    void cellDidChangeRangeOfRemind(TRRemindInfoCell& cell) override {
        if (auto screen = screen_.lock())
            screen->cellDidChangeRangeOfRemind(cell);
    }
    void customPropertyRelationCellDidTapName(TRCustomPropertyRelationCell& cell) override {
        if (auto screen = screen_.lock())
            screen->customPropertyRelationCellDidTapName(cell);
    }
    void cellDidTapAccessory(TRSimpleCell& cell) override {
        if (auto screen = screen_.lock())
            screen->cellDidTapAccessory(cell);
    }
    // Unlike the other forwards this one must give an answer. The screen decides through
    // notePreviewShouldStartLoadWithRequest, which gets the controller, the navigation type and
    // the request but not the web view.
    bool fullScreenWebViewControllerWebViewNavigationTypeShouldStartLoadWithRequest(
        TRFullScreenWebViewController& controller, platform::WebView& webView,
        platform::WebNavigationType navigationType, const net::URLRequest& request) override {
        (void)webView;
        auto screen = screen_.lock();
        // With the screen gone the && stops early and the answer is false, so the page is told not
        // to start the load.
        return screen &&
               screen->notePreviewShouldStartLoadWithRequest(controller, navigationType, request);
    }

private:
    // Must stay weak: the screen holds this object in cellDelegates_, so a shared pointer back
    // would form a cycle and neither object would ever be freed.
    std::weak_ptr<TRDetailInfoViewController> screen_;
};

namespace {

// Given to the photo and reminder cells when they are created; the other cells built here take no
// height.
constexpr double kCellsRowHeight = 44;
// Lower bound for a header button's width, so a very short title still leaves a target wide enough
// to tap.
constexpr double kCellsHeaderButtonMinWidth = 48;
// Horizontal distance from the right edge of the section title to the left edge of the button.
constexpr double kCellsHeaderButtonGap = 30;
// Taken off the header's height to get the button's height, so the button stays a little lower
// than its header.
constexpr double kCellsHeaderButtonInset = 6;
// Side of the link icons in points. The blank icon in the GUID row is drawn with twice as many
// pixels at scale 2, which gives the same side.
constexpr double kCellsLinkIconSide = 30;
// This one ID below the user range is also accepted as a changeable parent; see
// cellsParentMayChange.
constexpr uint64_t kCellsUserRootID = 1;
// Category IDs above this value count as the person's own in cellsParentMayChange.
constexpr uint64_t kCellsFirstUserCategoryID = 10000;
// A point of this annotation type gets its indicator switch disabled in cellsParameterCell.
constexpr TRAnnotationType kCellsCurrentPositionType = 1;

std::string cellsLocalized(const char* key) {
    return platform::Bundle::main()->localizedStringForKeyValueTable(key, "", "");
}

TRUIResourceManager& cellsScheme() {
    return TRUIResourceManager::currentScheme();
}

// The result is null in two cases: the queue has no cell for the identifier, or the cell it gave
// is not a T. Callers treat both alike and create a new cell, so a cell of an unexpected class is
// never filled by mistake.
template <typename T>
std::shared_ptr<T> cellsDequeue(TableView& tableView, const std::string& identifier) {
    return std::dynamic_pointer_cast<T>(tableView.dequeueReusableCellWithIdentifier(identifier));
}

// A value-1 row, reused by identifier when one is given.
std::shared_ptr<TRSimpleCell> cellsValueCell(TableView& tableView, const std::string& identifier) {
    // An empty identifier skips the queue, so the caller gets a new cell that shares nothing with
    // other rows.
    auto cell = identifier.empty() ? nullptr : cellsDequeue<TRSimpleCell>(tableView, identifier);
    if (!cell)
        cell = TRSimpleCell::initWithValue1LayoutStyleAndReuseIdentifier(identifier, nullptr);
    // The images and colours are reset here because a reused cell keeps them. For example, the
    // data row paints its value in the disabled colour, and the next row to get that cell would
    // inherit it. Texts and accessories are not reset: each caller must set those it uses.
    cell->imageView()->setImage(nullptr);
    cell->imageView()->setHighlightedImage(nullptr);
    cell->textLabel()->setTextColor(cellsScheme().cellDefaultTitleColor());
    cell->detailTextLabel()->setTextColor(cellsScheme().cellValueColor());
    return cell;
}

// A plain row for an index outside its list: the program logs and shows
// an empty row rather than another row's content.
std::shared_ptr<TableViewCell> cellsMissingRow(const char* expectation) {
    // The text states the condition that was expected to hold, as in an assertion, and goes to the
    // log only. The returned cell is new and has no identifier, so it does not mix with the
    // reusable rows.
    KSLogError("%@", std::string(expectation));
    return std::make_shared<TRSimpleCell>();
}

// A row hosting one of the screen's content views, created once per
// identifier and reused.
std::shared_ptr<TRTableViewCell> cellsHostCell(TableView& tableView, const std::string& identifier,
                                               int32_t backgroundStyle) {
    // The style passed in matters only when the cell is created. A reused cell keeps its own,
    // which works because each identifier is used with one creation style. Callers that pass 0 set
    // the background themselves on every call.
    auto cell = cellsDequeue<TRTableViewCell>(tableView, identifier);
    if (!cell && backgroundStyle == 0)
        cell = std::make_shared<TRTableViewCell>(identifier);
    else if (!cell)
        cell = std::make_shared<TRTableViewCell>(TableViewCellStyle::Default, backgroundStyle,
                                                 identifier);
    return cell;
}

// True when the item lies directly in a GIS layer. cellsFeatureClassCell uses this to withhold the
// edit accessory. A null parent gives false, since dynamic_cast of a null pointer is null.
bool cellsParentIsLayer(const TRDetailInfoViewController& screen) {
    return dynamic_cast<const TRMapGISLayer*>(screen.parentItem().get()) != nullptr;
}

// Decides whether a folder or subitem row shows an indicator: without a delegate that can jump to
// a folder, a tap would have nowhere to lead, so the row must not promise it.
bool cellsDelegateJumpsToFolders(const TRDetailInfoViewController& screen) {
    auto delegate = screen.delegate();
    return delegate && delegate->respondsToJumpToFolderOfItem();
}

// ---- Information rows ----

std::shared_ptr<TableViewCell> cellsStepCell(const TRDetailInfoViewController& screen,
                                             TableView& tableView, const TRDetailListItem& row) {
    // Stays null when the item is not a route; the check below then yields the logged empty row
    // instead of a dereference.
    auto route = std::dynamic_pointer_cast<TRUserDirectionRoute>(screen.item());
    const auto& binding = TRDetailStepCellBindingBound();
    // For a step row, intValue is the position in the route's steps. With 5 steps, 0 to 4 pass and
    // 5 or -1 give the missing row. The sign is tested before the cast because a negative number
    // turns into a huge size_t.
    if (!route || row.intValue() < 0 || size_t(row.intValue()) >= route->steps().size())
        return cellsMissingRow("a step row of a step of the route");
    const auto& step = route->steps()[size_t(row.intValue())];
    std::shared_ptr<TableViewCell> cell =
        tableView.dequeueReusableCellWithIdentifier("tr.info.step");
    // The step cell's class is not known here; the bound functions fill or make it. A queued cell
    // is refilled when setStep is bound. Otherwise makeCell, if bound, supplies a new one, even in
    // place of a cell that was queued.
    if (cell && binding.setStep)
        binding.setStep(*cell, step, true);
    else if (binding.makeCell)
        cell = binding.makeCell("tr.info.step", step, true);
    // With nothing queued and no makeCell bound, the step still shows as a plain row with its
    // title. The empty identifier keeps this substitute out of the step cells' queue.
    if (!cell) {
        auto plain = cellsValueCell(tableView, "");
        plain->textLabel()->setText(step->title().value_or(""));
        return plain;
    }
    // The marks compare the step's own indexInRoute, not the table row, because the screen stores
    // its key and selected subitems in those terms. Both flags are passed on every call, so a
    // reused cell also loses marks that no longer apply.
    auto index = int64_t(step->indexInRoute());
    if (binding.markStep)
        binding.markStep(*cell, screen.keySubItemIndex() == index,
                         screen.selectedSubItemIndex() == index);
    return cell;
}

// These four IDs carry a yes or no in the row's intValue; cellsInformationCell sends them to the
// switch helper and shows other IDs as text.
bool cellsInformationIsSwitch(int64_t cellID) {
    return cellID == TRDetailCellIDShapeBounds || cellID == TRDetailCellIDShowFromNearbyLevels ||
           cellID == TRDetailCellIDOfflineMode || cellID == TRDetailCellIDInvertY;
}

std::shared_ptr<TableViewCell>
cellsInformationSwitchCell(TableView& tableView, const TRDetailListItem& row,
                           const std::string& title,
                           const std::shared_ptr<TRSwitchCellDelegate>& delegate) {
    // Any value but zero counts as on, so 1 and 2 both give an enabled row.
    bool on = row.intValue() != 0;
    if (row.editable()) {
        // An editable row gets a new switch cell each time and not one from the queue, so the
        // extra detail text set below for one ID cannot turn up in another row. The switch ID lets
        // the screen tell which row changed when the delegate reports back.
        auto cell = TRSwitchCell::cellWithReuseIdentifier("");
        cell->setSwitchIDDelegateIsOn(row.cellID(), delegate, on);
        cell->textLabel()->setText(title);
        if (row.cellID() == TRDetailCellIDShowFromNearbyLevels)
            cell->detailTextLabel()->setText(
                cellsLocalized("Detail_Title_TiledMap_ShowFromNearbyLevels_MSG"));
        return cell;
    }
    // A row that may not be edited has no switch at all: the state is written as a word, and no
    // delegate is needed because nothing can be toggled.
    auto cell = cellsValueCell(tableView, "tr.info.switch.noedit");
    cell->textLabel()->setText(title);
    cell->detailTextLabel()->setText(cellsLocalized(on ? "Enabled" : "Disabled"));
    // Both accessories are set because the table shows one of them in normal mode and the other
    // while editing; clearing just one would leave a mark in the other mode.
    cell->setAccessoryViewOfType(TRSimpleCellAccessoryTypeNone);
    cell->setEditingAccessoryViewOfType(TRSimpleCellAccessoryTypeNone);
    return cell;
}

std::shared_ptr<TableViewCell> cellsInformationValueCell(const TRDetailInfoViewController& screen,
                                                         TableView& tableView,
                                                         const TRDetailListItem& row,
                                                         const std::string& title) {
    auto cell = cellsValueCell(tableView, "tr.info");
    cell->textLabel()->setText(title);
    cell->detailTextLabel()->setText(row.textValue().value_or(""));
    // Applied after cellsValueCell has put back the normal colour, so only the data row is dimmed,
    // even when the cell is reused.
    if (row.cellID() == TRDetailCellIDData)
        cell->detailTextLabel()->setTextColor(cellsScheme().cellDisabledTitleColor());
    // An editable cache size is cleared and not typed in, so it gets a delete button in both
    // modes. The early return keeps the general accessory choice below from replacing that button.
    if (row.editable() && row.cellID() == TRDetailCellIDCacheSize) {
        auto deleteImage = KSImageNamed("tool_button_delete");
        cell->setAccessoryViewWithButtonOfImage(deleteImage);
        cell->setEditingAccessoryViewWithButtonOfImage(deleteImage);
        return cell;
    }
    int32_t accessory =
        row.editable() ? TRSimpleCellAccessoryTypeEdit : TRSimpleCellAccessoryTypeNone;
    // A data row that cannot be edited shows an indicator only if the item is a data table with at
    // least one record. With a dataCount of 0 there is nothing to open, and the accessory stays
    // none.
    if (!row.editable() && row.cellID() == TRDetailCellIDData) {
        const auto* table = dynamic_cast<const TRUserDataTableItem*>(screen.item().get());
        if (table && table->dataCount() != 0)
            accessory = TRSimpleCellAccessoryTypeIndicator;
    }
    cell->setAccessoryViewOfType(accessory);
    cell->setEditingAccessoryViewOfType(accessory);
    return cell;
}

// ---- Parameter rows ----

std::shared_ptr<TRSwitchCell>
cellsParameterSwitch(TableView& tableView, const std::string& identifier, const char* image) {
    auto cell = cellsDequeue<TRSwitchCell>(tableView, identifier);
    if (!cell)
        cell = TRSwitchCell::cellWithReuseIdentifier(identifier);
    if (image) {
        std::string name(image);
        // The pressed look uses a second image whose name ends in "_hl": "icon_show" goes with
        // "icon_show_hl". An image added for a new switch needs both names.
        cell->imageView()->setImage(KSImageNamed(name));
        cell->imageView()->setHighlightedImage(KSImageNamed(name + "_hl"));
    }
    return cell;
}

// Compares item IDs and not pointers, so two objects that stand for the same folder match. It is
// false when there is no item or no working folder is set.
bool cellsWorkingFolderIs(const TRItem* item) {
    auto working = TRConfigurationsDAO::sharedDAO().workingCategory();
    return item && working && working->itemID() == item->itemID();
}

// ---- Host cells of the content views ----

std::shared_ptr<TableViewCell> cellsEmbeddedCell(TRDetailInfoViewController& screen,
                                                 TableView& tableView, int64_t section,
                                                 double& lastNoteHeight,
                                                 double& lastExpressionHeight) {
    // The views shown by these rows belong to the screen and live longer than any one cell; the
    // cell only hosts them, and the view is handed to it again on each call. The table's width is
    // read first because the note and expression heights depend on it.
    double width = tableView.bounds().width;
    bool editing = tableView.isEditing();
    switch (section) {
    case TRDetailInfoSectionTitle: {
        auto cell = cellsHostCell(tableView, "tr.titleInfo", TRTableViewCellBackgroundStyleClear);
        cell->setSubContentView(screen.titleView());
        return cell;
    }
    case TRDetailInfoSectionImage: {
        auto cell = cellsHostCell(tableView, "tr.photo", TRTableViewCellBackgroundStyleWhiteBox);
        cell->setSubContentView(screen.imageContentView()->view());
        return cell;
    }
    case TRDetailInfoSectionNotes:
    // Notes and condition expressions follow the same steps with different views, so a change to
    // one normally has to be made for the other as well. Their identifiers differ, so the two rows
    // do not swap cells.
    case TRDetailInfoSectionConditionExpression: {
        bool notes = section == TRDetailInfoSectionNotes;
        auto cell = cellsHostCell(tableView, notes ? "tr.notes" : "tr.expression", 0);
        cell->contentView()->setUserInteractionEnabled(true);
        // The text is edited in place: a tap that starts the editing must
        // not leave the row's selected (blue) background behind the text.
        cell->setSelectionStyle(platform::TableViewCellSelectionStyle::None);
        std::shared_ptr<platform::View> content;
        if (notes) {
            // The height is written through the reference into the screen's own field, so the
            // screen knows which height this row was last built for. The expression branch does
            // the same with its own field.
            lastNoteHeight = screen.noteView()->bestHeightThatFitsWidth(width);
            content = screen.noteView();
        } else {
            lastExpressionHeight = screen.expressionEditView()->bestHeightThatFitsWidth(width);
            content = screen.expressionEditView();
        }
        cell->setSubContentView(content);
        // The background has to be set on each call, since the same cell serves both modes and was
        // created without a fixed style.
        cell->setBackgroundStyle(editing ? TRTableViewCellBackgroundStyleInput
                                         : TRTableViewCellBackgroundStyleSingle);
        bool contentEditing =
            notes ? screen.noteView()->isEditing() : screen.expressionEditView()->isEditing();
        // The text view follows the screen's editing state, while the background above follows the
        // table's. The view is switched only on a mismatch, so reloading the row while someone
        // types does not start the editing again. The change is not animated because the row is
        // only being built.
        if (contentEditing != screen.isEditing()) {
            if (notes)
                screen.noteView()->setEditingAnimated(screen.isEditing(), false);
            else
                screen.expressionEditView()->setEditingAnimated(screen.isEditing(), false);
        }
        return cell;
    }
    case TRDetailInfoSectionTextContent: {
        auto cell = cellsHostCell(tableView, "tr.textcontent", 0);
        cell->contentView()->setUserInteractionEnabled(true);
        cell->setSubContentView(screen.textContentView());
        // The cell is brought to the table's mode on every call and without animation, as it may
        // have been queued in the other mode.
        cell->setEditingAnimated(editing, false);
        cell->setBackgroundStyle(editing ? TRTableViewCellBackgroundStyleInput
                                         : TRTableViewCellBackgroundStyleSingle);
        return cell;
    }
    case TRDetailInfoSectionTags: {
        auto cell = cellsDequeue<TRTableViewCell>(tableView, "tr.tag");
        if (!cell) {
            cell = std::make_shared<TRTableViewCell>(TableViewCellStyle::Default, "tr.tag");
            // The container shows the tags by itself, so the row must not draw a selected
            // background behind them. This needs setting only once, as no other section uses this
            // identifier.
            cell->setSelectionStyle(platform::TableViewCellSelectionStyle::None);
            cell->setEditingAnimated(editing, false);
        }
        cell->setSubContentView(screen.tagContainerView());
        return cell;
    }
    // Reached by the bottom section, which tableViewCellForRowAtIndexPath also sends here. Its row
    // is an empty cell with a clear background that hosts no view.
    default:
        return cellsHostCell(tableView, "tr.dummy", TRTableViewCellBackgroundStyleClear);
    }
}

// ---- Rows by section ----

using CellDelegates = std::shared_ptr<TRDetailCellDelegates>;

// Checks the row, then picks a builder from the cell ID. Steps go first because they take their
// text from the route and not from a title, then the on/off rows, and whatever is left is shown as
// a title with a value.
std::shared_ptr<TableViewCell> cellsInformationCell(const TRDetailInfoViewController& screen,
                                                    TableView& tableView, IndexPath indexPath,
                                                    const CellDelegates& delegates) {
    const auto& rows = screen.informations();
    if (indexPath.row < 0 || size_t(indexPath.row) >= rows.size())
        return cellsMissingRow("an information row inside the information list");
    const TRDetailListItem& row = *rows[size_t(indexPath.row)];
    if (row.cellID() == TRDetailCellIDDirectionStep)
        return cellsStepCell(screen, tableView, row);
    // The row's own title wins, then the screen's title for the cell ID, and an empty string if
    // neither exists.
    std::string title =
        row.title().value_or(screen.titleStringForCellID(row.cellID()).value_or(""));
    if (cellsInformationIsSwitch(row.cellID()))
        return cellsInformationSwitchCell(tableView, row, title, delegates);
    return cellsInformationValueCell(screen, tableView, row, title);
}

// Lists the field names of a data table, one per row. Any other kind of item, or a row past the
// last name, gives a logged empty row.
std::shared_ptr<TableViewCell> cellsFieldCell(const TRDetailInfoViewController& screen,
                                              IndexPath indexPath) {
    const auto* table = dynamic_cast<const TRUserDataTableItem*>(screen.item().get());
    if (!table)
        return cellsMissingRow("[_item isKindOfClass:[TRUserDataTableItem class]]");
    auto names = table->fieldNames();
    if (indexPath.row < 0 || size_t(indexPath.row) >= names.size())
        return cellsMissingRow("indexPath.row < ((TRUserDataTableItem *)_item).fieldNames.count");
    // The cells here are always new, so no leftovers need resetting. The edit accessory is set for
    // editing mode only; outside it the row offers no action.
    auto cell = TRSimpleCell::initWithValue1LayoutStyleAndReuseIdentifier("", nullptr);
    cell->textLabel()->setText(names[size_t(indexPath.row)]);
    cell->setAccessoryViewOfType(TRSimpleCellAccessoryTypeNone);
    cell->setEditingAccessoryViewOfType(TRSimpleCellAccessoryTypeEdit);
    return cell;
}

// Gives the row that follows the last entry of a list and offers to add another. cellsSubItemCell
// and cellsCustomPropertyCell both use it for an index past their list, so there such an index is
// expected and not logged.
std::shared_ptr<TableViewCell> cellsAddRow(const std::string& text) {
    auto cell = std::make_shared<TRSimpleCell>();
    cell->textLabel()->setTextColor(cellsScheme().cellDefaultTitleColor());
    cell->textLabel()->setText(text);
    return cell;
}

std::shared_ptr<TableViewCell> cellsSubItemCell(const TRDetailInfoViewController& screen,
                                                TableView& tableView, IndexPath indexPath) {
    bool featureClass = dynamic_cast<const TRUserFeatureClass*>(screen.item().get()) != nullptr;
    const auto& subitems = screen.subitems();
    // A null list counts as empty, so row 0 is already the add row. With 3 subitems, rows 0 to 2
    // show them and row 3 is the add row.
    size_t count = subitems ? subitems->size() : 0;
    if (indexPath.row < 0 || size_t(indexPath.row) >= count)
        return cellsAddRow(cellsLocalized(featureClass ? "Detail_SubItems_Add_ConditionStyle_TT"
                                                       : "Detail_SubItems_Add_Subitem_TT"));
    const auto& subitem = (*subitems)[size_t(indexPath.row)];
    bool rule = dynamic_cast<const TRUserFeatureClassRule*>(subitem.get()) != nullptr;
    std::string identifier = rule ? "tr.subitems.rule" : "tr.subitems.item";
    // The rule row comes from the style screens above; unbound, a rule
    // shows in an item row.
    if (rule) {
        // The bound function gets the queued cell, which may be null, and either refills it or
        // returns a new one. If it returns null, control falls through to the item cell below.
        auto ruleCell = TRDetailStyleEditingBindingBound().ruleCell;
        if (ruleCell) {
            if (auto cell = ruleCell(tableView.dequeueReusableCellWithIdentifier(identifier),
                                     identifier, subitem, screen.item())) {
                // The accessories can be set only if the returned cell is a TRSimpleCell. A cell
                // of another class is returned just as the function made it.
                if (auto simple = std::dynamic_pointer_cast<TRSimpleCell>(cell)) {
                    simple->setAccessoryViewOfType(TRSimpleCellAccessoryTypeIndicator);
                    simple->setEditingAccessoryViewOfType(TRSimpleCellAccessoryTypeIndicator);
                }
                return cell;
            }
        }
    }
    // A rule reaches this point when no rule cell was supplied, and it still uses the rule
    // identifier. The typed dequeue matters here: a queued cell of another class comes back as
    // null and a TRItemCell is made instead.
    auto cell = cellsDequeue<TRItemCell>(tableView, identifier);
    if (!cell)
        cell = std::make_shared<TRItemCell>(identifier, false, nullptr);
    cell->setItem(subitem);
    // A rule always opens its own page, so it shows the indicator in both modes. An ordinary
    // subitem shows it only if the delegate can jump to folders, and shows the edit accessory
    // while editing.
    int32_t accessory = (rule || cellsDelegateJumpsToFolders(screen))
                            ? TRSimpleCellAccessoryTypeIndicator
                            : TRSimpleCellAccessoryTypeNone;
    cell->setAccessoryViewOfType(accessory);
    cell->setEditingAccessoryViewOfType(rule ? TRSimpleCellAccessoryTypeIndicator
                                             : TRSimpleCellAccessoryTypeEdit);
    return cell;
}

// A feature class's file or photo picked but not stored before Done.
std::shared_ptr<TRDocumentItem> cellsPendingDocument(const TRDetailInfoViewController& screen,
                                                     const TRPropertyRelationItem* relation) {
    if (!dynamic_cast<const TRUserFeatureClass*>(screen.item().get()))
        return nullptr;
    // The map is keyed by the address of the relation, so only the very relation object the
    // document was picked for finds it; an equal copy would not. Null means that nothing is
    // pending.
    const auto& documents = screen.featureClassPropertyDocumentItems();
    auto found = documents.find(relation);
    return found != documents.end() ? found->second : nullptr;
}

// The cell class follows the property's value type, and each class has its own identifier so that
// queued cells fit. Editing the value is barred only when four things hold together: the item is
// not a feature class, the property exists, its featureClassID is not 0, and it is a script. So on
// a map point a script with featureClassID 12 is fixed, while a text property with the same ID, or
// a script with ID 0, can be edited.
std::shared_ptr<TableViewCell> cellsCustomPropertyCell(const TRDetailInfoViewController& screen,
                                                       TableView& tableView, IndexPath indexPath,
                                                       const CellDelegates& delegates) {
    const auto* featureClass = dynamic_cast<const TRUserFeatureClass*>(screen.item().get());
    const auto& relations = screen.customProperties();
    // As with subitems, a null list counts as empty and the first row past the list is the add
    // row. From here on the list is known to be non-null, because the row was below its count.
    size_t count = relations ? relations->size() : 0;
    if (indexPath.row < 0 || size_t(indexPath.row) >= count)
        return cellsAddRow(cellsLocalized(featureClass ? "Detail_Custom_Property_Add_Private_TT"
                                                       : "Detail_Custom_Property_Add_Public_TT"));
    const auto& relation = (*relations)[size_t(indexPath.row)];
    const auto& property = relation->property();
    // A relation without a property is treated as text, so it takes the general cell at the end of
    // the function.
    TRPropertyValueType valueType = property ? property->valueType() : TRPropertyValueTypeText;
    // A field of the item's class keeps the class's value when it is a
    // script: the script computes it.
    bool enableEdit = featureClass || !property || property->featureClassID() == 0 ||
                      valueType != TRPropertyValueTypeScript;
    if (valueType == TRPropertyValueTypeScript) {
        const std::string identifier = "tr.customproperty.script.pp";
        auto cell = cellsDequeue<TRScriptPropertyRelationCell>(tableView, identifier);
        if (!cell) {
            cell = std::make_shared<TRScriptPropertyRelationCell>(identifier, delegates);
            cell->setDelegate(delegates);
        }
        // Left empty while the table is being edited, so the script is not run for rows in that
        // mode. Otherwise the whole list of relations goes to the evaluation along with the
        // property's name, not just this one relation.
        std::optional<std::string> value;
        if (!tableView.isEditing() && property)
            value = TREvaluateScriptPropertyValue(*relations, property->name());
        cell->setPropertyRelationWithScriptValueEnableEditValueShowValueAsEllipsis(
            relation, value, enableEdit, false);
        return cell;
    }
    if (valueType == TRPropertyValueTypePhoto) {
        const std::string identifier = "tr.customproperty.media.pp";
        auto cell = cellsDequeue<TRPhotoPropertyRelationCell>(tableView, identifier);
        if (!cell) {
            cell = std::make_shared<TRPhotoPropertyRelationCell>(identifier, kCellsRowHeight,
                                                                 delegates);
            cell->setDelegate(delegates);
        }
        // The pending document is passed next to the relation because a newly picked photo is not
        // yet in the relation itself. For an item that is no feature class it is null. File rows
        // do the same.
        cell->setPropertyRelationWithDocumentItemEnableEditValueShowValueAsEllipsis(
            relation, cellsPendingDocument(screen, relation.get()), enableEdit, false);
        return cell;
    }
    if (valueType == TRPropertyValueTypeFile) {
        const std::string identifier = "tr.customproperty.file.pp";
        auto cell = cellsDequeue<TRFilePropertyRelationCell>(tableView, identifier);
        if (!cell) {
            cell = std::make_shared<TRFilePropertyRelationCell>(identifier, delegates);
            cell->setDelegate(delegates);
        }
        cell->setPropertyRelationWithDocumentItemEnableEditValueShowValueAsEllipsis(
            relation, cellsPendingDocument(screen, relation.get()), enableEdit, false);
        return cell;
    }
    const std::string identifier = "tr.customproperty.pp";
    auto cell = cellsDequeue<TRCustomPropertyRelationCell>(tableView, identifier);
    if (!cell) {
        cell = std::make_shared<TRCustomPropertyRelationCell>(identifier, delegates);
        cell->setDelegate(delegates);
    }
    cell->setPropertyRelationEnableEditValueShowValueAsEllipsis(relation, enableEdit, false);
    return cell;
}

// Each case takes its cell, works out its state in "on", and leaves by break so that the shared
// lines at the end attach the ID, delegate and state. A case that returns early has to do this for
// itself. Failed casts leave "on" false, so a row whose item lacks the ability shows as off.
std::shared_ptr<TableViewCell> cellsParameterCell(const TRDetailInfoViewController& screen,
                                                  TableView& tableView, IndexPath indexPath,
                                                  const CellDelegates& delegates) {
    const auto& parameters = screen.parameters();
    if (indexPath.row < 0 || size_t(indexPath.row) >= parameters.size())
        return cellsMissingRow("a parameter row inside the parameter list");
    int64_t cellID = parameters[size_t(indexPath.row)];
    const TRItem* item = screen.item().get();
    const auto* mapItem = dynamic_cast<const TRMapItem*>(item);
    TRUIResourceManager& scheme = cellsScheme();
    std::shared_ptr<TRSwitchCell> cell;
    bool on = false;
    switch (cellID) {
    case TRDetailCellIDAllowSelection:
        cell = cellsParameterSwitch(tableView, "tr.switch.select", "icon_selectable");
        // The stored flag has the opposite sense to the switch: the switch is on when the
        // NotSelectable bit is clear. The mapItem test comes first, so an item that is no map item
        // shows off and not on.
        on = mapItem && !(mapItem->displayMode() & TRMapItemDisplayModeNotSelectable);
        cell->textLabel()->setText(screen.titleStringForCellID(cellID).value_or(""));
        break;
    case TRDetailCellIDNeatCallout:
        cell = cellsParameterSwitch(tableView, "tr.switch.neatcallout", "icon_callout");
        on = mapItem && (mapItem->displayMode() & TRMapItemDisplayModeNeatCallout);
        cell->textLabel()->setText(screen.titleStringForCellID(cellID).value_or(""));
        cell->detailTextLabel()->setText(cellsLocalized("FeatureClass_StyleTT_NeatCallout_DS"));
        break;
    case TRDetailCellIDShowOnMap: {
        cell = cellsParameterSwitch(tableView, "tr.switch.show", "icon_show");
        const auto* shown = dynamic_cast<const TRShowOnMapSupportItem*>(item);
        on = shown && shown->isShowOnMap();
        cell->textLabel()->setText(cellsLocalized("Detail_Cell_Title_Show"));
        // Both colours are named because the cell is reused: setting only the "on" colour would
        // leave it in place after the item has been hidden.
        cell->textLabel()->setTextColor(on ? scheme.cellTitleShowOnMapColor()
                                           : scheme.cellDefaultTitleColor());
        break;
    }
    case TRDetailCellIDIndicator: {
        cell = cellsParameterSwitch(tableView, "tr.switch.indicator", "icon_indicator");
        const auto* indicator = dynamic_cast<const TRIndicatorSupportItem*>(item);
        on = indicator && indicator->isIndicatorEnable();
        cell->textLabel()->setText(cellsLocalized("Detail_Cell_Title_Track"));
        const auto* point = dynamic_cast<const TRMapAnnotation*>(item);
        // The switch is enabled or disabled on every call, so a cell last used for the current
        // position type does not stay disabled. Items that are not points keep it enabled.
        cell->theSwitch().setEnabled(!point ||
                                     point->annotationType() != kCellsCurrentPositionType);
        break;
    }
    // The reminder needs its own cell class, which also shows a range and a repeat switch, so it
    // does not fit the shared TRSwitchCell variable and returns from inside the case.
    case TRDetailCellIDReminder: {
        auto remindCell = cellsDequeue<TRRemindInfoCell>(tableView, "tr.remind");
        if (!remindCell)
            remindCell = std::make_shared<TRRemindInfoCell>(kCellsRowHeight, "tr.remind");
        const auto* remind = dynamic_cast<const TRRemindSupportItem*>(item);
        on = remind && remind->isRemindEnable();
        remindCell->setSwitchIDDelegateIsOn(cellID, delegates, on);
        // "on" can only be true when the cast succeeded, so remind is non-null here. With the
        // reminder off, range and repeat are not passed to the cell.
        if (on)
            remindCell->setRangeInmeterRepeat(float(remind->remindRangeInMeter()),
                                              remind->isRemindRepeatEnable());
        return remindCell;
    }
    case TRDetailCellIDWorkingFolder:
        cell = cellsDequeue<TRSwitchCell>(tableView, "tr.switch.workingfolder");
        if (!cell) {
            cell = TRSwitchCell::cellWithReuseIdentifier("tr.switch.workingfolder");
            // The title can be set just once because this identifier serves this single row and
            // nothing else changes its text. The state is still worked out anew on each call.
            cell->textLabel()->setText(cellsLocalized("Detail_Cell_Title_Working_Folder"));
        }
        on = cellsWorkingFolderIs(item);
        break;
    default:
        return cellsMissingRow("a parameter row of a known id");
    }
    // Done last, after the case has settled "on". The cell ID travels with the switch, so the
    // screen can tell the parameters apart in its one switchCellDidChange.
    cell->setSwitchIDDelegateIsOn(cellID, delegates, on);
    return cell;
}

// Shows one of two rows, each with its own identifier: a centred notice when no class is
// associated, or the class as an item row. In a layer neither row gets the edit accessory; the
// notice then shows none while editing, and the class row keeps its indicator so that it can still
// be opened.
std::shared_ptr<TableViewCell> cellsFeatureClassCell(const TRDetailInfoViewController& screen,
                                                     TableView& tableView) {
    bool layer = cellsParentIsLayer(screen);
    const auto& featureClass = screen.associatedFeatureClass();
    if (!featureClass) {
        auto cell = cellsDequeue<TRSimpleCell>(tableView, "tr.featureclass.blank");
        if (!cell)
            cell = std::make_shared<TRSimpleCell>("tr.featureclass.blank");
        cell->textLabel()->setText(
            cellsLocalized("Detail_FeatureClass_No_Associated_FeatureClass"));
        cell->textLabel()->setTextAlignment(platform::TextAlignment::Center);
        cell->textLabel()->setTextColor(cellsScheme().commonTextLightColor());
        cell->setEditingAccessoryViewOfType(layer ? TRSimpleCellAccessoryTypeNone
                                                  : TRSimpleCellAccessoryTypeEdit);
        return cell;
    }
    auto cell = cellsDequeue<TRItemCell>(tableView, "tr.featureclass");
    if (!cell)
        cell = std::make_shared<TRItemCell>("tr.featureclass", false, nullptr);
    cell->setItem(featureClass);
    cell->setAccessoryViewOfType(TRSimpleCellAccessoryTypeIndicator);
    cell->setEditingAccessoryViewOfType(layer ? TRSimpleCellAccessoryTypeIndicator
                                              : TRSimpleCellAccessoryTypeEdit);
    return cell;
}

std::shared_ptr<TableViewCell> cellsClassRelationCell(const TRDetailInfoViewController& screen,
                                                      IndexPath indexPath) {
    if (!dynamic_cast<const TRUserFeatureClass*>(screen.item().get()))
        return cellsMissingRow("[_item isKindOfClass:[TRUserFeatureClass class]]");
    const auto& ids = screen.relationCellIDs();
    if (indexPath.row < 0 || size_t(indexPath.row) >= ids.size())
        return cellsMissingRow("indexPath.row < _relationCellIDs.count");
    struct Relation {
        const char* title;
        const char* image;
    };
    // The clear entry is the starting value, so an ID that is neither merge nor build gets its
    // title and image. A new relation ID therefore needs a branch of its own. The plain char
    // pointers are fine because string literals live as long as the program.
    Relation relation{"ClassRelation_BuildLink_Clear_TT", "rowicon_relation_clear"};
    int64_t cellID = ids[size_t(indexPath.row)];
    if (cellID == TRDetailCellIDPropertyMerge)
        relation = {"ClassRelation_PropertyMerge_TT", "rowicon_property_merge"};
    else if (cellID == TRDetailCellIDBuildLink)
        relation = {"ClassRelation_BuildLink_Add_TT", "rowicon_relation_build"};
    auto cell = TRSimpleCell::initWithValue1LayoutStyleAndReuseIdentifier("", nullptr);
    cell->textLabel()->setText(cellsLocalized(relation.title));
    cell->textLabel()->setTextColor(cellsScheme().commonActionColor());
    std::string image(relation.image);
    cell->imageView()->setImage(KSImageNamed(image));
    cell->imageView()->setHighlightedImage(KSImageNamed(image + "_hl"));
    // Clearing acts on the spot, so its row carries a delete button; the other relations lead to a
    // further page and show an indicator.
    if (cellID == TRDetailCellIDClearLinks)
        cell->setAccessoryViewWithButtonOfImage(KSImageNamed("tool_button_delete"));
    else
        cell->setAccessoryViewOfType(TRSimpleCellAccessoryTypeIndicator);
    return cell;
}

// Only a category of the person's own may be changed here: built-in
// folders and layers hold their items for good.
bool cellsParentMayChange(const TRItem* parent) {
    // The exact type is compared, so an object of a class derived from TRUserCategory is refused,
    // which a dynamic_cast would let through. The null test has to come first, because typeid on a
    // dereferenced null pointer throws.
    if (!parent || typeid(*parent) != typeid(TRUserCategory))
        return false;
    // For a plain category, ID 10001 passes by the range and ID 1 as the root, while ID 2 is
    // refused.
    return parent->itemID() > kCellsFirstUserCategoryID || parent->itemID() == kCellsUserRootID;
}

// Shows the folder that holds the item. The two accessories rest on separate questions: whether
// the delegate can jump to the folder in normal mode, and whether cellsParentMayChange allows
// another folder while editing.
std::shared_ptr<TableViewCell> cellsParentCell(const TRDetailInfoViewController& screen,
                                               TableView& tableView) {
    auto cell = cellsDequeue<TRItemCell>(tableView, "tr.folder");
    if (!cell)
        cell = std::make_shared<TRItemCell>("tr.folder", false, nullptr);
    cell->setItem(screen.parentItem());
    cell->setAccessoryViewOfType(cellsDelegateJumpsToFolders(screen)
                                     ? TRSimpleCellAccessoryTypeIndicator
                                     : TRSimpleCellAccessoryTypeNone);
    cell->setEditingAccessoryViewOfType(cellsParentMayChange(screen.parentItem().get())
                                            ? TRSimpleCellAccessoryTypeEdit
                                            : TRSimpleCellAccessoryTypeNone);
    return cell;
}

// The GUIDs of one device begin alike (its own prefix) and differ at the
// end: a GUID too long for its row is cut in the middle, so both ends stay.
void cellsCutGUIDInTheMiddle(TRSimpleCell& cell) {
    if (auto* value = cell.detailTextLabel())
        value->setLineBreakMode(platform::LineBreakMode::TruncateMiddle);
}

// Row 0 is the item's GUID and the links follow it, so link i stands in row i + 1. With 3 links,
// rows 1 to 3 show links 0 to 2, and row 4 gives index 3, which is out of range and yields the
// missing row.
std::shared_ptr<TableViewCell> cellsLinkCell(const TRDetailInfoViewController& screen,
                                             IndexPath indexPath) {
    const auto& links = screen.linkInfos();
    auto cell = TRSimpleCell::initWithValue1LayoutStyleAndReuseIdentifier("", nullptr);
    if (indexPath.row == 0) {
        std::optional<std::string> guid = screen.itemGUID();
        // A feature class supplies its own guid, which replaces the one the screen holds. Without
        // either, the value is shown empty.
        if (const auto* featureClass = dynamic_cast<const TRUserFeatureClass*>(screen.item().get()))
            guid = featureClass->guid();
        cell->textLabel()->setText(cellsLocalized("GUID_Title"));
        cell->detailTextLabel()->setText(guid.value_or(""));
        cellsCutGUIDInTheMiddle(*cell);
        cell->setAccessoryViewOfType(TRSimpleCellAccessoryTypeSpacer);
        cell->setEditingAccessoryViewOfType(TRSimpleCellAccessoryTypeEdit);
        // A clear icon lines the GUID's text up with the link rows' texts.
        if (!links.empty())
            cell->imageView()->setImage(std::make_shared<KSImage>(
                uint32_t(kCellsLinkIconSide * 2), uint32_t(kCellsLinkIconSide * 2), 2.0));
        return cell;
    }
    // The row is tested against 1 before the subtraction is cast, so a negative row cannot wrap
    // round to a large index.
    if (indexPath.row < 1 || size_t(indexPath.row - 1) >= links.size())
        return cellsMissingRow("a link row inside the link list");
    const auto& link = links[size_t(indexPath.row - 1)];
    cell->textLabel()->setText(link->title().value_or(""));
    cell->imageView()->setImage(link->iconImage());
    cell->detailTextLabel()->setText(link->itemGUID().value_or(""));
    cellsCutGUIDInTheMiddle(*cell);
    cell->setAccessoryViewOfType(TRSimpleCellAccessoryTypeIndicator);
    return cell;
}

} // namespace

std::shared_ptr<TableViewCell>
TRDetailInfoViewController::tableViewCellForRowAtIndexPath(TableView& tableView,
                                                           IndexPath indexPath) {
    // Made on first use and then shared by all rows, so the cells report to one object.
    // handleClickPreviewHTML has the same check, because it needs the object too and must not rely
    // on a row having been built first.
    if (!cellDelegates_)
        cellDelegates_ =
            std::make_shared<TRDetailCellDelegates>(selfAs<TRDetailInfoViewController>());
    // Each section that has rows needs a case here. One that is missing ends in the default and
    // shows a logged empty row.
    switch (indexPath.section) {
    case TRDetailInfoSectionTitle:
    case TRDetailInfoSectionImage:
    case TRDetailInfoSectionNotes:
    case TRDetailInfoSectionTextContent:
    case TRDetailInfoSectionConditionExpression:
    case TRDetailInfoSectionTags:
    case TRDetailInfoSectionBottom:
        // The two height fields are passed by reference; the helper updates the one that belongs
        // to the section it builds.
        return cellsEmbeddedCell(*this, tableView, indexPath.section, lastNoteViewHeight_,
                                 lastExpressionEditViewHeight_);
    case TRDetailInfoSectionInformations:
        return cellsInformationCell(*this, tableView, indexPath, cellDelegates_);
    case TRDetailInfoSectionStyles:
        return tableViewCellForStyleSectionAtIndexPath(tableView, indexPath);
    case TRDetailInfoSectionFields:
        return cellsFieldCell(*this, indexPath);
    case TRDetailInfoSectionSubItems:
        return cellsSubItemCell(*this, tableView, indexPath);
    case TRDetailInfoSectionCustomProperties:
        return cellsCustomPropertyCell(*this, tableView, indexPath, cellDelegates_);
    case TRDetailInfoSectionParameters:
        return cellsParameterCell(*this, tableView, indexPath, cellDelegates_);
    case TRDetailInfoSectionAssociatedFeatureClass:
        return cellsFeatureClassCell(*this, tableView);
    case TRDetailInfoSectionClassRelations:
        return cellsClassRelationCell(*this, indexPath);
    case TRDetailInfoSectionParent:
        return cellsParentCell(*this, tableView);
    case TRDetailInfoSectionLinks:
        return cellsLinkCell(*this, indexPath);
    default:
        return cellsMissingRow("a section with rows");
    }
}

// ---- Section header buttons ----

namespace {

// The header's last shown label: the button sits beside the section's
// title.
std::shared_ptr<platform::Label> cellsLastLabel(const platform::View& view) {
    // Walks the subviews depth first and lets each later find replace the earlier one. A hidden
    // view is skipped with everything inside it. For a label A, a view holding label B, and a
    // hidden label C, the result is B. It is null when no label is visible.
    std::shared_ptr<platform::Label> last;
    for (const auto& sub : view.subviews()) {
        if (sub->isHidden())
            continue;
        if (auto label = std::dynamic_pointer_cast<platform::Label>(sub))
            last = label;
        else if (auto inner = cellsLastLabel(*sub))
            last = inner;
    }
    return last;
}

void cellsAddHeaderButton(platform::View& wrapper, const std::string& title,
                          std::function<void()> onClick) {
    auto label = cellsLastLabel(wrapper);
    // Without a visible title there is nothing to place the button beside, so the header stays as
    // it is.
    if (!label || !label->superview())
        return;
    // The button goes into the label's direct parent and not into the wrapper. That view is then
    // the common ancestor of both, which the constraints between them need.
    auto holder = label->superview()->sharedView();
    // A reused header keeps the button it got the first time.
    for (const auto& sub : holder->subviews())
        if (auto existing = std::dynamic_pointer_cast<platform::Button>(sub);
            existing && existing->titleForState(platform::ControlStateNormal) == title)
            return;
    TRUIResourceManager& scheme = cellsScheme();
    auto button = std::make_shared<platform::Button>(platform::ButtonType::Custom);
    button->setTitleForState(title, platform::ControlStateNormal);
    button->titleLabel()->setFont(scheme.normalTextFont());
    const platform::Color action = scheme.commonActionColor();
    button->setTitleColorForState(action, platform::ControlStateNormal);
    button->setTitleColorForState(TRUIResourceManager::defaultActionHighlightedColorOfColor(action),
                                  platform::ControlStateHighlighted);
    button->addTargetActionForControlEvents(
        &wrapper,
        [onClick = std::move(onClick)](platform::Control&, const platform::Event*) { onClick(); },
        platform::ControlEventTouchUpInside);
    // A header 44 high gives a button 38 high; one lower than the inset gives 0 and not a negative
    // height.
    double height = std::max(0.0, wrapper.bounds().height - kCellsHeaderButtonInset);
    // The title is measured with a width limit so large that it does not cut the text, then
    // rounded up. A title needing 61.2 gets 62, and one needing 30 is raised to the minimum of 48.
    double width = std::max(kCellsHeaderButtonMinWidth,
                            std::ceil(button->sizeThatFits({10000, height}).width));
    button->setFrame({0, 0, width, height});
    // Without this the frame would be turned into constraints of its own, which would clash with
    // the ones added below.
    button->setTranslatesAutoresizingMaskIntoConstraints(false);
    // The button must be in the holder before the constraints are added, since a view can only
    // hold constraints between itself and views below it.
    holder->addSubview(button);
    using platform::LayoutAttribute;
    using platform::LayoutConstraint;
    // The size is fixed to the measured values. The position follows the label: centred on it
    // vertically, and starting the set gap after its right edge, so the button moves along when
    // the title's length changes.
    holder->addConstraints({
        LayoutConstraint::constraintWithItemConstant(button, LayoutAttribute::Width, width),
        LayoutConstraint::constraintWithItemConstant(button, LayoutAttribute::Height, height),
        LayoutConstraint::constraintWithItem(button, LayoutAttribute::CenterY, label,
                                             LayoutAttribute::CenterY, 1, 0),
        LayoutConstraint::constraintWithItem(button, LayoutAttribute::Left, label,
                                             LayoutAttribute::Right, 1, kCellsHeaderButtonGap),
    });
}

} // namespace

std::shared_ptr<platform::View>
TRDetailInfoViewController::tableViewViewForHeaderInSection(TableView& tableView, int64_t section) {
    // The base class builds the header with its title; this method only adds to it. A section
    // without a header stays without one.
    auto header = TRBasicTableViewController::tableViewViewForHeaderInSection(tableView, section);
    if (!header)
        return header;
    // The click handlers keep the screen weakly. The button is held by a header in the screen's
    // own table, so a strong capture would keep the screen alive through its own views.
    std::weak_ptr<TRDetailInfoViewController> weakSelf = selfAs<TRDetailInfoViewController>();
    if (section == TRDetailInfoSectionNotes) {
        cellsAddHeaderButton(*header, cellsLocalized("Detail_Title_Notes_HTMLPreview"), [weakSelf] {
            if (auto self = weakSelf.lock())
                self->handleClickPreviewHTML();
        });
    } else if (section == TRDetailInfoSectionTextContent && !tableView.isEditing()) {
        // The overlay's text is an expression when what it shows differs.
        auto overlay = std::dynamic_pointer_cast<TRMapTextOverlay>(item_);
        // All the conditions must hold: a text overlay, a non-empty text, and a difference from
        // what the view shows. If the overlay holds "name" and the view shows "Lake", the button
        // appears; if both are "Lake", there is no expression to show. While the table is being
        // edited this check is not reached.
        if (overlay && overlay->text() && !overlay->text()->empty() &&
            *overlay->text() != textContentView_->text())
            cellsAddHeaderButton(*header, cellsLocalized("Detail_Title_Text_Content_Expression"),
                                 [weakSelf] {
                                     if (auto self = weakSelf.lock())
                                         self->handleClickTextContentExpression();
                                 });
    }
    return header;
}

void TRDetailInfoViewController::handleClickPreviewHTML() {
    // The text is read from the note view and not from the item, so the preview shows what is in
    // the editor at that moment.
    std::string notes = noteView_->text();
    std::string page = notes;
    std::optional<std::string> baseURL;
    if (!notes.empty()) {
        // The call returns a script for the item and may also fill in baseURL, which is handed to
        // the page below. Empty notes skip this and give an empty page.
        auto script = TRFeatureNoteScriptOfItem(item_, notes, true, &baseURL);
        if (script && !script->empty())
            page = "<script>" + *script + "</script>\n" + notes;
    }
    std::string sectionTitle;
    // The title repeats the heading that the notes section has in the table. Without a table or a
    // heading this part is empty and the title starts with the dash.
    if (auto table = tableView())
        sectionTitle =
            tableViewTitleForHeaderInSection(*table, TRDetailInfoSectionNotes).value_or("");
    std::string title = sectionTitle + " - " + cellsLocalized("Detail_Title_Notes_HTMLPreview");
    if (!cellDelegates_)
        cellDelegates_ =
            std::make_shared<TRDetailCellDelegates>(selfAs<TRDetailInfoViewController>());
    // Passing cellDelegates_ sends the page's load requests back to this screen, which decides on
    // each one for as long as it exists.
    auto web =
        TRFullScreenWebViewController::viewControllerWithTitleDelegate(title, cellDelegates_);
    web->setHTMLStringWithBaseURL(page, baseURL);
    // Without a navigation controller there is nowhere to push the page, and the click has no
    // visible effect.
    if (auto* navigation = navigationController())
        navigation->pushViewControllerAnimated(web, true);
}

void TRDetailInfoViewController::handleClickTextContentExpression() {
    // The cast is made again when the button is clicked, because the header may have been built
    // some time earlier; an item that is no text overlay ends the call.
    auto overlay = std::dynamic_pointer_cast<TRMapTextOverlay>(item_);
    if (!overlay)
        return;
    // The size here is only a starting frame; the row's height comes from bestHeightThatFitsWidth
    // in the height block below.
    auto content = std::make_shared<TRTextContentCellContentView>(platform::Rect{0, 0, 320, 44});
    content->setExpression(overlay->text());
    auto panel = TRSimpleTablePanelController::
        controllerWithTitleFooterTextCellCountCellBlockCellHeightBlockOnDidTapAccessoryOnSelectionDismiss(
            cellsLocalized("Detail_Title_Text_Expression"), std::nullopt, 1,
            [content](uint64_t) -> std::shared_ptr<TableViewCell> {
                auto cell = std::make_shared<TRTableViewCell>("");
                cell->setSelectionStyle(platform::TableViewCellSelectionStyle::None);
                cell->setSubContentView(content);
                return cell;
            },
            [content](uint64_t, double width) { return content->bestHeightThatFitsWidth(width); },
            nullptr, nullptr, nullptr);
    showChildViewControllerAnimatedCompletion(panel, true, nullptr);
}
