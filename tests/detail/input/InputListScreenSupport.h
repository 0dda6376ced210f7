#pragma once

#include <memory>
#include <string>
#include <vector>

#include "detail/input/TRInputTextsViewController.h"
#include "support/StackScreenTest.h"

// The stack fixture with taps on views and on the shown alert's buttons.
class TRInputListScreenTest : public TRStackScreenTest {
protected:
    void tapView(const platform::View& view) { driver->tap(middle(inWindow(view))); }
    // Taps the shown alert's button and lets it close.
    void closeAlertWithButton(size_t index) {
        auto alert = shownAlert();
        ASSERT_NE(alert, nullptr);
        auto view = alert->alertView();
        ASSERT_NE(view, nullptr);
        ASSERT_LT(index, view->buttons().size());
        tapView(*view->buttons()[index]);
        driver->advance(1);
    }
};

// Keeps what the list screen hands on.
class TRInputListRecorder : public TRInputTextsViewControllerDelegate {
public:
    void inputTextsViewControllerDidClickKeyOperationWithValues(
        TRInputTextsViewController&, const std::vector<std::string>& values) override {
        results.push_back(values);
    }
    std::vector<std::vector<std::string>> results;
};
