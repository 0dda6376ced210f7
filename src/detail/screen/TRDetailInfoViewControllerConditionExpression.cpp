/*
 * Keeps a rule's condition in step with an expression editor and offers two pick lists that insert
 * text into it. A small delegate object forwards the editor's events to the screen, whose handlers
 * store the text in the rule, flag the feature class for applying and refresh row heights when the
 * editor's height changes. Both pick lists follow one path: the editor gives up the cursor, a
 * panel opens over a snapshot of rows, and the chosen row's text goes into the editor. The
 * insertion then runs through the same handler as typing, so picked and typed text are stored
 * alike. The delegate has to be installed before any of these events can reach the screen.
 */
#include <cmath>

#include "detail/editors/TRExpressionEditorView.h"
#include "detail/screen/TRDetailInfoViewController.h"
#include "foundation/collections/KSOrderedDictionary.h"
#include "model/feature/TRUserFeatureClass.h"
#include "model/feature/TRUserFeatureClassRule.h"
#include "model/property/TRPropertyItem.h"
#include "model/property/TRPropertyRelationItem.h"
#include "platform/Bundle.h"
#include "ui/TableView.h"
#include "uikit/cells/TRTableViewCell.h"
#include "uikit/panel/TRSimpleTablePanelController.h"
#include "uikit/scheme/TRUIResourceManager.h"

// The condition of a rule shown on its detail screen: what the screen does
// as the condition is typed, and the property and function lists that insert
// text at the cursor.

namespace {

std::string conditionLocalized(const std::string& key) {
    return platform::Bundle::main()->localizedStringForKeyValueTable(key, "", "");
}

// The editor may hand over only when it can take the cursor back.
void conditionResignEditor(TRExpressionEditorView& view) {
    if (view.canResignFirstResponder())
        view.resignFirstResponder();
}

// Builds a new cell on each call, for both pick lists. Property rows pass no detail and show a
// title alone, while function rows pass their explanation as the second line.
std::shared_ptr<platform::TableViewCell>
conditionPanelCell(const std::string& title, const std::optional<std::string>& detail) {
    const TRUIResourceManager& scheme = TRUIResourceManager::currentScheme();
    auto cell = std::make_shared<TRTableViewCell>(platform::TableViewCellStyle::Subtitle,
                                                  std::string("condition"));
    cell->textLabel()->setText(title);
    cell->textLabel()->setTextColor(scheme.cellDefaultTitleColor());
    // The detail label is checked because it may be absent, so a missing label costs the
    // explanation but not the row.
    if (detail && cell->detailTextLabel()) {
        cell->detailTextLabel()->setText(*detail);
        cell->detailTextLabel()->setTextColor(scheme.cellSubtitleColor());
    }
    return cell;
}

} // namespace

// The editor keeps its delegate weakly; the screen keeps this one, and the
// editor goes with the screen, so the screen outlives every call.
class TRDetailConditionExpressionEditing : public TRExpressionEditorViewDelegate {
public:
    // Holds the screen by plain reference. The screen already owns this object through a shared
    // pointer, so a shared pointer back would form a cycle and neither would be freed.
    explicit TRDetailConditionExpressionEditing(TRDetailInfoViewController& screen)
        : screen_(screen) {}
    void expressionViewDidBeginEdit(TRExpressionEditorView& view) override {
        screen_.expressionViewDidBeginEdit(view);
    }
    void expressionViewDidEditText(TRExpressionEditorView& view) override {
        screen_.expressionViewDidEditText(view);
    }
    void expressionViewDidEndEdit(TRExpressionEditorView& view) override {
        screen_.expressionViewDidEndEdit(view);
    }
    void expressionViewDidChoosePickProperty(TRExpressionEditorView& view) override {
        screen_.expressionViewDidChoosePickProperty(view);
    }
    void expressionViewDidChoosePickFunction(TRExpressionEditorView& view) override {
        screen_.expressionViewDidChoosePickFunction(view);
    }

private:
    TRDetailInfoViewController& screen_;
};

