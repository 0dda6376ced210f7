/*
 * Builds the shared scheme once, fills it with literal colours, fonts and images, and makes stock
 * controls out of the values it holds. The constructor sets the base fonts, then currentScheme
 * moves the ID from 0 to 1, which runs assignSchemeValues. The base fonts have to be there first,
 * because that step copies them into the named slots. The factories read the fields at the moment
 * they are called, so a control made earlier keeps its old look after a change. The highlighted
 * tint takes a detour through a packed integer colour, while the disabled one works on the
 * components directly.
 */
#include "uikit/scheme/TRUIResourceManager.h"

#include <algorithm>
#include <cmath>

#include "foundation/image/KSImageNamed.h"
#include "foundation/values/KSColor.h"
#include "platform/Screen.h"
#include "ui/Button.h"
#include "uikit/extension/KSUIKitExtension.h"
#include "uikit/image/KSImageProcessExtension.h"
#include "uikit/keyboard/TRKeyboardButtonAccessoryView.h"

using platform::Color;
using platform::Font;

namespace {

// Scales, rounds to the nearest whole number with halves away from zero, then clamps to 0..factor.
// With factor 255, 0.5 gives 127.5 and so 128, 1.2 gives 306 and so 255, and -0.1 gives 0. The
// clamp has to come before the cast, which would wrap 306 round to 50.
uint8_t toByte(double component, double factor) {
    return uint8_t(std::clamp<long>(std::lround(component * factor), 0, long(factor)));
}

// Alpha is kept as a whole percentage, not as 0 to 255, so it is scaled by 100 and unpacked has to
// divide by the same number. Fine steps are lost: 0.3 is stored as 30, but 0.125 becomes 13 and
// comes back as 0.13.
KSColor packed(const Color& color) {
    return KSColorMake(toByte(color.red, 255), toByte(color.green, 255), toByte(color.blue, 255),
                       toByte(color.alpha, 100));
}

// Undoes packed, up to its rounding. The none value is caught before its bytes are read, so it
// comes back as nil and not as some ordinary colour.
std::optional<Color> unpacked(KSColor color) {
    if (KSColorIsNone(color))
        return std::nullopt;
    // The divisors are doubles on purpose of the result: with whole numbers a byte of 122 would
    // give 0 instead of about 0.478.
    return Color{KSColorRedByte(color) / 255.0, KSColorGreenByte(color) / 255.0,
                 KSColorBlueByte(color) / 255.0, KSColorAlphaByte(color) / 100.0};
}

} // namespace

// The object is made on the first call and not deleted, so references to it stay valid even while
// other statics are destroyed at exit.
TRUIResourceManager& TRUIResourceManager::currentScheme() {
    static TRUIResourceManager* scheme = [] {
        auto* made = new TRUIResourceManager();
        made->setSchemeID(0);
        // The ID passed here must differ from the 0 the object starts with, or changeShemeID would
        // return early and leave the scheme values unassigned.
        made->changeShemeID(1);
        return made;
    }();
    return *scheme;
}

// Sets just the ten base fonts. The colours, images and derived fonts wait for assignSchemeValues,
// which does not write these ten, so a base font replaced through its setter survives a scheme
// change.
TRUIResourceManager::TRUIResourceManager() {
    hugeTextFont_ = Font::systemFont(26);
    largeTextFont_ = Font::systemFont(20);
    bigTextFont_ = Font::systemFont(16);
    normalTextFont_ = Font::systemFont(14);
    smallTextFont_ = Font::systemFont(12);
    gridTitleFont_ = Font::systemFont(11);
    miniTextFont_ = Font::systemFont(10);
    largeBoldTextFont_ = Font::boldSystemFont(20);
    bigBoldTextFont_ = Font::boldSystemFont(16);
    smallBoldTextFont_ = Font::boldSystemFont(12);
}

// Gives the same result as calling changeShemeID directly, which makes the same comparison again.
void TRUIResourceManager::setSchemeID(int64_t schemeID) {
    if (schemeID != schemeID_)
        changeShemeID(schemeID);
}

