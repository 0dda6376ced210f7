#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "app/main/TRExpandButtonGroup.h"
#include "ui/ActivityIndicatorView.h"
#include "ui/Control.h"
#include "ui/ImageView.h"
#include "ui/Label.h"

class TROnMapButton;

// What an on-map button reports: taps, long presses and the choice in the
// ring it may open. Not retained by the button.
class TROnMapButtonDelegate {
public:
    virtual ~TROnMapButtonDelegate() = default;
    virtual void onmapButtonDidClick(const std::shared_ptr<TROnMapButton>& button) = 0;
    virtual void onmapButtonDidLongPress(const std::shared_ptr<TROnMapButton>& button) = 0;
    virtual bool onmapButtonSupportExpanding(const std::shared_ptr<TROnMapButton>& button) = 0;
    // The expand-button ID for a position around the button; 0 for none.
    virtual int32_t
    onmapButtonExpandedButtonIDForPosition(const std::shared_ptr<TROnMapButton>& button,
                                           int32_t position) = 0;
    virtual void onmapButtonDidClickExpandedButton(const std::shared_ptr<TROnMapButton>& button,
                                                   int32_t buttonID) {
        (void)button;
        (void)buttonID;
    }
};

// Which on-map button: its icon, background and menu indicator.
enum TROnMapButtonID : int32_t {
    TROnMapButtonIDNone = 0,
    TROnMapButtonIDLocation = 1,
    TROnMapButtonIDUserData = 2,
    TROnMapButtonIDMore = 3,
    TROnMapButtonIDShowButton = 4,
    TROnMapButtonIDLayer = 5,
    TROnMapButtonIDZoomIn = 6,
    TROnMapButtonIDZoomOut = 7,
    TROnMapButtonIDAddWaypoint = 8,
    TROnMapButtonIDEditTool = 9,
    TROnMapButtonIDMeasureTool = 10,
};

// A round button floating over the map, laid out by the screen that holds
// it: a stretchable background, an icon by its ID (and, for the location
// button, its mode), a status icon, a corner indicator for buttons that open
// a menu and a busy spinner. It fades in and out, may hide itself after an
// interval and, when its delegate allows, opens a ring of further buttons
// on touch-down. Made hidden and transparent. Main thread only.
class TROnMapButton : public platform::Control, public TRExpandButtonDelegate {
public:
    static constexpr double kTitleHeight = 19;
    static constexpr double kExpandRadius = 105;
    static constexpr double kFadeDuration = 0.2;

    static std::shared_ptr<TROnMapButton>
    buttonWithIDDelegate(int32_t buttonID, const std::shared_ptr<TROnMapButtonDelegate>& delegate);
    static std::shared_ptr<TROnMapButton>
    buttonWithIDModeDelegate(int32_t buttonID, int64_t mode,
                             const std::shared_ptr<TROnMapButtonDelegate>& delegate);
    TROnMapButton();
    ~TROnMapButton() override;

    int32_t buttonID() const { return buttonID_; }
    int64_t mode() const { return mode_; }
    void setModeAnimated(int64_t mode, bool animated);
    void setButtonIDModeAnimated(int32_t buttonID, int64_t mode, bool animated);
    int32_t status() const { return status_; }
    void setStatus(int32_t status);
    bool showBusyIndicator() const { return showBusy_; }
    void setShowBusyIndicator(bool show);
    bool showTitle() const { return showTitle_; }
    void setShowTitle(bool show);
    double autoHideInterval() const { return autoHideInterval_; }
    void setAutoHideInterval(double interval);
    // The open ring, nil when none.
    const std::shared_ptr<TRExpandButtonGroup>& expandButtonGroup() const { return group_; }
    std::shared_ptr<TROnMapButtonDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(const std::shared_ptr<TROnMapButtonDelegate>& d) { delegate_ = d; }
    // 0 none, 1 normal, 2 auto-dismiss, 3 location active, 4 tool menu.
    int32_t backgroundStyle() const { return backgroundStyle_; }
    // 0 none, 1 white, 2 black.
    int32_t menuIndicatorStyle() const { return menuIndicatorStyle_; }
    platform::EdgeInsets backgroundShadowPadding() const { return shadowPadding_; }

    const std::shared_ptr<platform::ImageView>& buttonImageView() const { return iconView_; }
    const std::shared_ptr<platform::ImageView>& backgroundImageView() const { return bgView_; }
    const std::shared_ptr<platform::Label>& titleLabel() const { return titleLabel_; }
    const std::shared_ptr<platform::ImageView>& statusIcon() const { return statusView_; }
    const std::shared_ptr<platform::ImageView>& popIndicatorView() const { return popView_; }
    const std::shared_ptr<platform::ActivityIndicatorView>& busyIndicator() const { return busy_; }

    void addLongPressGestureRecognizer();
    void showAnimated(bool animated);
    void hideAnimated(bool animated);
    bool isVisible() const;
    // Pending automatic hide (for tests and the tree's readers).
    bool hasScheduledAutoHide() const { return autoHideTask_ != 0; }

    // Same non-zero ID; a button with ID 0 equals only itself.
    bool isEqual(const TROnMapButton& other) const;
    uint64_t hash() const;
    std::string debugDescription() const;

    // Names of the images by ID and mode ("" for none).
    static std::string iconNameForIDMode(int32_t buttonID, int64_t mode);
    static int32_t backgroundStyleForIDMode(int32_t buttonID, int64_t mode);

    void expandButtonDidFire(TRExpandButton& button) override;
    void setHighlighted(bool highlighted) override;
    void layoutSubviews() override;
    platform::View* hitTest(platform::Point point, const platform::Event* event) override;
    void touchesBegan(const platform::TouchList& touches, const platform::Event& event) override;
    void touchesMoved(const platform::TouchList& touches, const platform::Event& event) override;
    void touchesEnded(const platform::TouchList& touches, const platform::Event& event) override;
    void touchesCancelled(const platform::TouchList& touches,
                          const platform::Event& event) override;
    std::string className() const override { return "TROnMapButton"; }
    std::string debugText() const override;

private:
    std::shared_ptr<TROnMapButton> sharedButton();
    void refreshAfterLocationChange(bool updateBackground);
    void updateBackground();
    void updateIcon();
    void updateMenuIndicator();
    void applyHighlight(bool highlighted);
    void cancelAutoHide();
    void scheduleAutoHide();
    void openExpandGroupIfAllowed();

    int32_t buttonID_ = 0;
    int64_t mode_ = 0;
    int32_t status_ = 0;
    bool showBusy_ = false;
    bool showTitle_ = false;
    double autoHideInterval_ = 0;
    uint64_t autoHideTask_ = 0;
    std::weak_ptr<TROnMapButtonDelegate> delegate_;
    int32_t backgroundStyle_ = 0;
    int32_t menuIndicatorStyle_ = 0;
    platform::EdgeInsets shadowPadding_{4, 8, 8, 8};
    std::shared_ptr<TRExpandButtonGroup> group_;
    std::shared_ptr<platform::ImageView> iconView_;
    std::shared_ptr<platform::ImageView> bgView_;
    std::shared_ptr<platform::Label> titleLabel_;
    std::shared_ptr<platform::ImageView> statusView_;
    std::shared_ptr<platform::ImageView> popView_;
    std::shared_ptr<platform::ActivityIndicatorView> busy_;
};
