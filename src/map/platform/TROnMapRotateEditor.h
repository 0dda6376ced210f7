#pragma once

#include <memory>
#include <string>

#include "map/platform/TROnMapEditView.h"

class TRUserPlacemark;

namespace platform {
class ImageView;
class Label;
} // namespace platform

// The editor that turns a placemark's icon: a ring of 170 x 170 points
// centred on the placemark with a handle the finger drags around it; the
// handle shows the angle in whole degrees. Idle or dragging.
class TROnMapRotateEditor : public TROnMapEditView {
public:
    // The ring's radius the handle runs on, in points.
    static constexpr double handleRadius = 64;

    TROnMapRotateEditor();
    ~TROnMapRotateEditor() override;

    // Radians from the screen's positive x axis towards positive y
    // (clockwise on screen).
    double rotateAngle() const { return rotateAngle_; }
    void setRotateAngle(double angle) { rotateAngle_ = angle; }
    bool isDragging() const { return dragging_; }
    // The target when it is a user placemark, else nil.
    std::shared_ptr<TRUserPlacemark> targetPlacemark() const;

    const std::shared_ptr<platform::ImageView>& rotateBG() const { return rotateBG_; }
    const std::shared_ptr<platform::View>& rotateControl() const { return rotateControl_; }
    const std::shared_ptr<platform::ImageView>& rotateControlBG() const { return rotateControlBG_; }
    const std::shared_ptr<platform::Label>& rotateControlLabel() const {
        return rotateControlLabel_;
    }

    // Places the handle on the ring at the angle and writes the angle on it.
    void updateRotateControl();
    void setControlHighlighted(bool highlighted);
    // The angle from the editor's centre to the point, stored (and the
    // handle moved) when forced or more than one degree away from the last
    // one; answers whether it was.
    bool updateRotateControlIfNecessaryForTouchPointForceUpdate(platform::Point point, bool force);

    platform::View* hitTest(platform::Point point, const platform::Event* event) override;
    void touchesBegan(const platform::TouchList& touches, const platform::Event& event) override;
    void touchesMoved(const platform::TouchList& touches, const platform::Event& event) override;
    void touchesEnded(const platform::TouchList& touches, const platform::Event& event) override;
    void touchesCancelled(const platform::TouchList& touches,
                          const platform::Event& event) override;

    void initializeBoundsAndSubviews() override;

    std::string className() const override { return "TROnMapRotateEditor"; }

private:
    void finishDragging();

    double rotateAngle_ = 0;
    bool dragging_ = false;
    std::shared_ptr<platform::ImageView> rotateBG_;
    std::shared_ptr<platform::View> rotateControl_;
    std::shared_ptr<platform::ImageView> rotateControlBG_;
    std::shared_ptr<platform::Label> rotateControlLabel_;
};

// The handle's text for an angle in radians: whole degrees of the angle
// wrapped into [0, 2 pi], values within 0.01 of a full turn written as 0.
std::string TROnMapRotateEditorAngleText(double angle);