// A repeated ID leaves everything alone, including values changed through setters. To bring the
// stock values back, the ID has to change, for example from 1 to 2.
void TRUIResourceManager::changeShemeID(int64_t schemeID) {
    if (schemeID == schemeID_)
        return;
    schemeID_ = schemeID;
    assignSchemeValues();
}

// In this order: a value named after another takes that one's value as it
// stands at that moment.
void TRUIResourceManager::assignSchemeValues() {
    // The literals come first because many later lines copy them. Color::rgb takes components from
    // 0 to 255, while the brace form and Color::white take fractions from 0 to 1.
    commonContentBGColor_ = Color::rgb(244, 246, 250);
    // The .0 in these divisions matters: 252 / 255 in whole numbers would be 0, which is black
    // instead of near-white.
    commonContentLightBGColor_ = Color::white(252 / 255.0);
    commonContentDrakBGColor_ = Color{0, 0, 0, 1};
    commonOpaqueBarBGColor_ = Color{1, 1, 1, 1};
    commonSeperatorLineColor_ = Color::white(243 / 255.0);
    commonSelectedBGColor_ = Color::rgb(0, 156, 255);
    // The second argument is the opacity, so this is black at 30 percent and the next line white
    // at 90 percent.
    commonBlackTransparentBarBGColor_ = Color::white(0 / 255.0, 0.3);
    commonWhiteTransparentBarBGColor_ = Color::white(255 / 255.0, 0.9);
    commonBlackTransparentBarLineColor_ = Color::white(85 / 255.0, 0.3);
    commonTitleColor_ = Color::white(49 / 255.0);
    commonTitleDarkColor_ = Color{0, 0, 0, 1};
    commonTitleLightColor_ = Color::white(166 / 255.0);
    commonTextColor_ = Color::white(150 / 255.0);
    commonTextDarkColor_ = Color::white(127 / 255.0);
    commonTextLightColor_ = Color::white(200 / 255.0);
    commonTextErrorColor_ = Color::rgb(255, 72, 0);
    commonTextDynamicColor_ = Color::rgb(10, 183, 95);
    commonActionColor_ = Color::rgb(0, 122, 255);
    commonDataAcionColor_ = Color::rgb(35, 167, 35);
    commonDistructionActionColor_ = Color{1, 0, 0, 1};
    commonDisabledActionColor_ = Color::white(220 / 255.0);
    // The lookup by name may find no font, so the bold system font of the same size stands in and
    // the field holds a usable font either way.
    overlapTextFontOnMapIcon_ =
        Font::fontWithName("Courier-Bold", 10).value_or(Font::boldSystemFont(10));
    // From here on, fonts are copies of the base fonts as they are now: the constructor's sizes,
    // or whatever a setter has put there since.
    onmapCalloutMsgFont_ = normalTextFont_;
    onmapButtonTitleFont_ = smallTextFont_;
    onmapButtonTitleColor_ = Color{0, 0, 0, 1};
    onmapExpandButtonTitleFont_ = miniTextFont_;
    onmapExpandButtonTitleColor_ = Color{1, 1, 1, 1};
    menuCellTitleFont_ = bigTextFont_;
    // A copy, not a link. Calling setCommonTitleColor later leaves this one as it is, and the next
    // scheme change first resets the common colour, so a custom common colour does not reach it
    // that way either.
    menuCellTitleColor_ = commonTitleColor_;
    menuCellTextColorHL_ = Color{1, 1, 1, 1};
    menuCellSubtitleFont_ = smallTextFont_;
    menuCellSubtitleColor_ = commonTitleLightColor_;
    menuCellBGColor_ = commonOpaqueBarBGColor_;
    menuCellSelectedBGColor_ = commonSelectedBGColor_;
    menuCellSectionTitleFont_ = smallTextFont_;
    menuCellSectionTitleColor_ = commonTitleLightColor_;
    menuCellSectionSeperatorColor_ = commonSeperatorLineColor_;
    toolPanelIconButtonFont_ = smallTextFont_;
    toolPanelTextButtonFont_ = largeTextFont_;
    pageHeaderBGColorDefault_ = Color::rgb(42, 45, 45);
    pageHeaderBGColorEdit_ = Color::rgb(35, 153, 26);
    pageHeaderBGColorDarkTransparent_ = commonBlackTransparentBarBGColor_;
    pageHeaderBGColorWhiteTransparent_ = commonWhiteTransparentBarBGColor_;
    pageHeaderTitleFont_ = normalTextFont_;
    pageHeaderTitleColor_ = Color{1, 1, 1, 1};
    pageHeaderEditSubtitleColor_ = Color::rgb(230, 255, 227);
    pageHeaderBlackTitleColor_ = commonTitleColor_;
    pageHeaderHierarchyTitleColor_ = Color{1, 1, 1, 1};
    pageHeaderHierarchySubtitleColor_ = Color::white(194 / 255.0);
    pageHeaderHierarchyItemColor_ = Color::rgb(0, 255, 144);
    pageHeaderHierarchyTabButtonColor_ = Color{1, 1, 1, 1};
    navBarTitleFont_ = bigTextFont_;
    navBarTitleColor_ = Color{0, 0, 0, 1};
    // This image is asked for by a path inside the resource bundle, the next one by its bare name.
    // Both are looked up again at each scheme change, replacing any image set by hand.
    navBarBackgroundImage_ = KSImageNamed(std::string("libKSResources.bundle/") + "nav_bg_gray");
    navBarTransparentBackgroundImage_ = KSImageNamed("nav_bg_black");
    // Also switches the flag back off if it was turned on before the scheme changed.
    enableGlassBarStyle_ = false;
    toolbarTransparentBlackTransparentBGColor_ = commonBlackTransparentBarBGColor_;
    toolbarTransparentWhiteBGColor_ = commonWhiteTransparentBarBGColor_;
    cellBackgroundColor_ = Color{1, 1, 1, 1};
    cellBackgroundSelectedColor_ = commonSelectedBGColor_;
    cellSeperatorLineColor_ = Color::rgb(234, 237, 243);
    cellDefaultTitleColor_ = Color::rgb(88, 96, 107);
    cellValueTitleColor_ = Color::rgb(88, 96, 107);
    cellHightlightedTitleColor_ = Color{1, 1, 1, 1};
    cellSelectedTitleColor_ = commonSelectedBGColor_;
    cellDisabledTitleColor_ = Color::white(219 / 255.0);
    cellSubtitleColor_ = Color::white(187 / 255.0);
    cellValueColor_ = Color::rgb(112, 122, 134);
    cellDescriptionColor_ = Color::white(160 / 255.0);
    cellHeaderColor_ = Color::white(103 / 255.0);
    cellFooterColor_ = Color::white(200 / 255.0);
    cellValueGreenColor_ = Color::rgb(7, 156, 7);
    cellValueRedColor_ = Color::rgb(255, 0, 0);
    cellTitleShowOnMapColor_ = Color::rgb(23, 133, 52);
    cellTitleFont_ = bigTextFont_;
    cellDetailValueFont_ = bigTextFont_;
    cellDetailTitleFont_ = smallTextFont_;
    cellEditorFont_ = bigTextFont_;
    cellDescriptionFont_ = smallTextFont_;
}

