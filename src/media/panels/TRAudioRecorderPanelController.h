#pragma once

#include <memory>
#include <string>

#include "geometry/coordinates/TRCoordinateTypes.h"
#include "ui/Label.h"
#include "uikit/controls/KSResizableButton.h"
#include "uikit/panel/TRBasicPanelController.h"

// The panel the map opens for a point with a voice note at a coordinate. It
// records nothing: no sound device is opened and no file or item is made;
// both its buttons only close it. Main thread only; made with
// std::make_shared.
class TRAudioRecorderPanelController : public TRBasicPanelController {
public:
    static constexpr double kPanelWidth = 304;
    static constexpr double kPanelHeight = 150;

    explicit TRAudioRecorderPanelController(const TRCoordinate3D& coordinate);
    ~TRAudioRecorderPanelController() override;

    const TRCoordinate3D& coordinate() const { return coordinate_; }
    void setCoordinate(const TRCoordinate3D& coordinate) { coordinate_ = coordinate; }
    const std::shared_ptr<KSResizableButton>& cancelButton() const { return cancelButton_; }
    const std::shared_ptr<KSResizableButton>& saveButton() const { return saveButton_; }
    const std::shared_ptr<platform::Label>& titleLabel() const { return titleLabel_; }
    const std::shared_ptr<platform::Label>& coordinateLabel() const { return coordinateLabel_; }

    void onClickCancel();
    void onClickSave();

    // The content the default interface holds: a title, the coordinate and
    // the two buttons.
    void loadPanelView() override;
    KSGSize panelEstimatedContentSizeThatFit(TRBasicPanel& panel, KSGSize size) override;
    std::string className() const override { return "TRAudioRecorderPanelController"; }

private:
    std::shared_ptr<KSResizableButton> makeButton(const std::string& titleKey,
                                                  const std::string& background,
                                                  void (TRAudioRecorderPanelController::*action)());

    TRCoordinate3D coordinate_;
    std::shared_ptr<platform::Label> titleLabel_;
    std::shared_ptr<platform::Label> coordinateLabel_;
    std::shared_ptr<KSResizableButton> cancelButton_;
    std::shared_ptr<KSResizableButton> saveButton_;
};
