/*
 * Drives two input screens through their key operation: an email list, which validates its values
 * and can take an address from the contact picker, and a form of text fields that each bring their
 * own check. A fixture helper builds the screen and pushes it on the stack; the test then starts
 * the save, advances the driver so that alerts and transitions can run, and looks at the alert,
 * the focus and the top screen. The recorder is the email list's delegate and shows what was
 * handed on. The picker's test state is static, so it is reset on both sides of an email test.
 */
#include <gtest/gtest.h>

#include "detail/input/InputListScreenSupport.h"
#include "detail/input/TRInputEmailAddressesViewController.h"
#include "detail/input/TRInputMultiTextViewController.h"
#include "ui/ContactPicker.h"

using platform::ContactPicker;
using platform::ContactPickerAnswer;
using EmailValues = std::vector<std::string>;

namespace {

class EmailListTest : public TRInputListScreenTest {
protected:
    void SetUp() override {
        TRInputListScreenTest::SetUp();
        ContactPicker::resetForTesting();
    }
    // Takes down in the reverse order of SetUp. Availability is switched off here, so a test that
    // turns it on need not restore it, even when an ASSERT ends it early.
    void TearDown() override {
        ContactPicker::setAvailableForTesting(false);
        ContactPicker::resetForTesting();
        TRInputListScreenTest::TearDown();
    }
    // Each call makes a new recorder, so results of a list opened earlier in the same test are not
    // counted for this one.
    std::shared_ptr<TRInputEmailAddressesViewController> open(const EmailValues& values) {
        recorder = std::make_shared<TRInputListRecorder>();
        auto list = TRInputEmailAddressesViewController::
            controllerWithTitleDescriptionInitValuesKeyboardTypeDelegate(
                "Share to", "", values, platform::KeyboardType::EmailAddress, recorder);
        pushOnStack(list);
        return list;
    }
    // Null until open() has run.
    std::shared_ptr<TRInputListRecorder> recorder;
};

struct EmailSaveCase {
    EmailValues values;
    bool accepted;
    EmailValues result;
    int64_t index;
    std::string message;
};

// The check alone, case by case: one address or nothing per value, the
// first fault named.
TEST_F(EmailListTest, SaveAcceptsOneAddressOrNothingPerValue) {
    // clang-format off
    const std::vector<EmailSaveCase> cases = {
        {{"anna@field.example", ""}, true, {"anna@field.example"}, -1, ""},
        {{"first.last+tag@sub-domain.example.org"}, true, {"first.last+tag@sub-domain.example.org"}, -1, ""},
        {{"a b@c.de"}, false, {}, 0, "a b@c.de is not a valid email"},
        {{"ok@x.de", "bad"}, false, {}, 1, "bad is not a valid email"},
        // Two addresses run together are not one address.
        {{"a@b.cca@d.ee"}, false, {}, 0, "a@b.cca@d.ee is not a valid email"},
        {{"", ""}, true, {}, -1, ""},
    };
    // clang-format on
    auto list = open({});
    // One list serves all the cases, because the check gets its values as an argument and not from
    // the rows.
    for (const auto& c : cases) {
        // The first value labels the case; the guard keeps values[0] from being read on an empty
        // list.
        SCOPED_TRACE(c.values.empty() ? std::string() : c.values[0]);
        std::string message;
        int64_t index = -1;
        EmailValues result;
        bool accepted =
            list->didClickKeyOperationWithValuesValidationMsgValidationIndexResultValues(
                c.values, &message, &index, &result);
        EXPECT_EQ(accepted, c.accepted);
        EXPECT_EQ(index, c.index);
        EXPECT_EQ(message, c.message);
        // After a refusal the result is not compared, so the empty lists in the refused cases
        // claim nothing. An accepted result can be shorter than its input: blanks are dropped, and
        // {"", ""} gives an empty list.
        if (c.accepted)
            EXPECT_EQ(result, c.result);
    }
}

TEST_F(EmailListTest, AnInvalidSecondAddressIsScrolledToAndFocusedAfterTheAlert) {
    EmailValues values;
    for (int i = 0; i < 20; ++i)
        values.push_back("user" + std::to_string(i) + "@example.org");
    // The only bad value, placed at index 15 of 20 so that the row has to be scrolled to.
    values[15] = "user15 at example.org";
    auto list = open(values);
    list->onClickKeyOperation();
    driver->advance(1);
    auto alert = shownAlert();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->alertMessage().value_or(""), "user15 at example.org is not a valid email");
    // The row is fetched while the alert is still up: it must be in view by then, whereas the
    // focus is checked only after the alert is closed.
    auto row = list->cellForValueIndex(15);
    ASSERT_NE(row, nullptr) << "the row was not scrolled into view";
    // The helper can fail fatally, which by itself would end only the helper; the wrapper ends the
    // test as well.
    ASSERT_NO_FATAL_FAILURE(closeAlertWithButton(0));
    EXPECT_TRUE(row->isFirstResponder());
    EXPECT_TRUE(recorder->results.empty());

