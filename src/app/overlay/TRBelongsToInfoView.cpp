/*
 * Shows on one line what an item belongs to: its parent item and its feature class, each as a
 * label with a button. defaultInit makes the four views hidden, and must run before the setter,
 * which uses them unchecked. The setter fills in titles, decides which pairs show and asks for a
 * layout, reporting a height change when told to watch for one. layoutSubviews goes by what is
 * hidden and shares the width between the pairs, and taps go to the delegate.
 */
#include "app/overlay/TRBelongsToInfoView.h"

#include <algorithm>
#include <cmath>

#include "model/feature/TRUserFeatureClass.h"
#include "model/item/TRUserCategory.h"
#include "platform/Bundle.h"
#include "uikit/scheme/TRUIResourceManager.h"

using platform::Rect;
using platform::Size;

namespace {

constexpr double kBelongsToHeight = 18;
// Between a label and its button, and between the two halves.
constexpr double kBelongsToGap = 4;
// Each half of a line holding both parts is at most this wide.
constexpr double kBelongsToMaxHalf = 160;
// Between the parent's part and the feature class's when the class takes
// room from the parent's half.
constexpr double kBelongsToPartGap = 12;

std::string belongsToLocalized(const std::string& key) {
    return platform::Bundle::main()->localizedStringForKeyValueTable(key, std::nullopt);
}

// A folder of the user's own; the fixed categories (drop pins, search
// results, recent items, tags) are not folders to the user.
bool belongsToIsUserFolder(const std::shared_ptr<TRItem>& item) {
    // The cast gives null for a nil item or one that isn't a category, and neither counts as a
    // folder.
    auto category = std::dynamic_pointer_cast<TRUserCategory>(item);
    if (!category)
        return false;
    switch (category->itemID()) {
    case TRUserCategoryIDDropPin:
    case TRUserCategoryIDSearchResult:
    case TRUserCategoryIDRecents:
    case TRUserCategoryIDTags:
        return false;
    default:
        return true;
    }
}

} // namespace

// A button held past the row (by a touch in progress) must not call back
// into it.
TRBelongsToInfoView::~TRBelongsToInfoView() {
    // The buttons are still null if defaultInit never ran.
    for (const auto& button : {belongButton_, featureClassButton_})
        if (button)
            button->removeTargetActionForControlEvents(this, platform::ControlEventAllEvents);
}

void TRBelongsToInfoView::defaultInit() {
    TRInfoView::defaultInit();
    setUserInteractionEnabled(true);
    platform::EdgeInsets insets = margin();
    insets.top = 8;
    insets.bottom = 4;
    setMargin(insets);

    belongLabel_ = makeLabel("Belong_To");
    belongButton_ = makeButton(false);
    featureClassLabel_ = makeLabel("Feature_Class_Class");
    featureClassButton_ = makeButton(true);
}

std::shared_ptr<platform::Label> TRBelongsToInfoView::makeLabel(const std::string& key) {
    TRUIResourceManager& scheme = TRUIResourceManager::currentScheme();
    auto label = std::make_shared<platform::Label>();
    label->setFont(scheme.smallTextFont());
    label->setTextColor(scheme.commonTextLightColor());
    label->setBackgroundColor(scheme.commonOpaqueBarBGColor());
    label->setText(belongsToLocalized(key));
    label->setHidden(true);
    addSubview(label);
    return label;
}

std::shared_ptr<platform::Button> TRBelongsToInfoView::makeButton(bool forFeatureClass) {
    TRUIResourceManager& scheme = TRUIResourceManager::currentScheme();
    auto button = scheme.defaultButtonWithTitleIcon(std::nullopt, std::nullopt);
    // layoutPart may make the button wider than its title; left alignment keeps the title next to
    // its label.
    button->setContentHorizontalAlignment(platform::ControlContentHorizontalAlignment::Left);
    button->titleLabel()->setFont(scheme.smallTextFont());
    button->titleLabel()->setLineBreakMode(platform::LineBreakMode::TruncateMiddle);
    button->addTargetActionForControlEvents(
        this,
        [this, forFeatureClass](platform::Control&, const platform::Event*) {
            // The delegate is looked up at each tap, so it may be set or changed after the button
            // is made. One that doesn't implement this protocol is passed over.
            auto owner = std::dynamic_pointer_cast<TRBelongsToInfoViewDelgate>(delegate());
            if (!owner)
                return;
            if (forFeatureClass)
                owner->infoViewDidTapFeatureClass(*this);
            else
                owner->infoViewDidTapBelongsTo(*this);
        },
        platform::ControlEventTouchUpInside);
    button->setHidden(true);
    addSubview(button);
    return button;
}