void TRDetailInfoViewController::installConditionExpressionEditing() {
    // The member must take the object before the editor is given it. With only the editor's weak
    // reference left, the delegate would be destroyed as soon as this method returned.
    conditionExpressionEditing_ = std::make_shared<TRDetailConditionExpressionEditing>(*this);
    expressionEditView_->setDelegate(conditionExpressionEditing_);
}

// Each pair holds the text shown as a row's title, which is also the text inserted, and the
// localization key of its explanation. The list is built once and returned by reference, so
// callers can iterate over it without a copy.
const std::vector<std::pair<std::string, std::string>>&
TRDetailInfoViewController::conditionExpressionFunctions() {
    // The order here doesn't reach the user, since the picker sorts its rows. The first strings
    // serve there as dictionary keys, so each entry needs its own distinct text.
    static const std::vector<std::pair<std::string, std::string>> functions{
        {"sin(x)", "PropertyDetail_Condition_Expression_Sin_MSG"},
        {"cos(x)", "PropertyDetail_Condition_Expression_Cos_MSG"},
        {"tan(x)", "PropertyDetail_Condition_Expression_Tan_MSG"},
        {"asin(x)", "PropertyDetail_Condition_Expression_Asin_MSG"},
        {"acos(x)", "PropertyDetail_Condition_Expression_Acos_MSG"},
        {"atan(x)", "PropertyDetail_Condition_Expression_Atan_MSG"},
        {"abs(x)", "PropertyDetail_Condition_Expression_Abs_MSG"},
        {"max(x, y[,...])", "PropertyDetail_Condition_Expression_Max_MSG"},
        {"min(x, y[,...])", "PropertyDetail_Condition_Expression_Min_MSG"},
        {"floor(x)", "PropertyDetail_Condition_Expression_Floor_MSG"},
        {"round(x)", "PropertyDetail_Condition_Expression_Round_MSG"},
        {"ceil(x)", "PropertyDetail_Condition_Expression_Ceil_MSG"},
        {"sqrt(x)", "PropertyDetail_Condition_Expression_Sqrt_MSG"},
        {"pow(x, n)", "PropertyDetail_Condition_Expression_Pow_MSG"},
        {"pow10(n)", "PropertyDetail_Condition_Expression_Pow10_MSG"},
        {"exp(n)", "PropertyDetail_Condition_Expression_Exp_MSG"},
        {"log(x)", "PropertyDetail_Condition_Expression_Log_MSG"},
        {"log10(x)", "PropertyDetail_Condition_Expression_Log10_MSG"},
        {"substr(x, from [,len])", "PropertyDetail_Condition_Expression_Substr_MSG"},
        {"format(x [,fmt])", "PropertyDetail_Condition_Expression_Format_MSG"},
        {"num(x)", "PropertyDetail_Condition_Expression_Num_MSG"},
        {"tail(x, len)", "PropertyDetail_Condition_Expression_Tail_MSG"},
        {"upper(x)", "PropertyDetail_Condition_Expression_Upper_MSG"},
        {"lower(x)", "PropertyDetail_Condition_Expression_Lower_MSG"},
        {"length(x)", "PropertyDetail_Condition_Expression_Length_MSG"},
        {"if(cond, v1, v2)", "PropertyDetail_Condition_Expression_If_MSG"},
        {"now()", "PropertyDetail_Condition_Expression_Now_MSG"},
        {"date(x)", "PropertyDetail_Condition_Expression_Date_MSG"},
        {"year(x)", "PropertyDetail_Condition_Expression_Year_MSG"},
        {"month(x)", "PropertyDetail_Condition_Expression_Month_MSG"},
        {"day(x)", "PropertyDetail_Condition_Expression_Day_MSG"},
        {"weekday(x)", "PropertyDetail_Condition_Expression_Weekday_MSG"},
        {".beginswith(x)", "PropertyDetail_Condition_Expression_Beginwith_MSG"},
        {".endswith(x)", "PropertyDetail_Condition_Expression_Endwith_MSG"},
        {".contains(x)", "PropertyDetail_Condition_Expression_Contain_MSG"},
        {".matches(x)", "PropertyDetail_Condition_Expression_Match_MSG"},
        {".isin(x[,...])", "PropertyDetail_Condition_Expression_In_MSG"},
    };
    return functions;
}