    // Mended, it saves the addresses only and pops.
    row->textField().replaceRangeWithText(platform::TextRange{0, row->textField().endOfDocument()},
                                          "user15@example.org");
    // An edit made through the field reaches the list's values with no further commit.
    EXPECT_EQ(list->values()[15], "user15@example.org");
    list->onClickKeyOperation();
    driver->advance(1);
    ASSERT_EQ(recorder->results.size(), 1u);
    // Twenty addresses came in and twenty go out: the add row below them contributes no blank
    // entry.
    EXPECT_EQ(recorder->results[0].size(), 20u);
    EXPECT_EQ(topScreen(), stackRoot);
}

// One value gives two rows, row 0 with the address and row 1 to add another; both are checked.
TEST_F(EmailListTest, WithoutAnAddressBookNoRowHasTheButton) {
    auto list = open({"a@b.de"});
    EXPECT_EQ(list->bookmarkButton(), nullptr);
    EXPECT_EQ(list->cellForValueIndex(0)->textField().rightView(), nullptr);
    EXPECT_EQ(list->cellForValueIndex(1)->textField().rightView(), nullptr);
}

// A pick made on the given row of a list that holds one address, so row 0 is the value and row 1
// the add row. The last field is the whole list expected afterwards.
struct EmailPickCase {
    const char* name;
    int64_t row;
    ContactPickerAnswer answer;
    EmailValues after;
};

