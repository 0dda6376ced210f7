#pragma once

#include <memory>
#include <optional>
#include <string>

#include "ui/ImageView.h"
#include "ui/Label.h"
#include "uikit/info/TRInfoView.h"
#include "uikit/info/TRNotesInfoView.h"

// The distance line of a followed route: the distance to the next step (or
// "now"), or the distance off the route, with a short text after it. Made
// through viewWithID.
class TRDirectionRouteDistanceInfoView : public TRInfoView {
public:
    static constexpr double kOffsetRedDistance = 50;

    using TRInfoView::TRInfoView;

    void defaultInit() override;
    // The texts of a distance in metres (see the overlay for which one).
    void setDistanceIsNowIsForOffsetDetailTextDetectHeightChange(
        double distance, bool isNow, bool isForOffset, const std::optional<std::string>& detailText,
        bool detectHeightChange);
    // Nothing when both texts are shown already.
    void setDistanceTextDetailTextDetectHeightChange(const std::optional<std::string>& text,
                                                     const std::optional<std::string>& detailText,
                                                     bool detectHeightChange);
    bool useRedColor() const { return useRedColor_; }
    void setUseRedColor(bool useRedColor);
    const std::shared_ptr<platform::Label>& distanceLabel() const { return distanceLabel_; }
    const std::shared_ptr<platform::Label>& distanceSubfixLabel() const {
        return distanceSubfixLabel_;
    }

    double heightThatFitsRowWidth(double width) override;
    void layoutSubviews() override;
    std::string className() const override { return "TRDirectionRouteDistanceInfoView"; }

private:
    bool useRedColor_ = false;
    std::shared_ptr<platform::Label> distanceLabel_;
    std::shared_ptr<platform::Label> distanceSubfixLabel_;
};

// The progress along a followed route: a line with the position and the
// next step on it, the distance done under its left part and the distance
// and time left under its right part. Made through viewWithID.
class TRDirectionRouteProgressInfoView : public TRInfoView {
public:
    static constexpr double kRowHeight = 36;
    static constexpr double kLineCentreY = 10;
    static constexpr double kTrackInset = 5;

    using TRInfoView::TRInfoView;

    void defaultInit() override;
    // Metres and seconds; nothing when the rounded total and done distance
    // are what is shown.
    void setTotalDistanceDoneDistanceNextStepDistanceLeftTimeDurationDetectHeightChange(
        double totalDistance, double doneDistance, double nextStepDistance, double leftTimeDuration,
        bool detectHeightChange);
    // Nil below 1 m.
    static std::optional<std::string> formattedDistanceOf(double meters);

    double totalDistance() const { return totalDistance_; }
    double doneDistance() const { return doneDistance_; }
    double nextStepDistance() const { return nextStepDistance_; }
    double leftTimeDuration() const { return leftTimeDuration_; }
    const std::shared_ptr<platform::Label>& completedLabel() const { return completedLabel_; }
    const std::shared_ptr<platform::Label>& leftLabel() const { return leftLabel_; }
    const std::shared_ptr<platform::ImageView>& routeLineBG() const { return routeLineBG_; }
    const std::shared_ptr<platform::ImageView>& routeLineCurrentPosition() const {
        return routeLineCurrentPosition_;
    }
    const std::shared_ptr<platform::ImageView>& routeLineNextStep() const {
        return routeLineNextStep_;
    }

    double heightThatFitsRowWidth(double width) override;
    void layoutSubviews() override;
    std::string className() const override { return "TRDirectionRouteProgressInfoView"; }

private:
    double markerXOnTrack(double distance, double trackStart, double trackLength) const;

    double totalDistance_ = 0;
    double doneDistance_ = -1;
    double nextStepDistance_ = -1;
    double leftTimeDuration_ = -1;
    std::shared_ptr<platform::Label> completedLabel_;
    std::shared_ptr<platform::Label> leftLabel_;
    std::shared_ptr<platform::ImageView> routeLineBG_;
    std::shared_ptr<platform::ImageView> routeLineCurrentPosition_;
    std::shared_ptr<platform::ImageView> routeLineNextStep_;
};

// The current instruction of a followed route as formatted text: the notes
// row with the instruction style sheet. Made through viewWithID.
class TRDirectionRouteInstructionInfoView : public TRNotesInfoView {
public:
    using TRNotesInfoView::TRNotesInfoView;

    // The notes row with margins top 8 and bottom 0.
    void defaultInit() override;
    std::optional<std::string> styleForHTMLPreview() override;
    std::string className() const override { return "TRDirectionRouteInstructionInfoView"; }
};
