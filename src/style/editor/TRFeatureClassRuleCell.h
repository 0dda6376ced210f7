#pragma once

#include <memory>
#include <string>

#include "ui/ImageView.h"
#include "ui/Label.h"
#include "uikit/cells/TRSimpleCell.h"

class TRUserFeatureClass;
class TRUserFeatureClassRule;

// One conditional style rule of a feature class in a table: a two-row grid
// with the condition, syntax-coloured, above the rule's icon and name. Main
// thread only.
class TRFeatureClassRuleCell : public TRSimpleCell {
public:
    static constexpr double kIconSide = 30;
    static constexpr double kConditionFontSize = 16;

    explicit TRFeatureClassRuleCell(std::string reuseIdentifier = {});

    const std::shared_ptr<TRUserFeatureClassRule>& rule() const { return rule_; }
    // Fills the condition and the icon and asks for a new layout.
    void setRule(const std::shared_ptr<TRUserFeatureClassRule>& rule);
    // Kept but not shown.
    const std::shared_ptr<TRUserFeatureClass>& featureClass() const { return featureClass_; }
    void setFeatureClass(const std::shared_ptr<TRUserFeatureClass>& featureClass) {
        featureClass_ = featureClass;
    }

    platform::Label* expressionLabel() const { return expressionLabel_.get(); }
    platform::ImageView* iconImageView() const { return iconImageView_.get(); }
    platform::Label* nameLabel() const { return nameLabel_.get(); }
    platform::View* separatorViewH() const { return separatorViewH_.get(); }
    platform::View* separatorViewV1() const { return separatorViewV1_.get(); }
    platform::View* separatorViewV2() const { return separatorViewV2_.get(); }

    void layoutSubviews() override;
    std::string className() const override { return "TRFeatureClassRuleCell"; }

private:
    std::shared_ptr<TRUserFeatureClassRule> rule_;
    std::shared_ptr<TRUserFeatureClass> featureClass_;
    std::shared_ptr<platform::Label> expressionLabel_;
    std::shared_ptr<platform::ImageView> iconImageView_;
    std::shared_ptr<platform::Label> nameLabel_;
    std::shared_ptr<platform::View> separatorViewH_;
    std::shared_ptr<platform::View> separatorViewV1_;
    std::shared_ptr<platform::View> separatorViewV2_;
};