TEST_F(EmailListTest, APickAppendsFromTheAddRowAndReplacesFromAValueRow) {
    ContactPicker::setAvailableForTesting(true);
    const std::vector<EmailPickCase> cases = {
        {"add row",
         1,
         ContactPickerAnswer::text("emailAddresses", "picked@example.org"),
         {"old@example.org", "picked@example.org"}},
        {"row 0",
         0,
         ContactPickerAnswer::text("emailAddresses", "picked@example.org"),
         {"picked@example.org"}},
        {"cancel", 0, ContactPickerAnswer::cancel(), {"old@example.org"}},
        {"not a text",
         1,
         ContactPickerAnswer::other("emailAddresses", platform::Value(int64_t(7))),
         {"old@example.org"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto list = open({"old@example.org"});
        // The answer has to be queued before the tap below, which brings the picker up and uses
        // it.
        ContactPicker::scriptAnswersForTesting({c.answer});
        auto cell = list->cellForValueIndex(c.row);
        ASSERT_NE(cell, nullptr);
        cell->becomeFirstResponder();
        driver->advance(0.5);
        // The cast gives null both for a missing view and for one that is not a button, and the
        // ASSERT stops on either.
        auto button = std::dynamic_pointer_cast<platform::Button>(cell->textField().rightView());
        ASSERT_NE(button, nullptr);
        // Shown only while its row is edited.
        EXPECT_FALSE(button->isHidden());
        tapView(*button);
        driver->advance(1);
        // The tapped row is remembered whatever the answer was, so this holds for the cancelled
        // and the non-text case too.
        EXPECT_EQ(list->lastClickedBookmarkButtonIndex(), c.row);
        ASSERT_NE(list->contactPicker(), nullptr);
        // The list still holds the picker after the answer, so its set-up can be read here: email
        // addresses only, and only contacts that have at least one.
        EXPECT_EQ(list->contactPicker()->displayedPropertyKeys(),
                  EmailValues{ContactPicker::kEmailAddressesKey});
        EXPECT_EQ(list->contactPicker()->predicateForEnablingContact(),
                  "emailAddresses.@count > 0");
        EXPECT_EQ(list->values(), c.after);
        closeWindow();
    }
    // The count runs on across the loop: four cases, one presentation each, including those that
    // changed nothing.
    EXPECT_EQ(ContactPicker::presentationCountForTesting(), 4);
}

// --- The multi-field form.

class MultiTextFormTest : public TRInputListScreenTest {
protected:
    // Makes one field per check, so the number of checks sets the number of rows: two checks give
    // f0 holding "v0" and f1 holding "v1". The fields are allowed to be empty, which leaves
    // refusing to the checks. A null completion leaves the verdict to them as well.
    std::shared_ptr<TRInputMultiTextViewController>
    openForm(TRInputMultiTextViewController::Completion completion,
             std::vector<TRInputMultiTextData::Completion> checks) {
        auto form = TRInputMultiTextViewController::viewControllerWithTitleSubTitleCompleton(
            "Server", "Address and port of the server", std::move(completion));
        int i = 0;
        for (auto& check : checks) {
            form->addInputTextWithNameInitValuePlaceholderKeyboardTypeShouldNotBeEmptyCompleton(
                "f" + std::to_string(i), "v" + std::to_string(i), "Field",
                platform::KeyboardType::Default, false, std::move(check));
            ++i;
        }
        // The fields are all added before the form goes on the stack, so it comes up complete and
        // can focus its first row.
        pushOnStack(form);
        return form;
    }
};

TEST_F(MultiTextFormTest, AFormWhoseFirstCheckRefusesStaysOpen) {
    std::vector<std::string> seen;
    auto form = openForm(nullptr, {[&](const std::string& text, std::string* message) {
                                       seen.push_back(text);
                                       *message = "First is wrong";
                                       return false;
                                   },
                                   [&](const std::string& text, std::string*) {
                                       seen.push_back(text);
                                       return true;
                                   }});
    // The first field has the keyboard; typing reaches its value.
    ASSERT_TRUE(form->cellAtRow(0)->isFirstResponder());
    driver->typeText("x");
    EXPECT_EQ(form->values(), (std::vector<std::string>{"v0x", "v1"}));
    form->onClickKeyOperation();
    driver->advance(1);
    // The second check ran although the first had already refused, so checks with side effects can
    // count on being called. Both got the current text, "v0x" with the typed letter.
    EXPECT_EQ(seen, (std::vector<std::string>{"v0x", "v1"}));
    EXPECT_EQ(topScreen(), form);
    auto alert = shownAlert();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->alertMessage().value_or(""), "First is wrong");
    // The field gives up the focus while the alert is up and gets it back once that is closed.
    EXPECT_FALSE(form->cellAtRow(0)->isFirstResponder());
    ASSERT_NO_FATAL_FAILURE(closeAlertWithButton(0));
    EXPECT_TRUE(form->cellAtRow(0)->isFirstResponder());
}

struct FormCloseCase {
    const char* name;
    bool hasFormCompletion;
    bool formAnswer;
    std::vector<bool> fieldAnswers;
    bool closes;
};

// The two mixed cases tell the rules apart: {false, true} stays open, so the last answer does not
// win, and a form completion that says yes closes the form even over a field's refusal.
TEST_F(MultiTextFormTest, TheFormCompletionAloneDecidesElseEveryCheckMustAccept) {
    const std::vector<FormCloseCase> cases = {
        {"no fields, no completion", false, false, {}, true},
        {"all checks accept", false, false, {true, true}, true},
        {"last accepts, first refuses", false, false, {false, true}, false},
        {"form says yes over a refusal", true, true, {false}, true},
        {"form says no over acceptance", true, false, {true}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        int formCalls = 0;
        TRInputMultiTextViewController::Completion completion;
        // Without a form completion the function stays empty, which the form takes as having none.
        if (c.hasFormCompletion)
            completion = [&formCalls, answer = c.formAnswer](std::string*) {
                ++formCalls;
                return answer;
            };
        std::vector<TRInputMultiTextData::Completion> checks;
        // The answer is captured by value, since the check runs long after this loop variable is
        // gone.
        for (bool answer : c.fieldAnswers)
            checks.push_back([answer](const std::string&, std::string*) { return answer; });
        auto form = openForm(completion, checks);
        form->onClickKeyOperation();
        driver->advance(1);
        EXPECT_EQ(topScreen() != form, c.closes);
        EXPECT_EQ(formCalls, c.hasFormCompletion ? 1 : 0);
        // No check sets a message, so even a refusal stays silent.
        EXPECT_EQ(shownAlert(), nullptr);
        // Needed for the refused cases above all, whose form is still open at this point.
        closeWindow();
    }
}

} // namespace
