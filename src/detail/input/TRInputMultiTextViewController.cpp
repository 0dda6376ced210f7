/*
 * Builds a form as one table section with a text field per row and keeps what is typed until Save
 * is pressed. Fields are added first, which grows datas_ and values_ together, and the table then
 * makes its cells from both by row number. Each edit comes back through textFieldCellDidChangeText
 * and lands in values_, so Save reads the texts from there and not from the cells. Save runs the
 * field checks, shows their messages and then settles whether the screen closes.
 */
#include "detail/input/TRInputMultiTextViewController.h"

#include "platform/Bundle.h"
#include "uikit/alert/KSPopAlertController.h"
#include "uikit/scheme/TRUIResourceManager.h"
#include "uikit/table/KSTableViewExtension.h"

using platform::IndexPath;
using platform::TableView;

namespace {

constexpr double kMultiTextRowHeight = 44;
constexpr double kMultiTextHeaderHeight = 16;
// Used for both the footer's height and its view; with different insets the text would be measured
// for other room than it is drawn in.
const platform::EdgeInsets kMultiTextFooterPadding{6, 10, 6, 10};

} // namespace

TRInputMultiTextData::TRInputMultiTextData(const std::string& name, const std::string& initValue,
                                           const std::string& placeholder,
                                           platform::KeyboardType keyboardType,
                                           bool shouldNotBeEmpty, Completion completion)
    : shouldNotBeEmpty_(shouldNotBeEmpty), name_(name), initValue_(initValue),
      placeholder_(placeholder), keyboardType_(keyboardType), completion_(std::move(completion)) {}

std::shared_ptr<TRInputMultiTextData>
TRInputMultiTextData::dataWithNameInitValuePlaceholderKeyboardTypeShouldNotBeEmptyCompleton(
    const std::string& name, const std::string& initValue, const std::string& placeholder,
    platform::KeyboardType keyboardType, bool shouldNotBeEmpty, Completion completion) {
    return std::make_shared<TRInputMultiTextData>(name, initValue, placeholder, keyboardType,
                                                  shouldNotBeEmpty, std::move(completion));
}

TRInputMultiTextViewController::TRInputMultiTextViewController(const std::string& title,
                                                               const std::string& subTitle,
                                                               Completion completion)
    : inputDescription_(subTitle), completion_(std::move(completion)) {
    setTitle(title);
}

TRInputMultiTextViewController::~TRInputMultiTextViewController() = default;

std::shared_ptr<TRInputMultiTextViewController>
TRInputMultiTextViewController::viewControllerWithTitleSubTitleCompleton(
    const std::string& title, const std::string& subTitle, Completion completion) {
    return std::make_shared<TRInputMultiTextViewController>(title, subTitle, std::move(completion));
}

void TRInputMultiTextViewController::
    addInputTextWithNameInitValuePlaceholderKeyboardTypeShouldNotBeEmptyCompleton(
        const std::string& name, const std::string& initValue, const std::string& placeholder,
        platform::KeyboardType keyboardType, bool shouldNotBeEmpty,
        TRInputMultiTextData::Completion completion) {
    // Both lists grow by one entry per call, so index i is the same field in datas_ and in values_
    // and the same row in the table.
    datas_.push_back(
        TRInputMultiTextData::dataWithNameInitValuePlaceholderKeyboardTypeShouldNotBeEmptyCompleton(
            name, initValue, placeholder, keyboardType, shouldNotBeEmpty, std::move(completion)));
    values_.push_back(initValue);
}

std::shared_ptr<TRTextFieldCell> TRInputMultiTextViewController::cellAtRow(int64_t row) const {
    if (!tableView_)
        return nullptr;
    return std::dynamic_pointer_cast<TRTextFieldCell>(
        tableView_->cellForRowAtIndexPath(IndexPath{0, row}));
}

void TRInputMultiTextViewController::loadContentView() {
    TRBasicViewController::loadContentView();
    // A content view already in place after the base call is kept. No table is built then and
    // tableView_ stays null, which is why cellAtRow, Save and the text callback test it.
    if (contentView())
        return;
    auto table = std::make_shared<TableView>(platform::Rect{0, 0, 320, 460},
                                             platform::TableViewStyle::Grouped);
    table->setAutoresizingMask(platform::ViewAutoresizingFlexibleWidth |
                               platform::ViewAutoresizingFlexibleHeight);
    table->setBackgroundColor(platform::Color::clearColor());
    table->setSeparatorStyle(platform::TableViewCellSeparatorStyle::None);
    table->setSectionHeaderHeight(0);
    table->setSectionFooterHeight(0);
    table->setSectionHeaderTopPadding(0);
    table->setRowHeight(kMultiTextRowHeight);
    table->setAllowsSelection(true);
    // roleOfSelf needs a screen that is already held by a shared_ptr, so these links are made here
    // and could not be made in the constructor.
    table->setDataSource(roleOfSelf<platform::TableViewDataSource>());
    table->setTableDelegate(roleOfSelf<platform::TableViewDelegate>());
    tableView_ = table;
    setContentView(table);
}

