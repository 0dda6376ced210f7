/*
 * Builds one via-point row in its constructor and wires it to a delegate held weakly. Removal runs
 * from the close button through clickLeftButton to the delegate, while editing events go from the
 * text field to that same delegate, whose interface also covers the field's. The subviews start
 * with empty frames and get their places from layoutSubviews, which needs all three to exist.
 */
#include "location/search/TRSearchDirectionPassbyConditionRow.h"

#include "foundation/image/KSImageNamed.h"
#include "platform/Bundle.h"
#include "platform/graphics/Text.h"
#include "uikit/image/KSImageProcessExtension.h"
#include "uikit/scheme/TRUIResourceManager.h"

namespace {

constexpr double kPassbyRowFieldFontSize = 15;

std::string passbyRowText(const std::string& key) {
    return platform::Bundle::main()->localizedStringForKeyValueTable(key, "", "");
}

} // namespace

TRSearchDirectionPassbyConditionRow::TRSearchDirectionPassbyConditionRow(
    const platform::Rect& frame, const std::shared_ptr<platform::View>& inputAccessoryView,
    const std::shared_ptr<TRSearchDirectionPassbyConditionRowDelegate>& delegate)
    : platform::View(frame), delegate_(delegate) {
    closeButton_ = platform::Button::buttonWithType(platform::ButtonType::Custom);
    closeButton_->setImageForState(KSImageNamed("nav_icon_remove"), platform::ControlStateNormal);
    closeButton_->setImageForState(KSImageNamed("nav_icon_remove_hl"),
                                   platform::ControlStateHighlighted);
    closeButton_->addTargetActionForControlEvents(
        this,
        [this](platform::Control& control, const platform::Event*) {
            if (auto* button = dynamic_cast<platform::Button*>(&control))
                clickLeftButton(*button);
        },
        platform::ControlEventTouchUpInside);
    addSubview(closeButton_);

    backgroundImageView_ = std::make_shared<platform::ImageView>(platform::Rect{});
    // The caps at the edges keep their size while the middle stretches, so one small image fits a
    // box of differing widths.
    backgroundImageView_->setImage(KSImageProcess::resizableImageIfPossibleWithCapInsets(
        KSImageNamed("bg_input"), KSGEdgeInsets{7, 7, 8, 8}));
    addSubview(backgroundImageView_);

    inputField_ = std::make_shared<TRSearchTextField>(platform::Rect{});
    inputField_->setLeftViewWithString(passbyRowText("Directions_Field_Pass"));
    inputField_->setReturnKeyType(platform::ReturnKeyType::Route);
    inputField_->setFont(platform::Font::systemFont(kPassbyRowFieldFontSize));
    inputField_->setDelegate(delegate);
    inputField_->setTextColor(TRUIResourceManager::currentScheme().cellDefaultTitleColor());
    inputField_->setBorderStyle(platform::TextBorderStyle::None);
    inputField_->setTextAlignment(platform::TextAlignment::Left);
    inputField_->setInputAccessoryView(inputAccessoryView);
    addSubview(inputField_);
    // Gives the empty frames their first values. During construction this call runs this class's
    // own version, and it must stay last because layoutSubviews uses the three subviews unchecked.
    layoutSubviews();
}

std::shared_ptr<TRSearchDirectionPassbyConditionRow>
TRSearchDirectionPassbyConditionRow::initWithFrameInputAccessoryViewDelegate(
    const platform::Rect& frame, const std::shared_ptr<platform::View>& inputAccessoryView,
    const std::shared_ptr<TRSearchDirectionPassbyConditionRowDelegate>& delegate) {
    return std::make_shared<TRSearchDirectionPassbyConditionRow>(frame, inputAccessoryView,
                                                                 delegate);
}

void TRSearchDirectionPassbyConditionRow::clickLeftButton(platform::Button& button) {
    (void)button;
    // Once the delegate is gone the tap does nothing; while the call runs, the lock keeps it
    // alive.
    if (auto delegate = delegate_.lock())
        delegate->searchRowDidClickRemove(*this);
}

void TRSearchDirectionPassbyConditionRow::layoutSubviews() {
    platform::View::layoutSubviews();
    const double w = bounds().width;
    const double h = bounds().height;
    // At 320 by 44 the button spans x 5 to 35, the box 39 to 311 and the field 46 to 306, so the
    // text stays inside the drawn box.
    closeButton_->setFrame(platform::Rect{5, 5, 30, h - 10});
    backgroundImageView_->setFrame(platform::Rect{39, 5, w - 48, h - 10});
    inputField_->setFrame(platform::Rect{46, 6, w - 60, h - 12});
}
