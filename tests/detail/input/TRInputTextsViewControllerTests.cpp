/*
 * Drives a list editor of text values through its table, where section 0 holds one row per value
 * and section 1 holds a single add row. Each test opens the screen through the fixture, which
 * pushes it on the stack and keeps the recorder that receives Save results. The test then types or
 * drags through the driver, or calls the screen's own handlers, and compares values(), the focused
 * cell and the recorder. Time has to be advanced after typing, alerts and pops, because their
 * effects are checked only once the pending work has run.
 */
#include <gtest/gtest.h>

#include "detail/input/InputListScreenSupport.h"
#include "detail/input/TRInputTextsViewController.h"
#include "ui/TableViewCell.h"

using platform::IndexPath;
using Values = std::vector<std::string>;

namespace {

// A list whose Save refuses with a given index and message.
class TextsRefusingList : public TRInputTextsViewController {
public:
    using TRInputTextsViewController::TRInputTextsViewController;
    // Returning false refuses the Save. The message and the row index travel back through the
    // out-parameters, and the result list is left untouched.
    bool didClickKeyOperationWithValuesValidationMsgValidationIndexResultValues(
        const Values&, std::string* message, int64_t* index, Values*) override {
        *message = refusal;
        *index = refusedIndex;
        return false;
    }
    // An empty text means a refusal without an alert, so the named row takes the focus directly.
    std::string refusal;
    // Starts at -1, which is no row, so a test has to set it before Save to see a row focused.
    int64_t refusedIndex = -1;
};

class TextsListTest : public TRInputListScreenTest {
protected:
    // T lets a test open a subclass with the same arguments; this works because TextsRefusingList
    // inherits the constructors.
    template <typename T = TRInputTextsViewController>
    std::shared_ptr<T> open(const Values& values) {
        // A new recorder for each opened list keeps results of an earlier one out of the count. It
        // must exist before the list, which takes it in its constructor.
        recorder = std::make_shared<TRInputListRecorder>();
        auto list = std::make_shared<T>("Tags", "One tag a row", values,
                                        platform::KeyboardType::Default, recorder);
        pushOnStack(list);
        return list;
    }
    std::shared_ptr<TRInputListRecorder> recorder;
};

// Searches depth first and returns the first view with that class name, or null when the subtree
// has none. The view passed in is itself a candidate.
platform::View* textsReorderControl(platform::View& view) {
    if (view.className() == "TableViewCellReorderControl")
        return &view;
    for (const auto& sub : view.subviews())
        if (auto* found = textsReorderControl(*sub))
            return found;
    return nullptr;
}

TEST_F(TextsListTest, NoValuesShowOnlyTheAddRowHoldingTheKeyboard) {
    auto list = open({});
    auto* table = list->tableView();
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->numberOfSections(), 2);
    EXPECT_EQ(table->numberOfRowsInSection(0), 0);
    EXPECT_EQ(table->numberOfRowsInSection(1), 1);
    // The index equal to the number of values addresses the add row, so with no values that is
    // index 0.
    auto add = list->cellForValueIndex(0);
    ASSERT_NE(add, nullptr);
    EXPECT_TRUE(add->isFirstResponder());
    EXPECT_TRUE(table->isEditing());
    EXPECT_EQ(add->editingStyle(), platform::TableViewCellEditingStyle::Insert);
}

TEST_F(TextsListTest, TypingIntoTheAddRowMakesAValueRowHoldingTheCursor) {
    auto list = open({});
    driver->typeText("a");
    driver->advance(1);
    EXPECT_EQ(list->values(), Values{"a"});
    auto row = list->cellForValueIndex(0);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->textField().text(), "a");
    EXPECT_TRUE(row->isFirstResponder());
    // With one value stored, index 1 is now the add row, and it must be empty again for the next
    // value.
    auto add = list->cellForValueIndex(1);
    ASSERT_NE(add, nullptr);
    EXPECT_EQ(add->textField().text(), "");
    // Typing goes on in the new row, not in a second one.
    driver->typeText("b");
    driver->advance(1);
    EXPECT_EQ(list->values(), Values{"ab"});
}

TEST_F(TextsListTest, AnEmptiedRowKeepsAnEmptyValue) {
    auto list = open({"x", "y"});
    auto row = list->cellForValueIndex(0);
    ASSERT_NE(row, nullptr);
    row->becomeFirstResponder();
    // The range covers the single character of "x", so the row ends up empty but is not deleted.
    row->textField().replaceRangeWithText(platform::TextRange{0, 1}, "");
    driver->advance(1);
    EXPECT_EQ(list->values(), (Values{"", "y"}));
    // The emptied row still counts, so "y" keeps index 1.
    EXPECT_EQ(list->tableView()->numberOfRowsInSection(0), 2);
}