void TRDetailInfoViewController::expressionViewDidBeginEdit(TRExpressionEditorView& view) {
    (void)view;
    // Brings the first row of the condition section to the top of the table as editing starts.
    // Without a table there is nothing to scroll and the event is ignored.
    if (auto* table = tableView())
        table->scrollToRowAtIndexPathAtScrollPositionAnimated(
            platform::IndexPath::indexPathForRowInSection(0,
                                                          TRDetailInfoSectionConditionExpression),
            platform::TableViewScrollPosition::Top, true);
}

void TRDetailInfoViewController::expressionViewDidEditText(TRExpressionEditorView& view) {
    // The screen can hold other kinds of item. The cast yields null for those, and the edit is
    // then dropped.
    auto rule = std::dynamic_pointer_cast<TRUserFeatureClassRule>(item_);
    if (!rule)
        return;
    // An input method composing reports edits that leave the text as it was.
    std::string text = view.expressionText();
    // A rule with no expression compares as empty text, so an empty editor over an unset condition
    // counts as unchanged and doesn't flag the feature class.
    if (text != rule->expressionString().value_or("")) {
        rule->setExpressionWithString(text);
        setNeedToApplyFeatureClassWhileDone(true);
    }
    // The height check runs even when the text was unchanged, because it depends on the editor and
    // the table width and not on whether the rule was written.
    auto* table = tableView();
    if (!table)
        return;
    double height = view.bestHeightThatFitsWidth(table->bounds().width);
    // Row heights are refreshed only for a change of more than one point, which spares the table
    // work on most keystrokes. The remembered height moves only on a refresh, so small changes add
    // up: from 40, a height of 40.6 is skipped, but a later 41.2 differs from 40 by 1.2 and
    // triggers one.
    if (std::fabs(height - lastExpressionEditViewHeight_) > 1) {
        updateUITableRowHeights();
        lastExpressionEditViewHeight_ = height;
    }
}

void TRDetailInfoViewController::expressionViewDidEndEdit(TRExpressionEditorView& view) {
    auto rule = std::dynamic_pointer_cast<TRUserFeatureClassRule>(item_);
    if (!rule)
        return;
    // Stores the text as it stands when editing ends. Row heights are left alone here, as they are
    // handled while the text changes.
    rule->setExpressionWithString(view.expressionText());
    setNeedToApplyFeatureClassWhileDone(true);
}

