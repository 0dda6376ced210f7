#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "foundation/files/KSFileUtilities.h"
#include "ui/ActivityIndicatorView.h"
#include "ui/Button.h"
#include "ui/ImageView.h"
#include "ui/Label.h"
#include "ui/View.h"

class TRProgressPanel;

class TRProgressPanelDelegate {
public:
    virtual ~TRProgressPanelDelegate() = default;
    virtual void progressPanelDidClickCancel(TRProgressPanel& panel) = 0;
};

// The progress box in the middle of the busy screen while a long job runs:
// a title, a spinner, an optional percentage with a bar and an optional
// cancel button whose flag the job polls. It sizes itself to its content.
// Main thread only, except updateProgress and the cancel flag, which the
// job's thread may use.
class TRProgressPanel : public platform::View {
public:
    // A format (one double placeholder for the percentage, such as "%.0f%%")
    // adds the percentage and the bar; without one the spinner runs at once.
    TRProgressPanel(const std::string& title, const std::optional<std::string>& progressFormat,
                    bool cancelable);
    ~TRProgressPanel() override;

    const std::shared_ptr<platform::ImageView>& backgroundView() const { return backgroundView_; }
    const std::shared_ptr<platform::Label>& titleLabel() const { return titleLabel_; }
    const std::shared_ptr<platform::ActivityIndicatorView>& activityIndicator() const {
        return activityIndicator_;
    }
    // Null without a percentage.
    const std::shared_ptr<platform::Label>& progressLabel() const { return progressLabel_; }
    const std::shared_ptr<platform::View>& progressBar() const { return progressBar_; }
    const std::shared_ptr<platform::View>& progressCompleted() const { return progressCompleted_; }
    // Null when not cancelable.
    const std::shared_ptr<platform::Button>& cancelButton() const { return cancelButton_; }

    bool cancelable() const { return cancelButton_ != nullptr; }
    double progress() const { return progress_.load(); }
    const std::optional<std::string>& progressFormat() const { return progressFormat_; }
    void setProgressFormat(const std::optional<std::string>& format) { progressFormat_ = format; }

    // Not retained.
    std::shared_ptr<TRProgressPanelDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(const std::shared_ptr<TRProgressPanelDelegate>& d) { delegate_ = d; }
    std::function<void()> didClickCancelBlock() const { return didClickCancelBlock_; }
    void setDidClickCancelBlock(std::function<void()> block) {
        didClickCancelBlock_ = std::move(block);
    }

    bool didClickCancel() const { return didClickCancel_.load(); }
    // The job's quit flag; lives as long as the panel.
    KSQuitFlag* pointerOfDidClickCancel() { return &didClickCancel_; }

    // Any thread: clamps to 0..1 and ignores NaN; the views change on the
    // main queue, only when the whole percentage changes or 0 or 1 is
    // reached.
    void updateProgress(double progress);
    void handleDidClickCancel(platform::Button& button);

    // The size for an offered size; with `layout` the frames are set too.
    platform::Size calculateSizeThatFitsLayout(platform::Size size, bool layout);
    platform::Size sizeThatFits(platform::Size size) const override;
    void layoutSubviews() override;
    void willMoveToSuperview(platform::View* superview) override;
    std::string className() const override { return "TRProgressPanel"; }

private:
    void applyProgressToViews(double progress);

    std::shared_ptr<platform::ImageView> backgroundView_;
    std::shared_ptr<platform::Label> titleLabel_;
    std::shared_ptr<platform::ActivityIndicatorView> activityIndicator_;
    std::shared_ptr<platform::Label> progressLabel_;
    std::shared_ptr<platform::View> progressBar_;
    std::shared_ptr<platform::View> progressCompleted_;
    std::shared_ptr<platform::Button> cancelButton_;
    std::atomic<double> progress_{0};
    std::optional<std::string> progressFormat_;
    std::weak_ptr<TRProgressPanelDelegate> delegate_;
    std::function<void()> didClickCancelBlock_;
    KSQuitFlag didClickCancel_{false};
};
