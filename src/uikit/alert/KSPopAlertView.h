#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ui/Button.h"
#include "ui/Label.h"
#include "ui/ScrollView.h"
#include "ui/View.h"
#include "uikit/alert/KSPopAlertAction.h"

enum KSPopAlertStyle : int32_t {
    KSPopAlertStyleAlert = 0,
    KSPopAlertStyleActionSheet = 1,
};

class KSPopAlertView;

class KSPopAlertViewDelegate {
public:
    virtual ~KSPopAlertViewDelegate() = default;
    // The index of the button that closed the view, -1 for none.
    virtual void alertViewDidDismissedWithButtonIndex(KSPopAlertView& view,
                                                      int64_t buttonIndex) = 0;
    virtual std::shared_ptr<platform::View> targetViewForAlertView(KSPopAlertView& view) = 0;
};

// The alert's view, laid over a whole window: a dimmed backdrop holding a
// rounded card with the title, the message and one button per action in a
// scroll view. On a phone the card sits at the bottom and grows upwards; on a
// tablet it is centred below the top band, or beside the target view.
class KSPopAlertView : public platform::View {
public:
    KSPopAlertView(const std::optional<std::string>& title,
                   const std::optional<std::string>& message, const KSPopAlertActions& actions,
                   int32_t style, const std::shared_ptr<KSPopAlertViewDelegate>& delegate);

    // Not retained.
    std::shared_ptr<KSPopAlertViewDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(const std::shared_ptr<KSPopAlertViewDelegate>& delegate) {
        delegate_ = delegate;
    }
    const std::shared_ptr<platform::View>& backgroundView() const { return backgroundView_; }
    const std::shared_ptr<platform::View>& panelView() const { return panelView_; }
    const std::shared_ptr<platform::View>& panelEffectView() const { return panelEffectView_; }
    const std::shared_ptr<platform::ScrollView>& contentView() const { return contentView_; }
    const std::shared_ptr<platform::Label>& titleLabel() const { return titleLabel_; }
    const std::shared_ptr<platform::Label>& messageLabel() const { return messageLabel_; }
    // The card grows or shrinks to the new message where it stands.
    void setMessage(const std::optional<std::string>& message);
    const std::vector<std::shared_ptr<platform::Button>>& buttons() const { return buttons_; }
    const std::vector<std::shared_ptr<platform::View>>& buttonSeperatorLines() const {
        return lines_;
    }
    bool autoDismissWhenTapBG() const { return autoDismissWhenTapBG_; }
    void setAutoDismissWhenTapBG(bool v) { autoDismissWhenTapBG_ = v; }
    int64_t cancelButtonIndex() const { return cancelButtonIndex_; }
    void setCancelButtonIndex(int64_t index) { cancelButtonIndex_ = index; }
    int64_t dismissButtonIndex() const { return dismissButtonIndex_; }
    void setDismissButtonIndex(int64_t index) { dismissButtonIndex_ = index; }
    int32_t style() const { return style_; }

    // Answers whether the view was put up (logs and refuses a nil host).
    bool showInViewAnimated(platform::View* host, bool animated);
    void dismissAnimated(bool animated);
    void didClickButton(platform::Button& button);
    // The delegate's target view, only while it is in a window.
    std::shared_ptr<platform::View> targetView();

    void customLayoutSubviews();
    void layoutSubviews() override;
    void touchesEnded(const platform::TouchList& touches, const platform::Event& event) override;
    // Esc: as the cancel button would (a sheet without one closes as a
    // tap on the backdrop does); an alert that offers no cancel stays.
    bool accessibilityPerformEscape() override;
    std::string className() const override { return "KSPopAlertView"; }

private:
    void makeButtons(const KSPopAlertActions& actions);

    std::weak_ptr<KSPopAlertViewDelegate> delegate_;
    std::shared_ptr<platform::View> backgroundView_;
    std::shared_ptr<platform::View> panelView_;
    std::shared_ptr<platform::View> panelEffectView_;
    std::shared_ptr<platform::ScrollView> contentView_;
    std::shared_ptr<platform::Label> titleLabel_;
    std::shared_ptr<platform::Label> messageLabel_;
    std::vector<std::shared_ptr<platform::Button>> buttons_;
    std::vector<std::shared_ptr<platform::View>> lines_;
    bool autoDismissWhenTapBG_ = true;
    int64_t cancelButtonIndex_ = -1;
    int64_t dismissButtonIndex_ = -1;
    int32_t style_ = KSPopAlertStyleAlert;
};
