#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "model/direction/TRMapDirectionStepAnnotation.h"
#include "ui/ImageView.h"
#include "ui/Label.h"
#include "uikit/cells/TRTableViewCell.h"

// A step of a direction route in the route's step list: the turning text
// over the travel line (mode icon and "how far"), and optionally the route
// column on the left, a strip with the step's point on it. The point shows
// whether the step is being travelled or selected. Main thread only.
class TRDirectionStepCell : public TRTableViewCell {
public:
    static constexpr double kFontSize = 14;

    // The height the step needs at the width; 0 for no width.
    static double bestHeightThatFitsWidthStepDisplayRoute(double width,
                                                          const TRMapDirectionStepAnnotation& step,
                                                          bool displayRoute);

    // Style 0, background style 1, filled with the step.
    TRDirectionStepCell(const std::string& reuseIdentifier,
                        const std::shared_ptr<TRMapDirectionStepAnnotation>& step,
                        bool displayRoute);
    TRDirectionStepCell(platform::TableViewCellStyle style, int32_t backgroundStyle,
                        const std::string& reuseIdentifier,
                        const std::shared_ptr<TRMapDirectionStepAnnotation>& step,
                        bool displayRoute);
    // Without a step.
    TRDirectionStepCell(platform::TableViewCellStyle style, int32_t backgroundStyle,
                        const std::string& reuseIdentifier);

    void setWithDirectionStepDisplayRoute(const std::shared_ptr<TRMapDirectionStepAnnotation>& step,
                                          bool displayRoute);
    bool displayRoute() const { return m_displayRoute; }
    void setDisplayRoute(bool displayRoute);
    bool isCurrentStep() const { return m_isCurrentStep; }
    void setIsCurrentStep(bool isCurrentStep);
    bool isSelectedStep() const { return m_isSelectedStep; }
    void setIsSelectedStep(bool isSelectedStep);
    uint8_t stepType() const { return m_stepType; }
    void updateInstructionColor();
    void updateRoutePointIcon();

    const std::shared_ptr<platform::ImageView>& titleIcon() const { return titleIcon_; }
    const std::shared_ptr<platform::Label>& titleLabel() const { return titleLabel_; }
    const std::shared_ptr<platform::Label>& instructionLabel() const { return instructionLabel_; }
    const std::shared_ptr<platform::ImageView>& routeBG() const { return routeBG_; }
    const std::shared_ptr<platform::ImageView>& routePointIcon() const { return routePointIcon_; }

    void layoutSubviews() override;
    std::string className() const override { return "TRDirectionStepCell"; }

private:
    void buildSubviews();

    uint8_t m_stepType = 0;
    bool m_displayRoute = false;
    bool m_isCurrentStep = false;
    bool m_isSelectedStep = false;
    std::shared_ptr<platform::ImageView> titleIcon_;
    std::shared_ptr<platform::Label> titleLabel_;
    std::shared_ptr<platform::Label> instructionLabel_;
    std::shared_ptr<platform::ImageView> routeBG_;
    std::shared_ptr<platform::ImageView> routePointIcon_;
};
