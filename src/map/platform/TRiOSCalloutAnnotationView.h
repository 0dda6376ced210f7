#pragma once

#include <memory>

#include "map/platform/TRMapCalloutAnnotation.h"
#include "map/platform/TRiOSAnnotationView.h"
#include "ui/ImageView.h"
#include "ui/Label.h"

// What a callout view asks besides an annotation view's questions: the
// part of the container view callouts may cover.
class TRiOSCalloutAnnotationViewDelegate : public TRiOSAnnotationViewDelegate {
public:
    virtual platform::Rect calloutportInContanerView() { return viewportInContanerView(); }
};

// The callout on the map: a dark speech bubble with the message beside the
// items it points at, or, without a message, a turning focus circle.
class TRiOSCalloutAnnotationView : public TRiOSAnnotationView {
public:
    static constexpr platform::EdgeInsets bounds2border{10, 10, 12, 10};
    static constexpr platform::EdgeInsets border2content{4, 8, 4, 8};
    static constexpr double maxContentSide = 280;
    static constexpr size_t maxTargetViews = 31;

    // Nil unless the annotation is a callout annotation.
    static std::shared_ptr<TRiOSCalloutAnnotationView>
    make(std::shared_ptr<TRMapAnnotation> annotation, std::string reuseIdentifier);
    TRiOSCalloutAnnotationView(std::shared_ptr<TRMapCalloutAnnotation> annotation,
                               std::string reuseIdentifier);

    void setAnnotation(std::shared_ptr<TRMapAnnotation> annotation) override;
    std::shared_ptr<TRMapCalloutAnnotation> calloutAnnotation() const;
    // The union of the item views' frames in the view (at most 31 of them),
    // held near the callout.
    platform::Rect targetRectInView(const platform::View* view) const;
    bool adjustToFit();
    platform::Size contentSize() const;
    // Where the callout may open, in the container's coordinates, and the
    // container itself (the map's, else the superview).
    platform::Rect calloutPort() const;
    platform::View* calloutContainer() const;
    void updateSizeAnimated(bool animated) { (void)animated, adjustToFit(); }
    void popoutAnimated(bool animated);
    void reloadForItemAnimated(const std::shared_ptr<TRMapItem>& item, bool animated) {
        (void)item;
        reloadForAllItemsAnimated(animated);
    }
    void reloadForAllItemsAnimated(bool animated);
    void playBubbleAnimation();
    void startPlayFocusAnimation();
    void stopPlayFocusAnimation();
    void invalidate() { readyForDraw_ = false; }
    bool isReadyForDraw() const { return readyForDraw_; }
    // Whether its label holds a message.
    bool hasText() const override;
    int64_t popDirection() const { return popDirection_; }
    void drawRect(const platform::Rect& rect) override;
    bool drawsStraightIntoFrame() const override { return false; }

    const std::shared_ptr<platform::Label>& contentLabel() const { return label_; }
    const std::shared_ptr<platform::ImageView>& circleImageView() const { return circle_; }
    TRiOSCalloutAnnotationViewDelegate* calloutDelegate() const { return calloutDelegate_; }
    // Not retained; also the view's annotation-view delegate.
    void setCalloutDelegate(TRiOSCalloutAnnotationViewDelegate* delegate) {
        calloutDelegate_ = delegate;
        setDelegate(delegate);
    }

private:
    int64_t popDirection_ = 0;
    bool readyForDraw_ = false;
    std::shared_ptr<platform::Label> label_;
    std::shared_ptr<platform::ImageView> circle_;
    TRiOSCalloutAnnotationViewDelegate* calloutDelegate_ = nullptr;
};
