#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "uikit/host/TRAlertPresenter.h"

// Alerts without a screen, for tests, tools and console jobs: each alert is
// logged through KSLog and recorded, and answered on the main queue with
// the button whose title equals the preset answer ("No" unless set), or the
// first button when none has that title.
class TRHeadlessAlertPresenter : public TRAlertPresenter {
public:
    struct Alert {
        std::optional<std::string> title;
        std::string message;
        std::vector<std::string> buttons;
        int64_t answeredIndex = 0;
    };

    explicit TRHeadlessAlertPresenter(std::string answer = "No") : answer_(std::move(answer)) {}

    void showAlertWithTitleMessageButtonsCompletion(const std::optional<std::string>& title,
                                                    const std::string& message,
                                                    const std::vector<std::string>& buttons,
                                                    Completion completion) override;

    void setAnswer(std::string answer);
    std::vector<Alert> alerts() const;

private:
    mutable std::mutex mutex_;
    std::string answer_;
    std::vector<Alert> alerts_;
};
