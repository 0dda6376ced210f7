/*
 * Declares a progress box and the delegate that hears of its cancel button. The owner makes the
 * panel with its texts and cancelable flag, sets a delegate, then feeds it fractions through
 * updateProgress; the flag and texts can be changed later in one call. The accessors hand out the
 * panel's own subviews, so changes made through them show on the panel itself.
 */
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "ui/ActivityIndicatorView.h"
#include "ui/Button.h"
#include "ui/ImageView.h"
#include "ui/Label.h"
#include "ui/View.h"

class KSProgressPanel;

// The receiver must be held by a shared pointer elsewhere, since the panel keeps a weak one.
class KSProgressPanelDelegate {
public:
    virtual ~KSProgressPanelDelegate() = default;
    // The panel changes nothing of itself on a cancel, so stopping the job and taking the panel
    // away are up to the receiver.
    virtual void progressPanelDidClickCancel(KSProgressPanel& panel) = 0;
};

// The library's fixed-size progress box (320 x 128, or 159 with a cancel
// button): title, spinner, percentage, bar. Its cancel button only tells
// the delegate. Main thread only.
class KSProgressPanel : public platform::View {
public:
    // A missing title reads as empty text, and a missing format as a whole-number percentage.
    KSProgressPanel(const std::optional<std::string>& title,
                    const std::optional<std::string>& progressFormat, bool cancelable);
    ~KSProgressPanel() override;

    // A custom button of the title (and the image and its "_hl" form).
    static std::shared_ptr<platform::Button>
    defaultButtonWithTitleIcon(const std::string& title, const std::optional<std::string>& icon);

    const std::shared_ptr<platform::ImageView>& backgroundView() const { return backgroundView_; }
    const std::shared_ptr<platform::Label>& titleLabel() const { return titleLabel_; }
    const std::shared_ptr<platform::ActivityIndicatorView>& activityIndicator() const {
        return activityIndicator_;
    }
    const std::shared_ptr<platform::Label>& progressLabel() const { return progressLabel_; }
    const std::shared_ptr<platform::View>& progressBar() const { return progressBar_; }
    const std::shared_ptr<platform::View>& progressCompleted() const { return progressCompleted_; }
    // Null while the panel is not cancelable.
    const std::shared_ptr<platform::Button>& cancelButton() const { return cancelButton_; }
    bool cancelable() const { return cancelable_; }
    double progress() const { return progress_; }
    const std::string& progressFormat() const { return progressFormat_; }
    // Stores the format without redrawing the label: the text follows at the next updateProgress
    // with a changed value, or at setTitleProgressFormatCancelable.
    void setProgressFormat(const std::string& format) { progressFormat_ = format; }

    // Not retained.
    std::shared_ptr<KSProgressPanelDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(const std::shared_ptr<KSProgressPanelDelegate>& d) { delegate_ = d; }

    // Keeps the panel's height.
    void setTitleProgressFormatCancelable(const std::optional<std::string>& title,
                                          const std::optional<std::string>& progressFormat,
                                          bool cancelable);
    // Clamps to 0..1; NaN is ignored.
    void updateProgress(double progress);
    void handleDidClickCancel(platform::Button& button);

    std::string className() const override { return "KSProgressPanel"; }

private:
    void makeCancelButton();
    void showProgressText();

    std::shared_ptr<platform::ImageView> backgroundView_;
    std::shared_ptr<platform::Label> titleLabel_;
    std::shared_ptr<platform::ActivityIndicatorView> activityIndicator_;
    std::shared_ptr<platform::Label> progressLabel_;
    std::shared_ptr<platform::View> progressBar_;
    std::shared_ptr<platform::View> progressCompleted_;
    std::shared_ptr<platform::Button> cancelButton_;
    // Compared with the requested flag to decide whether the button has to be made or dropped.
    bool cancelable_ = false;
    // Kept within 0 to 1 by updateProgress.
    double progress_ = 0;
    std::string progressFormat_;
    // Weak because the delegate may own the panel, as KSProgressView does; a shared pointer would
    // then keep both alive.
    std::weak_ptr<KSProgressPanelDelegate> delegate_;
};
