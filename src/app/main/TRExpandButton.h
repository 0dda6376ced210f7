#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "ui/ImageView.h"
#include "ui/Label.h"
#include "ui/View.h"

class TRExpandButton;
class TRExpandButtonGroup;

// Told when a button of an open ring is chosen.
class TRExpandButtonDelegate {
public:
    virtual ~TRExpandButtonDelegate() = default;
    virtual void expandButtonDidFire(TRExpandButton& button) { (void)button; }
};

// Where a button sits in its ring.
enum TRExpandButtonPosition : int32_t {
    TRExpandButtonPositionCenter = 0,
    TRExpandButtonPositionBottom = 1,
    TRExpandButtonPositionLeft = 2,
    TRExpandButtonPositionTop = 3,
    TRExpandButtonPositionRight = 4,
};

// What a ring button does: its icon and title.
enum TRExpandButtonID : int32_t {
    TRExpandButtonIDNone = 0,
    TRExpandButtonIDClose = 1,
    TRExpandButtonIDWaypoint = 2,
    TRExpandButtonIDVoice = 3,
    TRExpandButtonIDCamera = 4,
    TRExpandButtonIDNote = 5,
    TRExpandButtonIDGPSRecord = 9,
    TRExpandButtonIDGPSRecordOff = 10,
    TRExpandButtonIDLocationMore = 13,
};

// One round icon with a short title in the ring an on-map button opens. It
// only draws and places itself: the ring follows the finger, highlights the
// button under it and fires it. Main thread only.
class TRExpandButton : public platform::View {
public:
    // Nil for id 0.
    static std::shared_ptr<TRExpandButton>
    buttonWithIDPositionDelegate(int32_t buttonID, int32_t position,
                                 const std::shared_ptr<TRExpandButtonDelegate>& delegate);
    static std::shared_ptr<TRExpandButton>
    initWithButtonIDPositionDelegate(int32_t buttonID, int32_t position,
                                     const std::shared_ptr<TRExpandButtonDelegate>& delegate);
    TRExpandButton();

    int32_t buttonID() const { return buttonID_; }
    void setButtonID(int32_t buttonID);
    int32_t position() const { return position_; }
    std::shared_ptr<TRExpandButtonDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(const std::shared_ptr<TRExpandButtonDelegate>& d) { delegate_ = d; }
    bool isHighlighted() const { return highlighted_; }
    void setHighlighted(bool highlighted);
    void setHighlightedAnimated(bool highlighted, bool animated);

    const std::shared_ptr<platform::Label>& titleLabel() const { return titleLabel_; }
    const std::shared_ptr<platform::ImageView>& buttonImageView() const { return imageView_; }
    platform::Rect titleFrame() const { return titleFrame_; }
    platform::Rect iconFrame() const { return iconFrame_; }

    void updateIconImage();
    void updateTitleLabel();
    bool hasTitle() const;
    bool hasIcon() const;
    // The ring holding the button, if any.
    TRExpandButtonGroup* group() const;
    // Places the icon on the ring's centre or `distance` away from it.
    void adjustToFitGroupCenterWithDistance(platform::Point center, double distance);
    platform::Point centerForHitTestInView(const platform::View* view) const;
    void fireClick();

    void layoutSubviews() override;
    std::string className() const override { return "TRExpandButton"; }

    static const char* iconNameOfID(int32_t buttonID);
    static const char* titleKeyOfID(int32_t buttonID);

private:
    void applyIconHighlight();

    bool highlighted_ = false;
    int32_t buttonID_ = 0;
    int32_t position_ = 0;
    std::weak_ptr<TRExpandButtonDelegate> delegate_;
    std::shared_ptr<platform::Label> titleLabel_;
    std::shared_ptr<platform::ImageView> imageView_;
    platform::Rect titleFrame_;
    platform::Rect iconFrame_;
};