TEST_F(TextsListTest, ARefusedSaveFocusesTheNamedRowAfterTheAlert) {
    auto list = open<TextsRefusingList>({"a", "b", "c", "d"});
    list->refusal = "Third is wrong";
    list->refusedIndex = 2;
    list->onClickKeyOperation();
    driver->advance(1);
    auto alert = shownAlert();
    ASSERT_NE(alert, nullptr);
    // Both a missing title and an empty one pass; only a title with text fails.
    EXPECT_FALSE(alert->alertTitle().has_value() && !alert->alertTitle()->empty());
    EXPECT_EQ(alert->alertMessage().value_or(""), "Third is wrong");
    auto third = list->cellForValueIndex(2);
    ASSERT_NE(third, nullptr);
    // The focus must wait while the alert is open and move only after it is closed.
    EXPECT_FALSE(third->isFirstResponder());
    // A fatal failure inside a helper returns from the helper alone; the wrapper ends the test as
    // well.
    ASSERT_NO_FATAL_FAILURE(closeAlertWithButton(0));
    EXPECT_TRUE(third->isFirstResponder());
    EXPECT_TRUE(recorder->results.empty());
    EXPECT_EQ(topScreen(), list);

    // Without a message the row is taken at once.
    list->refusal = "";
    list->refusedIndex = 0;
    list->onClickKeyOperation();
    // No time is advanced here, so the focus has to move within the Save call itself.
    EXPECT_TRUE(list->cellForValueIndex(0)->isFirstResponder());
    EXPECT_EQ(shownAlert(), nullptr);
}

TEST_F(TextsListTest, SaveHandsTheResultAndPops) {
    auto list = open({"a"});
    list->onClickKeyOperation();
    driver->advance(1);
    // Fatal on purpose, since results[0] below would be out of range with nothing recorded.
    ASSERT_EQ(recorder->results.size(), 1u);
    // The base check accepts without a result list.
    EXPECT_TRUE(recorder->results[0].empty());
    EXPECT_EQ(topScreen(), stackRoot);
}

// Drops are decided by the screen: within the values, and a drop on the
// add row's section lands last among the values.
TEST_F(TextsListTest, DraggedValueRowsStayAmongTheValues) {
    struct Case {
        IndexPath proposed;
        IndexPath target;
    };
    auto list = open({"a", "b", "c"});
    auto* table = list->tableView();
    // With three values the last row is 2, so a drop proposed at section 1, row 0 is sent to
    // section 0, row 2. Proposals already inside section 0 come back unchanged.
    for (const Case& c : {Case{{0, 1}, {0, 1}}, Case{{1, 0}, {0, 2}}, Case{{0, 2}, {0, 2}}}) {
        IndexPath got = list->tableViewTargetIndexPathForMoveFromRowAtIndexPathToProposedIndexPath(
            *table, IndexPath{0, 0}, c.proposed);
        EXPECT_EQ(got, c.target) << c.proposed.section << "," << c.proposed.row;
    }
    // The add row itself does not move.
    EXPECT_FALSE(list->tableViewCanMoveRowAtIndexPath(*table, IndexPath{1, 0}));

    // A real drag of the first row onto the add row.
    auto first = table->cellForRowAtIndexPath(IndexPath{0, 0});
    ASSERT_NE(first, nullptr);
    platform::View* handle = textsReorderControl(*first);
    ASSERT_NE(handle, nullptr);
    auto add = table->cellForRowAtIndexPath(IndexPath{1, 0});
    ASSERT_NE(add, nullptr);
    platform::Point from = middle(inWindow(*handle));
    // Keeps the x of the handle, so the finger moves straight down to the middle of the add row.
    platform::Point to{from.x, middle(inWindow(*add)).y};
    driver->drag(from, to, 20, 0.5);
    driver->advance(1);
    // "a" leaves row 0 and lands at row 2, which moves "b" and "c" up by one.
    EXPECT_EQ(list->values(), (Values{"b", "c", "a"}));
    EXPECT_EQ(table->numberOfRowsInSection(0), 3);
    EXPECT_EQ(table->numberOfRowsInSection(1), 1);
}

TEST_F(TextsListTest, DeleteRemovesTheValueAndInsertFocusesTheAddRow) {
    auto list = open({"a", "b"});
    auto* table = list->tableView();
    // Gives the focus to the row about to be deleted, so the removal is tried on the row being
    // edited.
    list->cellForValueIndex(0)->becomeFirstResponder();
    list->tableViewCommitEditingStyleForRowAtIndexPath(
        *table, platform::TableViewCellEditingStyle::Delete, IndexPath{0, 0});
    driver->advance(1);
    EXPECT_EQ(list->values(), Values{"b"});
    EXPECT_EQ(table->numberOfRowsInSection(0), 1);
    list->tableViewCommitEditingStyleForRowAtIndexPath(
        *table, platform::TableViewCellEditingStyle::Insert, IndexPath{1, 0});
    // One value is left after the deletion, so index 1 is the add row.
    EXPECT_TRUE(list->cellForValueIndex(1)->isFirstResponder());
}

TEST_F(TextsListTest, UpdateValueReplacesOrAppendsAndFocusesOnTheNextAppearance) {
    auto list = open({"a"});
    list->updateValueAtIndex("z", 0);
    EXPECT_EQ(list->values(), Values{"z"});
    EXPECT_EQ(list->focusIndex(), 0);
    // Index 5 lies past the end of a one-value list and the text is empty; the list must stay as
    // it was.
    list->updateValueAtIndex("", 5);
    EXPECT_EQ(list->values(), Values{"z"});
    // Index 1 equals the number of values, so this appends instead of replacing.
    list->updateValueAtIndex("n", 1);
    driver->advance(1);
    EXPECT_EQ(list->values(), (Values{"z", "n"}));
    EXPECT_EQ(list->focusIndex(), 1);
    EXPECT_EQ(list->cellForValueIndex(1)->textField().text(), "n");
    // Called by hand to stand for returning to this screen; the remembered focusIndex of 1 then
    // becomes real keyboard focus.
    list->viewDidAppear(false);
    EXPECT_TRUE(list->cellForValueIndex(1)->isFirstResponder());
}

} // namespace
