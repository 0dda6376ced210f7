#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// Shows alerts for a job that has no screen of its own to talk through.
// Screens implement it; so does the headless presenter of tests and tools.
class TRAlertPresenter {
public:
    // The index of the button pressed, in the order given.
    using Completion = std::function<void(int64_t buttonIndex)>;

    virtual ~TRAlertPresenter() = default;

    // Shows an alert (no title when nil) with the buttons in order; an empty
    // list shows the common OK button alone (index 0). Called on the main
    // thread; the completion (may be empty) runs there when the alert
    // closes, never before this call returns.
    virtual void showAlertWithTitleMessageButtonsCompletion(const std::optional<std::string>& title,
                                                            const std::string& message,
                                                            const std::vector<std::string>& buttons,
                                                            Completion completion) = 0;

    void showAlertWithTitleMessage(const std::optional<std::string>& title,
                                   const std::string& message) {
        showAlertWithTitleMessageButtonsCompletion(title, message, {}, {});
    }
};