void TRInputMultiTextViewController::viewDidAppear(bool animated) {
    TRBasicViewController::viewDidAppear(animated);
    // The rows exist only once the screen has been laid out.
    if (auto root = viewIfLoaded())
        root->layoutIfNeeded();
    // A form without fields has no cell at row 0, and then nothing takes the focus.
    if (auto first = cellAtRow(0))
        first->becomeFirstResponder();
}

std::optional<std::string> TRInputMultiTextViewController::titleForKeyOperationButton() const {
    return platform::Bundle::main()->localizedStringForKeyValueTable("Save", "", "");
}

void TRInputMultiTextViewController::onClickKeyOperation() {
    // Editing ends before the loop reads values_, so a change that a field reports while giving up
    // focus still counts.
    if (tableView_)
        tableView_->endEditing(true);
    // Every field is checked, so each shows its own message; one refusal
    // keeps a form without its own completion open.
    bool fieldsAccepted = true;
    for (size_t i = 0; i < datas_.size(); ++i) {
        // A field without a check counts as accepted.
        const auto& check = datas_[i]->completion();
        if (!check)
            continue;
        std::string message;
        // Acceptance and message are independent: a check may accept and still leave a message to
        // show, and a refusal without a message counts but shows nothing.
        if (!check(values_[i], &message))
            fieldsAccepted = false;
        if (message.empty())
            continue;
        // The field gives up focus while its alert shows and takes it back when the alert is done.
        // A row without a cell still gets its alert.
        auto cell = cellAtRow(int64_t(i));
        if (cell)
            cell->resignFirstResponder();
        // The alert's callback must not keep the cell alive. For a row without a cell the weak
        // pointer is empty from the start and lock() gives null.
        std::weak_ptr<TRTextFieldCell> weakCell = cell;
        KSPopAlertController::showAlertWithTitleMessageCompletionInViewController(
            std::nullopt, message,
            [weakCell] {
                if (auto refocus = weakCell.lock())
                    refocus->becomeFirstResponder();
            },
            this);
    }
    // This runs even after a refused field, and its answer replaces fieldsAccepted: if the first
    // of two fields refused and this returns true, the form still closes. A completion that
    // depends on valid fields has to look at them itself.
    if (completion_) {
        std::string message;
        bool close = completion_(&message);
        if (!message.empty())
            KSPopAlertController::showAlertWithTitleMessageInViewController(std::nullopt, message,
                                                                            this);
        if (close)
            popViewControllerAnimated(true);
        return;
    }
    if (fieldsAccepted)
        popViewControllerAnimated(true);
}

int64_t TRInputMultiTextViewController::tableViewNumberOfRowsInSection(TableView&, int64_t) {
    return int64_t(datas_.size());
}

std::shared_ptr<platform::TableViewCell>
TRInputMultiTextViewController::tableViewCellForRowAtIndexPath(TableView&, IndexPath indexPath) {
    size_t row = size_t(indexPath.row);
    // at() throws for a row outside the lists where [] would read past them. The text is taken
    // from values_ and not from the field's initValue, so a cell made again for the same row shows
    // what was typed.
    const auto& data = datas_.at(row);
    return TRTextFieldCell::cellWithTextPlaceholderClearButtonModeKeyboardTypeDelegate(
        values_.at(row), data->placeholder(), platform::TextFieldViewMode::WhileEditing,
        data->keyboardType(), roleOfSelf<TRTextFieldCellDelegate>());
}

std::optional<std::string>
TRInputMultiTextViewController::tableViewTitleForFooterInSection(TableView&, int64_t) {
    // An empty description is turned into no title at all, so an empty string is never passed on
    // as footer text.
    if (inputDescription_.empty())
        return std::nullopt;
    return inputDescription_;
}

double TRInputMultiTextViewController::tableViewHeightForHeaderInSection(TableView&, int64_t) {
    return kMultiTextHeaderHeight;
}

double TRInputMultiTextViewController::tableViewHeightForFooterInSection(TableView& tableView,
                                                                         int64_t section) {
    // Font and insets must stay the same as in tableViewViewForFooterInSection below, because this
    // height is reserved for that view.
    return KSUITableView::defaultFooterHeightForSectionWithFontPaddingDefaultHeight(
        tableView, section, TRUIResourceManager::currentScheme().normalTextFont(),
        kMultiTextFooterPadding, 0);
}

std::shared_ptr<platform::View>
TRInputMultiTextViewController::tableViewViewForFooterInSection(TableView& tableView,
                                                                int64_t section) {
    TRUIResourceManager& scheme = TRUIResourceManager::currentScheme();
    return KSUITableView::defaultFooterForSectionWithFontColorSeperatorColorBackgroundColorPadding(
        tableView, section, scheme.normalTextFont(), scheme.cellFooterColor(), std::nullopt,
        std::nullopt, kMultiTextFooterPadding);
}

void TRInputMultiTextViewController::textFieldCellDidChangeText(TRTextFieldCell& cell) {
    if (!tableView_)
        return;
    // Cells are made without a row number, so the row is looked up from the table at the moment of
    // the change. If the table has no path for the cell, the change is dropped.
    auto path = tableView_->indexPathForCell(&cell);
    if (path && path->row < int64_t(values_.size()))
        values_[size_t(path->row)] = cell.textField().text();
}