// The colour is rounded to whole bytes and whole alpha percent before its brightness is lowered,
// so small differences between inputs can vanish. Nil also comes back if the adjusted value is the
// none colour.
std::optional<Color>
TRUIResourceManager::defaultActionHighlightedColorOfColor(const std::optional<Color>& color) {
    if (!color)
        return std::nullopt;
    return unpacked(KSColorAdjustBrightness(packed(*color), -0.4645));
}

// Leaves out the packed form, so no precision is lost: an alpha of 0.9 becomes exactly half of it,
// where whole percentages could not hold every such half.
std::optional<Color>
TRUIResourceManager::defaultActionDisableColorOfColor(const std::optional<Color>& color) {
    if (!color)
        return std::nullopt;
    // Every colour here has readable components: same red, green and blue.
    return Color{color->red, color->green, color->blue, color->alpha / 2};
}

// Sets up font and title first, then adds up the size from the parts that are present. An icon of
// 20 x 20 and a title measuring 40 x 19 give 20 + 18 + 40 = 78 by 20; the icon alone gives 38 by
// 20, the title alone 40 by 19.
std::shared_ptr<platform::Button>
TRUIResourceManager::defaultButtonWithTitleIcon(const std::optional<std::string>& title,
                                                const std::optional<std::string>& icon) const {
    using platform::Button;
    auto button = Button::buttonWithType(platform::ButtonType::Custom);
    button->setContentHorizontalAlignment(platform::ControlContentHorizontalAlignment::Center);
    button->setContentVerticalAlignment(platform::ControlContentVerticalAlignment::Center);
    button->titleLabel()->setFont(bigTextFont_);
    button->titleLabel()->setLineBreakMode(platform::LineBreakMode::Clip);
    button->setTitleForState(title, platform::ControlStateNormal);
    button->setTitleColorForState(commonActionColor_, platform::ControlStateNormal);
    // Both tints are worked out now from the current action colour, so later changes of that
    // colour do not reach this button.
    button->setTitleColorForState(defaultActionHighlightedColorOfColor(commonActionColor_),
                                  platform::ControlStateHighlighted);
    button->setTitleColorForState(defaultActionDisableColorOfColor(commonActionColor_),
                                  platform::ControlStateDisabled);
    platform::Size size;
    // A missing name and a name that yields no image end up the same: no image, no inset and no
    // extra width.
    if (auto image = icon ? KSImageNamed(*icon) : nullptr) {
        button->setImageForState(image, platform::ControlStateNormal);
        // A left title inset of 16 in centred content moves the title half
        // of it to the right, keeping its width; the view layer moves a
        // part by its insets as given, so the move is given whole.
        button->setTitleEdgeInsets(platform::EdgeInsets{0, 8, 0, -8});
        size = platform::Size{image->width() + 16 + 2, image->height()};
    }
    if (title) {
        // The huge limits keep the measurement from being cut by available space. It reads the
        // label, so the font and title have to be set before this point.
        platform::Size label =
            KSUILabel::sizeThatFitsMaxSize(*button->titleLabel(), platform::Size{1e7, 1e7});
        size.width += label.width;
        // The taller part decides the height, while the widths are added because icon and title
        // stand side by side.
        size.height = std::max(size.height, label.height);
    }
    button->setBounds(platform::Rect{0, 0, size.width, size.height});
    return button;
}