void TRBelongsToInfoView::
    setParentItemAndFeatureClassMapIsInEditingModeEnableSelectFeatureClassDetectHeightChange(
        const std::shared_ptr<TRItem>& parentItem,
        const std::shared_ptr<TRUserFeatureClass>& featureClass, bool mapIsInEditingMode,
        bool enableSelectFeatureClass, bool detectHeightChange) {
    mapIsInEditingMode_ = mapIsInEditingMode;
    // Compared before the new values are stored, and by presence only: going from one parent to
    // another is no change, going from a parent to none is.
    bool changed = detectHeightChange &&
                   ((!featureClass_) != (!featureClass) || (!parentItem_) != (!parentItem));
    featureClass_ = featureClass;
    parentItem_ = parentItem;

    if (parentItem_) {
        belongLabel_->setText(belongsToLocalized(
            belongsToIsUserFolder(parentItem_) ? "Belong_To_Folder" : "Belong_To"));
        belongButton_->setTitleForState(parentItem_->titleForList(), platform::ControlStateNormal);
    }
    belongLabel_->setHidden(!parentItem_);
    belongButton_->setHidden(!parentItem_);

    // With no class to show, the button can still offer picking one, but only while the map is
    // being edited and the caller allows it. Its tap reaches the delegate the same way as for a
    // class that is set.
    bool offerChoice = !featureClass_ && mapIsInEditingMode && enableSelectFeatureClass;
    if (featureClass_)
        featureClassButton_->setTitleForState(featureClass_->titleForList(),
                                              platform::ControlStateNormal);
    else if (offerChoice)
        featureClassButton_->setTitleForState(
            belongsToLocalized("Detail_FeatureClass_No_Associated_FeatureClass"),
            platform::ControlStateNormal);
    bool showClass = featureClass_ || offerChoice;
    featureClassLabel_->setHidden(!showClass);
    featureClassButton_->setHidden(!showClass);

    setNeedsLayout();
    // Comes last, because heightThatFitsRowWidth reads the parent and class stored above.
    if (changed)
        handleHeightChange();
}

double TRBelongsToInfoView::heightThatFitsRowWidth(double width) {
    if (width <= 0)
        return 0;
    // Both parts share one line, so having both takes no more height than having one.
    return parentItem_ || featureClass_ ? kBelongsToHeight : 0;
}

namespace {

// The width a label and its button take laid out whole.
double belongsToPartWidth(const platform::Label& label, const platform::Button& button) {
    // The title's left inset is added to the fitted width just as layoutPart does; the two must
    // agree, or a part given exactly this width would be cut.
    return label.sizeThatFits(Size{0, 0}).width + kBelongsToGap +
           button.sizeThatFits(Size{0, kBelongsToHeight}).width + button.titleEdgeInsets().left;
}

} // namespace

// Puts the label at x and the button after it, within `room`. With room 160 and a label 40 wide,
// 116 is left for the button; one needing 50 becomes 58 wide if atLeastHalf is set, and stays at
// 50 if not.
void TRBelongsToInfoView::layoutPart(platform::Label& label, platform::Button& button, double x,
                                     double room, bool atLeastHalf) {
    const double H = bounds().height;
    Size text = label.sizeThatFits(Size{0, 0});
    text.height = std::min(text.height, kBelongsToHeight);
    label.setFrame(Rect{x, (H - text.height) / 2, text.width, text.height});

    const double buttonX = x + text.width + kBelongsToGap;
    const double space = room - text.width - kBelongsToGap;
    Size fit = button.sizeThatFits(Size{std::max(0.0, space), kBelongsToHeight});
    double width = std::min(fit.width + button.titleEdgeInsets().left, space);
    if (atLeastHalf)
        width = std::max(width, space / 2);
    double height = std::min(fit.height, kBelongsToHeight);
    // A label wider than the room leaves negative space, for which the button gets width 0.
    button.setFrame(Rect{buttonX, (H - height) / 2, std::max(0.0, width), height});
}

void TRBelongsToInfoView::layoutSubviews() {
    TRInfoView::layoutSubviews();
    const double W = bounds().width;
    const bool parentShown = !belongButton_->isHidden();
    const bool classShown = !featureClassButton_->isHidden();
    // At 320 wide, each half is 158 and the class starts at 162, filling the row exactly. At 400,
    // the halves stop at 160 and the class starts at 164.
    if (parentShown && classShown) {
        // std::round rounds halves away from zero.
        const double half = std::min(std::round((W - kBelongsToGap) / 2), kBelongsToMaxHalf);
        // Each part in its half; but when the feature class would be cut
        // there ("Choose a… ure class") while the parent leaves part of its
        // half empty, the class moves left into that room, never nearer the
        // parent's text than a part's gap.
        const double classX = half + kBelongsToGap;
        const double classNeed = belongsToPartWidth(*featureClassLabel_, *featureClassButton_);
        const double parentNeed = belongsToPartWidth(*belongLabel_, *belongButton_);
        // The fixed halves stay when the class fits in its own, or when the parent has no room to
        // give.
        if (classNeed <= half || parentNeed >= half) {
            layoutPart(*belongLabel_, *belongButton_, 0, half, true);
            layoutPart(*featureClassLabel_, *featureClassButton_, classX, half, true);
        } else {
            // At 320 wide, a parent needing 90 and a class needing 200 put the class at 120, where
            // it just fits. A parent needing 130 holds it at 142, and the class is cut to 178. At
            // 400 wide, the same class would fit from 200 on, so it stays at its usual 164 and
            // runs to the row's end, past the limit of a half.
            const double movedX =
                std::min(classX, std::max(parentNeed + kBelongsToPartGap, W - classNeed));
            layoutPart(*belongLabel_, *belongButton_, 0, movedX - kBelongsToPartGap, true);
            layoutPart(*featureClassLabel_, *featureClassButton_, movedX, W - movedX, true);
        }
    } else if (parentShown) {
        layoutPart(*belongLabel_, *belongButton_, 0, W, true);
    } else if (classShown) {
        // Alone on the line, the class button is only as wide as its title, while a lone parent
        // button takes at least half the space after its label.
        layoutPart(*featureClassLabel_, *featureClassButton_, 0, W, false);
    }
}
