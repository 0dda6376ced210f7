#pragma once

#include <memory>

#include "markup/handdraw/MUHandDrawView.h"
#include "ui/Button.h"
#include "ui/Label.h"
#include "ui/View.h"

// The hand-drawing overlay on screen: the drawing model of MUHandDrawView
// bound to a view that takes one finger at a time, shows the hint (faded
// out by the first stroke), the ink and the done and cancel buttons.
class MUHandDrawOverlayView : public platform::View {
public:
    // The delegate is not owned.
    MUHandDrawOverlayView(const platform::Rect& frame, std::shared_ptr<MUAnnotationStyle> style,
                          MUHandDrawViewDelegate* delegate);

    MUHandDrawView& drawing() { return drawing_; }
    const MUHandDrawView& drawing() const { return drawing_; }
    const std::shared_ptr<platform::Label>& tips() const { return tips_; }
    const std::shared_ptr<platform::Button>& doneButton() const { return doneButton_; }
    const std::shared_ptr<platform::Button>& cancelButton() const { return cancelButton_; }

    void layoutSubviews() override;
    void drawRect(const platform::Rect& rect) override;
    void touchesBegan(const platform::TouchList& touches, const platform::Event& event) override;
    void touchesMoved(const platform::TouchList& touches, const platform::Event& event) override;
    void touchesEnded(const platform::TouchList& touches, const platform::Event& event) override;
    void touchesCancelled(const platform::TouchList& touches,
                          const platform::Event& event) override;
    std::string className() const override { return "MUHandDrawOverlayView"; }

private:
    KSGPoint touchPoint(const platform::TouchList& touches) const;
    void syncParts();

    MUHandDrawView drawing_;
    std::shared_ptr<platform::Label> tips_;
    std::shared_ptr<platform::Button> doneButton_;
    std::shared_ptr<platform::Button> cancelButton_;
    bool tipsFading_ = false;
};