// Stacks a top line of 1 point, a button and a bottom line of one device pixel. At scale 2 the
// pixel is 0.5, the bar is 23.5 high and the button gets the 22 in between.
std::shared_ptr<platform::View> TRUIResourceManager::defaultKeyboardAccessoryViewWithSelectorTarget(
    const std::function<void()>& action, double width) const {
    using platform::LayoutAttribute;
    using platform::LayoutConstraint;
    double pixel = 1 / platform::mainScreenScale();
    auto bar = std::make_shared<platform::View>(platform::Rect{0, 0, width, 23 + pixel});
    bar->setAutoresizingMask(platform::ViewAutoresizingFlexibleWidth |
                             platform::ViewAutoresizingFlexibleHeight);
    platform::Color lineColor = Color::white(140 / 255.0);
    auto topLine = std::make_shared<platform::View>();
    auto bottomLine = std::make_shared<platform::View>();
    for (const auto& line : {topLine, bottomLine}) {
        line->setBackgroundColor(lineColor);
        // Turned off so that the constraints below alone place the line; otherwise its empty
        // starting frame would be turned into constraints that conflict with them.
        line->setTranslatesAutoresizingMaskIntoConstraints(false);
        bar->addSubview(line);
    }
    auto button = platform::Button::buttonWithType(platform::ButtonType::Custom);
    button->setTranslatesAutoresizingMaskIntoConstraints(false);
    auto hideImage = KSImageNamed("input_sign_hide_keyboard_small");
    button->setImageForState(hideImage, platform::ControlStateNormal);
    // The same picture serves both states, so a press does not swap it.
    button->setImageForState(hideImage, platform::ControlStateHighlighted);
    button->setBackgroundImageForState(
        KSImageProcess::imageOfSizeColor(KSGSize{1, 1}, Color::rgb(188, 194, 200)),
        platform::ControlStateNormal);
    // Calling an empty std::function throws, so no handler is attached without an action. The
    // handler holds its own copy of the action and not the bar, which avoids a cycle from bar to
    // button and back.
    if (action)
        button->addTargetActionForControlEvents(
            bar.get(), [action](platform::Control&, const platform::Event*) { action(); },
            platform::ControlEventTouchUpInside);
    bar->addSubview(button);
    // Ties one attribute of a part to the same attribute of the bar, with factor 1 and offset 0.
    // It captures by reference and is used just within this call.
    auto same = [&](const std::shared_ptr<platform::View>& item, LayoutAttribute attribute) {
        return LayoutConstraint::constraintWithItem(item, attribute, bar, attribute, 1, 0);
    };
    // Each of the three parts gets four constraints, enough to fix its place and size. The button
    // has no height of its own: it fills what the two lines leave, so it grows if the bar does.
    bar->addConstraints({
        same(topLine, LayoutAttribute::Top),
        same(topLine, LayoutAttribute::Left),
        same(topLine, LayoutAttribute::Width),
        LayoutConstraint::constraintWithItemConstant(topLine, LayoutAttribute::Height, 1),
        same(bottomLine, LayoutAttribute::Bottom),
        same(bottomLine, LayoutAttribute::Left),
        same(bottomLine, LayoutAttribute::Width),
        LayoutConstraint::constraintWithItemConstant(bottomLine, LayoutAttribute::Height, pixel),
        LayoutConstraint::constraintWithItem(button, LayoutAttribute::Top, topLine,
                                             LayoutAttribute::Bottom, 1, 0),
        LayoutConstraint::constraintWithItem(button, LayoutAttribute::Bottom, bottomLine,
                                             LayoutAttribute::Top, 1, 0),
        same(button, LayoutAttribute::Left),
        same(button, LayoutAttribute::Width),
    });
    return bar;
}

