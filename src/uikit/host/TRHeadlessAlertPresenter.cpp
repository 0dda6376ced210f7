/*
 * Answers alerts from a preset string instead of a person. Each alert is matched against the
 * answer and stored under the mutex, then logged, and its completion is queued with the index
 * chosen at that moment, so a later setAnswer does not alter it.
 */
#include "uikit/host/TRHeadlessAlertPresenter.h"

#include <algorithm>
#include <utility>

#include "foundation/log/KSFileLog.h"
#include "platform/Dispatch.h"

void TRHeadlessAlertPresenter::showAlertWithTitleMessageButtonsCompletion(
    const std::optional<std::string>& title, const std::string& message,
    const std::vector<std::string>& buttons, Completion completion) {
    Alert alert{title, message, buttons, 0};
    {
        std::lock_guard lock(mutex_);
        // The first of several equal titles wins; with no match, or no buttons, the index stays 0.
        auto found = std::find(buttons.begin(), buttons.end(), answer_);
        if (found != buttons.end())
            alert.answeredIndex = int64_t(found - buttons.begin());
        alerts_.push_back(alert);
    }
    KSLog("Alert: %@ / %@ -> %lld", title.value_or(""), message, (long long)alert.answeredIndex);
    if (!completion)
        return;
    // As a person would: the answer comes after the alert is up.
    platform::DispatchQueue::main()->async(
        [completion = std::move(completion), index = alert.answeredIndex] { completion(index); });
}

void TRHeadlessAlertPresenter::setAnswer(std::string answer) {
    std::lock_guard lock(mutex_);
    answer_ = std::move(answer);
}

std::vector<TRHeadlessAlertPresenter::Alert> TRHeadlessAlertPresenter::alerts() const {
    std::lock_guard lock(mutex_);
    return alerts_;
}
