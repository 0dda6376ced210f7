#pragma once

#include <memory>

#include "map/platform/MapView.h"

namespace platform {
class ImageView;
}

// The map view the platform-map manager makes inside the map container: our
// map component with the hooks the manager relies on. It finds the
// component's logo and attribution among its subviews, keeps them inside
// the visible area when the map reaches past the container's right edge,
// and answers whether the map shows a rotation or a tilt. Main thread only.
class TRiOSMapView : public platform::MapView {
public:
    explicit TRiOSMapView(const platform::Rect& frame);
    ~TRiOSMapView() override;

    // The component's logo (an image view among the subviews), or nil.
    const std::shared_ptr<platform::ImageView>& logoView() const { return logoView_; }
    void setLogoView(std::shared_ptr<platform::ImageView> view) { logoView_ = std::move(view); }
    // The component's attribution (a label among the subviews), or nil.
    const std::shared_ptr<platform::View>& copyrightLabel() const { return copyrightLabel_; }
    void setCopyrightLabel(std::shared_ptr<platform::View> view) {
        copyrightLabel_ = std::move(view);
    }
    // The container around the map; not retained.
    platform::View* containerView() const { return containerView_; }
    void setContainerView(platform::View* view) { containerView_ = view; }
    // How far the map reaches past the container's right edge, to keep a
    // compass that cannot be switched off out of sight. Our component's
    // compass can be, so this is 0 after set-up.
    double layoutExtendRightWidthForCompass() const { return layoutExtendRightWidthForCompass_; }

    // Logo and attribution hidden or shown.
    void hideSystemCopyrightAndLogo(bool hide);
    // The camera tilted by at least a degree either way.
    bool existPitchInGeometry() const;
    // Two points a longitude span west and east of the centre no longer on
    // one line across the view.
    bool existRotationInGeometry() const;
    // Logo at the container's bottom right, attribution at its bottom left,
    // inside the safe area and upright whatever the map's transform; only
    // while the map reaches past the container.
    void layoutLogo();
    void layoutSubviews() override;
    // A new transform lays the logo out again while the map reaches past
    // the container, so logo and attribution stay upright and in view.
    void transformDidChange() override;

    std::string className() const override { return "TRiOSMapView"; }

protected:
    // For a component whose compass cannot be switched off.
    void setLayoutExtendRightWidthForCompass(double width) {
        layoutExtendRightWidthForCompass_ = width;
    }

private:
    void commonInit();

    std::shared_ptr<platform::ImageView> logoView_;
    std::shared_ptr<platform::View> copyrightLabel_;
    platform::View* containerView_ = nullptr;
    double layoutExtendRightWidthForCompass_ = 0;
};
