#pragma once

#include <functional>
#include <memory>

#include "foundation/image/KSImage.h"
#include "ui/Button.h"

// A button whose background image stretches by cap insets and that can
// size itself to its title.
class KSResizableButton : public platform::Button {
public:
    using Button::Button;

    const platform::EdgeInsets& backgroundCapInsets() const { return capInsets_; }
    bool popWhenTouch() const { return popWhenTouch_; }
    void setPopWhenTouch(bool v) { popWhenTouch_ = v; }

    void setResizeableBackgroundImageWithCapInsets(const std::shared_ptr<KSImage>& image,
                                                   const platform::EdgeInsets& insets);
    // Stretched in the middle; insets of an image too small for a middle
    // are 0.
    void setResizeableBackgroundImage(const std::shared_ptr<KSImage>& image);
    void setResizeableBackgroundImageWithCapInsetTopLeft(const std::shared_ptr<KSImage>& image,
                                                         double top, double left);
    // The title's width plus the side insets and 16; the edge that keeps
    // its place follows the flexible margin (the centre without one).
    void adjustFrameToFitTitle();

    std::string className() const override { return "KSResizableButton"; }

private:
    platform::EdgeInsets capInsets_;
    bool popWhenTouch_ = false;
};

// A button that runs its block on touch-up inside once it is in a view.
class TRBasicButton : public platform::Button {
public:
    using Button::Button;
    ~TRBasicButton() override;

    const std::function<void()>& didClickBlock() const { return didClickBlock_; }
    void setDidClickBlock(std::function<void()> block) { didClickBlock_ = std::move(block); }
    void didClick();

    void didMoveToSuperview() override;
    std::string className() const override { return "TRBasicButton"; }

private:
    std::function<void()> didClickBlock_;
};