// The four key bars share this path and differ in the nib name, which has to match an existing
// nib.
std::shared_ptr<platform::View> TRUIResourceManager::coordinateKeyboardAccessoryViewWithDelagte(
    const std::shared_ptr<TRKeyboardButtonAccessoryViewDelegate>& delegate) const {
    return TRKeyboardButtonAccessoryView::viewWithNibNameDelegate("TRCoordinateInputKBC", delegate);
}

std::shared_ptr<platform::View> TRUIResourceManager::expressionKeyboardAccessoryViewWithDelagte(
    const std::shared_ptr<TRKeyboardButtonAccessoryViewDelegate>& delegate) const {
    return TRKeyboardButtonAccessoryView::viewWithNibNameDelegate("TRExpressionInputKBC", delegate);
}

std::shared_ptr<platform::View>
TRUIResourceManager::conditionExpressionKeyboardAccessoryViewWithDelagte(
    const std::shared_ptr<TRKeyboardButtonAccessoryViewDelegate>& delegate) const {
    return TRKeyboardButtonAccessoryView::viewWithNibNameDelegate("TRConditionExpressionInputKBC",
                                                                  delegate);
}

std::shared_ptr<platform::View> TRUIResourceManager::htmlKeyboardAccessoryViewWithDelagte(
    const std::shared_ptr<TRKeyboardButtonAccessoryViewDelegate>& delegate) const {
    return TRKeyboardButtonAccessoryView::viewWithNibNameDelegate("TRHTMLInputKBC", delegate);
}

// Takes the separator colour as it is now; a line already on screen is not recoloured by a later
// scheme change. Each call makes a new view, which the caller sizes and places.
std::shared_ptr<platform::View> TRUIResourceManager::defaultSeperatorLineView() const {
    auto line = std::make_shared<platform::View>(platform::Rect{0, 0, 1, 1});
    line->setBackgroundColor(commonSeperatorLineColor_);
    line->setAutoresizesSubviews(false);
    return line;
}

// Made on first use and kept for the rest of the run, in the same way as the scheme.
KSSharedUIResource& KSSharedUIResource::sharedResource() {
    static KSSharedUIResource* resource = new KSSharedUIResource();
    return *resource;
}
