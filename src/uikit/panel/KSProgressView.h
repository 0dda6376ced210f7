/*
 * Declares a full-window progress display that stands between a job and its progress panel. Calls
 * for text and progress go down to the panel, while the panel's cancel comes in through the
 * delegate interface this class implements and goes on to its own delegate.
 */
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "ui/View.h"
#include "uikit/busy/KSBusyScreenView.h"
#include "uikit/panel/KSProgressPanel.h"

class KSProgressView;

// Held weakly by the view, so it must be kept alive by someone else.
class KSProgressViewDelegate {
public:
    virtual ~KSProgressViewDelegate() = default;
    // The view stays on screen after a cancel until hide is called.
    virtual void progressViewDidClickCancel(KSProgressView& view) = 0;
};

// A library progress panel on a dimmed screen over the key window, made once
// per job, shown, updated and hidden. Main thread only.
class KSProgressView : public platform::View, public KSProgressPanelDelegate {
public:
    KSProgressView(const std::optional<std::string>& title,
                   const std::optional<std::string>& progressFormat, bool cancelable);
    ~KSProgressView() override;

    // Not retained.
    std::shared_ptr<KSProgressViewDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(const std::shared_ptr<KSProgressViewDelegate>& d) { delegate_ = d; }
    const std::shared_ptr<KSBusyScreenView>& busyScreenView() const { return busyScreenView_; }
    const std::shared_ptr<KSProgressPanel>& progressPanel() const { return progressPanel_; }

    void setTitleProgressFormatCancelable(const std::optional<std::string>& title,
                                          const std::optional<std::string>& progressFormat,
                                          bool cancelable);
    void updateProgress(double progress);
    // The view must already be held by a shared pointer, since show passes one to the window and
    // to the panel's delegate.
    void show();
    void hide();

    void progressPanelDidClickCancel(KSProgressPanel& panel) override;
    std::string className() const override { return "KSProgressView"; }

private:
    // Weak, so a screen that owns this view can be its delegate without a cycle.
    std::weak_ptr<KSProgressViewDelegate> delegate_;
    std::shared_ptr<KSBusyScreenView> busyScreenView_;
    std::shared_ptr<KSProgressPanel> progressPanel_;
};
