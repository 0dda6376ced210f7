#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "app/overlay/TROnMapOverlayViewController.h"
#include "ui/ImageView.h"

// The overlay as a floating tablet panel with a drop shadow: rows, a line,
// tools and the close button in one panel, sized to its content inside the
// map's free area and placed beside the target or at a side of the
// viewport. Width and place come from two settings; an item's note may
// override both with meta tags at its start. Main thread only.
class TROnMapOverlayPanelViewController : public TROnMapOverlayViewController {
public:
    // Where the panel goes: beside the target, or a corner or edge of the
    // viewport.
    enum PopPosition : int32_t {
        PopAround = 0,
        PopTopLeft = 1,
        PopTop = 2,
        PopTopRight = 3,
        PopLeft = 4,
        PopRight = 5,
        PopBottomLeft = 6,
        PopBottom = 7,
        PopBottomRight = 8,
    };
    // Content width when the note asks for none.
    static constexpr double kFixedContentWidth = 304;

    using TROnMapOverlayViewController::TROnMapOverlayViewController;
    ~TROnMapOverlayPanelViewController() override;

    static std::shared_ptr<TROnMapOverlayPanelViewController>
    panelControllerForForItemDelegate(const std::shared_ptr<TRItem>& item,
                                      const std::shared_ptr<Delegate>& delegate);
    static std::shared_ptr<TROnMapOverlayPanelViewController>
    panelControllerForContentTypeDelegate(int64_t contentType,
                                          const std::shared_ptr<Delegate>& delegate);

    // Fractions of the screen's long side the width may take.
    static double minInfoPanelWidthPercentage();
    static double maxInfoPanelWidthPercentage();
    static int32_t defaultPanelPopPosition();
    static double defaultPanelWidthPercentage();
    bool enableCalculatePanelWidth() const;

    void initializeData() override;
    void deallocSubViews() override;
    void addViewsToPresenteeView(const std::shared_ptr<platform::View>& view) override;
    void removeViewsFromPresenteeView() override;
    void resetDataForHTMLNoteChanged() override;
    bool willStartParseMetaTagInHTMLNote() override;
    bool parseMetaTagInHTMLNoteForNameValue(const std::string& name,
                                            const std::string& value) override;
    void resizeToFitViewportTargetRect(const platform::Rect& viewport,
                                       const platform::Rect& targetRect) override;
    void playPresentAnimationWithCompletion(std::function<void()> completion) override;
    void playDismissAnimationWithCompletion(std::function<void()> completion) override;

    int32_t panelPopPosition() const { return panelPopPosition_; }
    void setPanelPopPosition(int32_t position) { panelPopPosition_ = position; }
    double preferWidthPercent() const { return preferWidthPercent_; }
    void setPreferWidthPercent(double fraction) { preferWidthPercent_ = fraction; }
    const std::shared_ptr<platform::View>& panelGroup() const { return panelGroup_; }
    const std::shared_ptr<platform::View>& seperatorLine() const { return seperatorLine_; }
    const std::shared_ptr<platform::ImageView>& panelGroupBG() const { return panelGroupBG_; }
    const platform::EdgeInsets& panelGroupBGShadowPadding() const { return shadowPadding_; }

private:
    // The frame of a panel of the size inside the viewport at the position.
    platform::Rect panelFrameAtPosition(const platform::Rect& viewport,
                                        const platform::Rect& targetRect, platform::Size size,
                                        platform::Size clamped) const;
    void playSlideInWithCompletion(std::function<void()> completion);
    void playPopAroundWithCompletion(std::function<void()> completion);

    int32_t panelPopPosition_ = PopAround;
    std::shared_ptr<platform::View> panelGroup_;
    // Moves on when a dismissal begins: the presentation's steps still to
    // come are then left out.
    std::shared_ptr<uint64_t> animationRun_ = std::make_shared<uint64_t>(0);
    std::shared_ptr<platform::View> seperatorLine_;
    std::shared_ptr<platform::ImageView> panelGroupBG_;
    double preferWidthPercent_ = 0;
    platform::EdgeInsets shadowPadding_;
};
