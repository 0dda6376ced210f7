#pragma once

#include <memory>
#include <string>

#include "ui/Button.h"
#include "ui/Label.h"
#include "uikit/info/TRInfoView.h"

class TRBelongsToInfoView;
class TRItem;
class TRUserFeatureClass;

// The owner of a belongs-to row: opens the container or the feature class.
class TRBelongsToInfoViewDelgate : public TRInfoViewDelagete {
public:
    virtual void infoViewDidTapBelongsTo(TRBelongsToInfoView& view) = 0;
    virtual void infoViewDidTapFeatureClass(TRBelongsToInfoView& view) = 0;
};

// One line under an item in the on-map overlay: the folder (or layer, or
// line) it belongs to and its feature class, each a button after its
// label; side by side in two halves when both show. Made through
// viewWithID.
class TRBelongsToInfoView : public TRInfoView {
public:
    using TRInfoView::TRInfoView;
    ~TRBelongsToInfoView() override;

    // Margins top 8 and bottom 4.
    void defaultInit() override;
    // Without a class, editing with choosing enabled offers to choose one.
    // With detection, a part appearing or going reports a height change.
    void setParentItemAndFeatureClassMapIsInEditingModeEnableSelectFeatureClassDetectHeightChange(
        const std::shared_ptr<TRItem>& parentItem,
        const std::shared_ptr<TRUserFeatureClass>& featureClass, bool mapIsInEditingMode,
        bool enableSelectFeatureClass, bool detectHeightChange);

    const std::shared_ptr<TRItem>& parentItem() const { return parentItem_; }
    const std::shared_ptr<TRUserFeatureClass>& featureClass() const { return featureClass_; }
    bool mapIsInEditingMode() const { return mapIsInEditingMode_; }

    const std::shared_ptr<platform::Label>& belongLabel() const { return belongLabel_; }
    const std::shared_ptr<platform::Label>& featureClassLabel() const { return featureClassLabel_; }
    const std::shared_ptr<platform::Button>& belongButton() const { return belongButton_; }
    const std::shared_ptr<platform::Button>& featureClassButton() const {
        return featureClassButton_;
    }

    // 18 with a parent or a feature class, else 0.
    double heightThatFitsRowWidth(double width) override;
    void layoutSubviews() override;
    std::string className() const override { return "TRBelongsToInfoView"; }

private:
    std::shared_ptr<platform::Label> makeLabel(const std::string& key);
    std::shared_ptr<platform::Button> makeButton(bool forFeatureClass);
    // Places a label at x and its button after it, within a part `room`
    // wide.
    void layoutPart(platform::Label& label, platform::Button& button, double x, double room,
                    bool atLeastHalf);

    std::shared_ptr<platform::Label> belongLabel_;
    std::shared_ptr<platform::Label> featureClassLabel_;
    std::shared_ptr<platform::Button> belongButton_;
    std::shared_ptr<platform::Button> featureClassButton_;
    bool mapIsInEditingMode_ = false;
    std::shared_ptr<TRItem> parentItem_;
    std::shared_ptr<TRUserFeatureClass> featureClass_;
};