void TRDetailInfoViewController::expressionViewDidChoosePickProperty(TRExpressionEditorView& view) {
    // The properties on offer belong to the feature class that contains the rule, so the list
    // comes from the parent item and not from the rule itself.
    auto featureClass = std::dynamic_pointer_cast<TRUserFeatureClass>(parentItem_);
    if (!featureClass)
        return;
    const auto relations = featureClass->customPropertyRelations();
    if (relations.empty()) {
        showAlertWithTitleMessage(conditionLocalized("StyleRule_Message_No_Property_To_Pick_TT"),
                                  conditionLocalized("StyleRule_Message_No_Property_To_Pick_MSG"));
        return;
    }
    // Done only once there is something to list, so the alert path above leaves the cursor in the
    // editor.
    conditionResignEditor(view);
    std::vector<std::string> names;
    // Names are copied into a list with one entry per relation. A relation without a property
    // still gets an empty name, which keeps row numbers and the count passed to the panel in
    // agreement.
    names.reserve(relations.size());
    for (const auto& relation : relations)
        names.push_back(relation && relation->property() ? relation->property()->name() : "");
    // The panel's closures can outlive this call, so they hold the editor and the screen weakly.
    // Strong captures would keep both alive for as long as the panel kept its closures.
    std::weak_ptr<TRExpressionEditorView> weakView =
        std::static_pointer_cast<TRExpressionEditorView>(view.sharedView());
    std::weak_ptr<TRDetailInfoViewController> weak = selfAs<TRDetailInfoViewController>();
    auto panel = TRSimpleTablePanelController::
        controllerWithTitleFooterTextCellCountCellBlockOnSelectionDismiss(
            conditionLocalized("PropertyDetail_Condition_Choose_Property"), std::nullopt,
            names.size(),
            [names](uint64_t row) { return conditionPanelCell(names[row], std::nullopt); },
            [weak, weakView, names](uint64_t row) {
                // Locking both keeps the screen and the editor alive until the insertion is
                // finished. If either has gone, or the row is out of range, the choice does
                // nothing.
                auto self = weak.lock();
                auto editor = weakView.lock();
                if (!self || !editor || row >= names.size())
                    return;
                // An editor that cannot take the cursor gets nothing.
                if (!editor->canBecomeFirstResponder())
                    return;
                editor->becomeFirstResponder();
                // A nameless row returns the cursor to the editor but inserts nothing, since it
                // would otherwise add an empty pair of brackets.
                if (names[row].empty())
                    return;
                // A property reference of the condition syntax.
                editor->insertText("[" + names[row] + "]");
                // Reports the insertion as an edit, so the rule and the row height follow at once.
                // Picking a property named Width inserts [Width], and the handler then stores the
                // whole new text. If the rule already holds that text, the comparison there makes
                // the repeat harmless.
                self->expressionViewDidEditText(*editor);
            },
            [] {});
    showChildViewControllerAnimatedCompletion(panel, true, nullptr);
}

void TRDetailInfoViewController::expressionViewDidChoosePickFunction(TRExpressionEditorView& view) {
    conditionResignEditor(view);
    // Maps each function's text to its localized explanation, so that sorting by text carries the
    // explanations along.
    KSMutableOrderedDictionary<std::string, std::string> explained;
    for (const auto& [text, key] : conditionExpressionFunctions())
        explained.setObjectForKey(conditionLocalized(key), text);
    explained.sortByKeyString();
    // The sorted entries are flattened into a list that both closures copy. The row drawn and the
    // row chosen therefore index the same order.
    std::vector<std::pair<std::string, std::string>> rows;
    rows.reserve(explained.count());
    for (uint64_t i = 0; i < explained.count(); ++i)
        rows.emplace_back(explained.keyAtIndex(i), explained.valueAtIndex(i).value_or(""));
    std::weak_ptr<TRExpressionEditorView> weakView =
        std::static_pointer_cast<TRExpressionEditorView>(view.sharedView());
    std::weak_ptr<TRDetailInfoViewController> weak = selfAs<TRDetailInfoViewController>();
    auto panel = TRSimpleTablePanelController::
        controllerWithTitleFooterTextCellCountCellBlockOnSelectionDismiss(
            conditionLocalized("PropertyDetail_Condition_Choose_Function"), std::nullopt,
            rows.size(),
            [rows](uint64_t row) { return conditionPanelCell(rows[row].first, rows[row].second); },
            [weak, weakView, rows](uint64_t row) {
                auto self = weak.lock();
                auto editor = weakView.lock();
                if (!self || !editor || row >= rows.size())
                    return;
                if (editor->canBecomeFirstResponder())
                    editor->becomeFirstResponder();
                // The row's title goes in exactly as shown, placeholders included: choosing sin(x)
                // inserts sin(x), and the x is left for the user to replace.
                editor->insertText(rows[row].first);
                // As with a picked property, this stores the new text in the rule and lets the row
                // grow if the insertion wrapped onto another line.
                self->expressionViewDidEditText(*editor);
            },
            [] {});
    showChildViewControllerAnimatedCompletion(panel, true, nullptr);
}
