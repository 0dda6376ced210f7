#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/Value.h"
#include "ui/ImageView.h"
#include "ui/Label.h"
#include "uikit/shadow/KSShadowPanel.h"

// The texts of the presentation screen's info panel, read from a photo's
// image properties; empty texts are shown as nothing.
struct TRMediaInfoTexts {
    std::string title;
    std::string subject;
    std::string description;
    std::string lat;
    std::string lon;
    std::string altAndDir;
    std::string time;
    std::string model;
    // The model came from TIFF Model of a photo this program wrote.
    bool showAppIcon = false;

    static TRMediaInfoTexts fromMetadata(const platform::Dictionary& properties);
};

// The floating panel over the presented photo with its metadata: position,
// altitude and direction, date, titles, description and camera. Eight
// labels fill rows of two, the second of a row right-aligned; the camera
// line carries the program's icon for photos it took itself.
class TRMediaInfoPanel : public KSShadowPanel {
public:
    static constexpr double kMaximumWidth = 440;
    static constexpr double kSideMargin = 10;
    static constexpr double kTopMargin = 8;
    static constexpr double kGap = 4;
    static constexpr double kLeftShare = 0.65;
    static constexpr double kAppIconSide = 10;

    TRMediaInfoPanel();
    // White at alpha 0.7, corner 3, a black shadow (0, 1) blurred 3, no
    // arrow, at the top centre of its viewport, never dismissed by touches.
    static std::shared_ptr<TRMediaInfoPanel> panel();

    const std::shared_ptr<platform::Label>& titleLabel() const { return titleLabel_; }
    const std::shared_ptr<platform::Label>& subjectLabel() const { return subjectLabel_; }
    const std::shared_ptr<platform::Label>& descriptionLabel() const { return descriptionLabel_; }
    const std::shared_ptr<platform::Label>& latLabel() const { return latLabel_; }
    const std::shared_ptr<platform::Label>& lonLabel() const { return lonLabel_; }
    const std::shared_ptr<platform::Label>& altAndDirLabel() const { return altAndDirLabel_; }
    const std::shared_ptr<platform::Label>& timeLabel() const { return timeLabel_; }
    const std::shared_ptr<platform::Label>& modelLabel() const { return modelLabel_; }
    const std::shared_ptr<platform::ImageView>& appIconView() const { return appIconView_; }
    // Lat, time, lon, altitude and direction, title, description, subject,
    // model: the layout order.
    std::vector<std::shared_ptr<platform::Label>> allLabels() const;

    bool showAppIcon() const { return showAppIcon_; }
    void setShowAppIcon(bool show);
    void clearAllInfo();
    bool isEmpty() const;
    // Fills the labels and the icon.
    void setInfoTexts(const TRMediaInfoTexts& texts);

    // The panel's content size for the available size, placing the labels
    // when `layout`.
    KSGSize calculateSizeInBoundsNeedLayout(KSGSize bounds, bool layout);
    KSGSize contentSizeThatFits(KSGSize size) override;
    void layoutSubviews() override;
    std::string className() const override { return "TRMediaInfoPanel"; }

private:
    std::shared_ptr<platform::Label> makeLabel(double whiteLevel);

    std::shared_ptr<platform::Label> titleLabel_;
    std::shared_ptr<platform::Label> subjectLabel_;
    std::shared_ptr<platform::Label> descriptionLabel_;
    std::shared_ptr<platform::Label> latLabel_;
    std::shared_ptr<platform::Label> lonLabel_;
    std::shared_ptr<platform::Label> altAndDirLabel_;
    std::shared_ptr<platform::Label> timeLabel_;
    std::shared_ptr<platform::Label> modelLabel_;
    std::shared_ptr<platform::ImageView> appIconView_;
    bool showAppIcon_ = false;
};
