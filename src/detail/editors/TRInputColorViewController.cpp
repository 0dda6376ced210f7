/*
 * Lets the person choose a colour by sliders, number fields or a grid of recent and fixed colours,
 * and hands it to a completion block on saving. color_ is the one state behind all of them: an
 * input changes it through setColor, and updateAllUIWithCurrentColor then writes it back to
 * fields, sliders and preview. It packs four bytes, red, green and blue up to 255 and alpha as a
 * percentage up to 100. The rows are numbered in the same order, so a row's index is also the
 * index of its byte. Both KSColorNone and the caller's invalid colour are shown as no colour.
 */
#include "detail/editors/TRInputColorViewController.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

#include "detail/editors/TREditorsLocalized.h"
#include "platform/Format.h"
#include "platform/graphics/GraphicsContext.h"
#include "store/settings/TRSettingsDAO.h"
#include "ui/ScrollView.h"
#include "uikit/alert/KSPopAlertController.h"
#include "uikit/image/KSImageProcessExtension.h"
#include "uikit/scheme/TRUIResourceManager.h"

using platform::Color;
using platform::Rect;

namespace {

// The layout of the screen, at the phone's width; widths follow the screen.
constexpr double kColorWidth = 390;
// The frames are worked out for a width of 390, and the autoresizing masks adapt them. Four rows
// from 90 in steps of 40 end at 210 + 30 = 240, which leaves 10 up to the panel's bottom at 250.
constexpr Rect kColorPreviewFrame{10, 10, kColorWidth - 20, 60};
constexpr double kColorPanelTop = 80;
constexpr double kColorRowTop = 90;
constexpr double kColorRowStep = 40;
constexpr double kColorRowHeight = 30;
constexpr double kColorPanelBottomWithAlpha = 250;

struct ColorPaletteEntry {
    uint8_t red, green, blue;
};
constexpr ColorPaletteEntry kColorPalette[16] = {
    {255, 0, 0},     {243, 243, 0},  {0, 255, 0},     {0, 255, 255},   {0, 0, 255},  {255, 0, 255},
    {255, 255, 255}, {0, 0, 0},      {91, 58, 27},    {238, 129, 49},  {0, 162, 89}, {0, 122, 255},
    {10, 0, 73},     {217, 47, 138}, {137, 137, 137}, {191, 157, 116},
};

// Byte 0 is the lowest. Indexes 0 to 3 stand for red, green, blue and alpha.
uint8_t colorByte(KSColor color, int index) {
    return uint8_t(color >> (8 * index));
}

// Clears the one byte and puts the new value in its place; the other three stay. Index 1 with 0xFF
// turns 0x64000000 into 0x6400FF00.
KSColor colorWithByte(KSColor color, int index, uint8_t value) {
    const KSColor mask = KSColor(0xFF) << (8 * index);
    return (color & ~mask) | (KSColor(value) << (8 * index));
}

// The number a text starts with, as C's integer reading has it: leading
// blanks, a sign, digits; anything else reads as 0. Saturates far out.
long long colorLeadingInteger(const std::string& text) {
    size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i])))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+'))
        negative = text[i++] == '-';
    long long value = 0;
    // Capping at every digit keeps the product within range however long the text is. "12abc"
    // gives 12, "-5" gives -5 and an empty text 0; the caller clamps the result to its own range.
    for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i)
        value = std::min(value * 10 + (text[i] - '0'), 1000000000LL);
    return negative ? -value : value;
}

std::shared_ptr<KSImage> colorPanelImage(const Color& fill) {
    auto image = KSImageProcess::imageOfRoundRectWithSizeRadiusColor(KSGSize{24, 24}, 8, fill);
    // The caps of 10 cover the corners of radius 8, so stretching the 24 point image touches the 4
    // points in the middle and the corners stay round.
    if (image)
        image->setCapInsets(KSImageCapInsets{10, 10, 10, 10});
    return image;
}

} // namespace

// ---- TRInputColorTextLabel

void TRInputColorTextLabel::setTextShadowColor(const std::optional<Color>& color) {
    shadow_ = color;
    setNeedsDisplay();
}

void TRInputColorTextLabel::drawRect(const Rect& rect) {
    platform::GraphicsContext* context = platform::GraphicsContext::current();
    if (!context || !shadow_) {
        platform::Label::drawRect(rect);
        return;
    }
    // Saving and restoring the state keeps the shadow from spilling over into whatever is drawn
    // next in the same context.
    context->saveState();
    context->setShadow(platform::Size{0, 1}, 0, *shadow_);
    platform::Label::drawRect(rect);
    context->restoreState();
}

// ---- TRInputColorViewController

std::shared_ptr<TRInputColorViewController> TRInputColorViewController::
    inputViewControllerWithTitleSubTitleColorInvalidColorDisableAlphaCompletion(
        const std::string& title, const std::optional<std::string>& subTitle, KSColor color,
        KSColor invalidColor, bool disableAlpha, Completion completion) {
    auto screen = std::make_shared<TRInputColorViewController>();
    screen->inputTitle_ = title;
    screen->inputDescription_ = subTitle;
    screen->invalidColor_ = invalidColor;
    screen->completionBlock_ = std::move(completion);
    screen->disableAlpha_ = disableAlpha;
    screen->setTitle(title);
    // Decided once for the life of the screen, because cell count, cell order and grid height all
    // depend on it and have to agree.
    screen->showRecentColor_ = TRSettingsDAO::sharedDAO().recentInputColorCount() > 0;
    // KSColorNone and the invalid colour are folded into one start value, the invalid colour. The
    // field is set directly, since there is no preview to redraw yet.
    screen->color_ = color == invalidColor || KSColorIsNone(color) ? invalidColor : color;
    return screen;
}

KSColor TRInputColorViewController::systemColorOfIndex(uint64_t index) {
    // An index past the palette gives KSColorNone instead of reading beyond the table. Palette
    // colours are fully opaque, alpha 100.
    if (index >= kPaletteSize)
        return KSColorNone;
    const ColorPaletteEntry& e = kColorPalette[index];
    return KSColorMake(e.red, e.green, e.blue, 100);
}

KSColor TRInputColorViewController::recentColorOfIndex(uint64_t index) {
    if (index >= kRecentSlots)
        return KSColorNone;
    return TRSettingsDAO::sharedDAO().recentInputColorAtIndex(index);
}

// Maps a grid cell to its colour. With recents shown, the first kRecentSlots cells are the recents
// and the palette follows, so cell kRecentSlots is palette entry 0, the red. Without recents the
// palette starts at cell 0.
KSColor TRInputColorViewController::colorAtIndex(uint64_t index) const {
    if (!showRecentColor_)
        return systemColorOfIndex(index);
    if (index < kRecentSlots)
        return recentColorOfIndex(index);
    return systemColorOfIndex(index - kRecentSlots);
}

// Redraws the preview alone. Callers follow with updateAllUIWithCurrentColor to bring fields,
// sliders and the preview's text in line.
void TRInputColorViewController::setColor(KSColor color) {
    color_ = color;
    if (previewView_)
        previewView_->setNeedsDisplay();
}

bool TRInputColorViewController::showsNoColour() const {
    return KSColorIsNone(color_) || color_ == invalidColor_;
}

// Builds the views in their start positions. Texts, delegates and the final places, which depend
// on disableAlpha_ and showRecentColor_, follow in viewDidLoad.
void TRInputColorViewController::loadContentView() {
    TRUIResourceManager& scheme = TRUIResourceManager::currentScheme();
    const uint32_t flexibleWidth = platform::ViewAutoresizingFlexibleWidth;
    auto scroll = std::make_shared<platform::ScrollView>(Rect{0, 0, kColorWidth, 600});
    scroll->setBackgroundColor(scheme.commonContentBGColor());
    scroll->setAlwaysBounceVertical(true);

    innerContentView_ = std::make_shared<platform::View>(Rect{0, 0, kColorWidth, 420});
    innerContentView_->setAutoresizingMask(flexibleWidth);
    scroll->addSubview(innerContentView_);

    inputTitleLabel_ = std::make_shared<platform::Label>(Rect{15, 0, kColorWidth - 30, 0});
    inputTitleLabel_->setAutoresizingMask(flexibleWidth);
    innerContentView_->addSubview(inputTitleLabel_);

    // The preview on a chequered ground, so that alpha shows.
    auto chess = std::make_shared<platform::ImageView>(kColorPreviewFrame);
    // 40 by 6 tiles of 10 points make 400 by 60, enough for the preview's 370 by 60. On wider
    // screens the image is scaled to fill, and clipping cuts off the excess.
    chess->setImage(KSImageProcess::imageOfChessTileWithSizeXCountYCountColor1Color2(
        KSGSize{10, 10}, 40, 6, Color::whiteColor(), Color::white(0.85)));
    chess->setContentMode(platform::ViewContentMode::ScaleAspectFill);
    chess->setCornerRadius(8);
    chess->setClipsToBounds(true);
    chess->setAutoresizingMask(flexibleWidth);
    innerContentView_->addSubview(chess);
    // Ground, colour and text share one frame and are added in this order, so the colour covers
    // the chequers and the text lies on top.
    previewView_ = std::make_shared<KSCustomDrawView>(kColorPreviewFrame);
    previewView_->setBackgroundColor(Color::clearColor());
    previewView_->setCornerRadius(8);
    previewView_->setClipsToBounds(true);
    previewView_->setAutoresizingMask(flexibleWidth);
    innerContentView_->addSubview(previewView_);
    noneLabel_ = std::make_shared<TRInputColorTextLabel>(kColorPreviewFrame);
    noneLabel_->setFont(scheme.bigBoldTextFont());
    noneLabel_->setTextAlignment(platform::TextAlignment::Center);
    noneLabel_->setAutoresizingMask(flexibleWidth);
    innerContentView_->addSubview(noneLabel_);

    // Added before the rows, so that it lies behind them.
    panelImage_ = std::make_shared<platform::ImageView>(
        Rect{10, kColorPanelTop, kColorWidth - 20, kColorPanelBottomWithAlpha - kColorPanelTop});
    panelImage_->setImage(colorPanelImage(Color::whiteColor()));
    panelImage_->setAutoresizingMask(flexibleWidth);
    innerContentView_->addSubview(panelImage_);
    loadSliderRows(*innerContentView_);

    gridContainer_ = std::make_shared<platform::View>(
        Rect{10, kColorPanelBottomWithAlpha + 10, kColorWidth - 20, kGridHeightWithoutRecents});
    gridContainer_->setBackgroundColor(Color::whiteColor());
    gridContainer_->setAutoresizingMask(flexibleWidth);
    innerContentView_->addSubview(gridContainer_);
    // The empty frame is provisional; placeGridAndDescription sets the real one before the cells
    // are loaded.
    gridView_ = KSMakeCollectionScrollView<KSGridVerticalScrollView>(Rect{});
    gridView_->setAutoresizingMask(flexibleWidth | platform::ViewAutoresizingFlexibleHeight);
    gridContainer_->addSubview(gridView_);

    inputDescriptionLabel_ = std::make_shared<platform::Label>(Rect{15, 380, kColorWidth - 30, 20});
    inputDescriptionLabel_->setFont(scheme.smallTextFont());
    inputDescriptionLabel_->setTextColor(scheme.commonTextLightColor());
    inputDescriptionLabel_->setNumberOfLines(0);
    inputDescriptionLabel_->setAutoresizingMask(flexibleWidth);
    innerContentView_->addSubview(inputDescriptionLabel_);
    setContentView(scroll);
}

// Four rows of a label, a slider and a field; the alpha field has its own
// background and a percent sign.
void TRInputColorViewController::loadSliderRows(platform::View& holder) {
    TRUIResourceManager& scheme = TRUIResourceManager::currentScheme();
    const uint32_t flexibleWidth = platform::ViewAutoresizingFlexibleWidth;
    const uint32_t flexibleLeft = platform::ViewAutoresizingFlexibleLeftMargin;
    // At the width of 390 fields start at 305 and sliders run from 80 to 295. On wider screens the
    // sliders grow, while fields and percent sign keep their distance from the right edge.
    const double fieldX = kColorWidth - 85;
    for (int i = 0; i < 4; ++i) {
        const double y = kColorRowTop + kColorRowStep * i;
        labels_[i] = std::make_shared<platform::Label>(Rect{20, y, 55, kColorRowHeight});
        labels_[i]->setFont(scheme.normalTextFont());
        labels_[i]->setTextColor(scheme.commonTitleColor());
        holder.addSubview(labels_[i]);

        sliders_[i] = std::make_shared<platform::Slider>(Rect{80, y, fieldX - 90, kColorRowHeight});
        sliders_[i]->setMinimumValue(0);
        // The alpha row counts in percent, like the alpha byte itself, so no conversion is needed
        // between slider, field and colour.
        sliders_[i]->setMaximumValue(i == 3 ? 100 : 255);
        sliders_[i]->setAutoresizingMask(flexibleWidth);
        holder.addSubview(sliders_[i]);

        if (i == 3) {
            // Two points larger than the field on each side and added before it, so it shows as a
            // border behind the borderless field.
            alphaFieldImage_ = std::make_shared<platform::ImageView>(
                Rect{fieldX - 2, y - 2, 54, kColorRowHeight + 4});
            alphaFieldImage_->setImage(colorPanelImage(Color::white(0.94)));
            alphaFieldImage_->setAutoresizingMask(flexibleLeft);
            holder.addSubview(alphaFieldImage_);
        }
        fields_[i] = std::make_shared<platform::TextField>(Rect{fieldX, y, 50, kColorRowHeight});
        fields_[i]->setFont(scheme.normalTextFont());
        fields_[i]->setTextAlignment(platform::TextAlignment::Center);
        fields_[i]->setBorderStyle(i == 3 ? platform::TextBorderStyle::None
                                          : platform::TextBorderStyle::RoundedRect);
        fields_[i]->setKeyboardType(platform::KeyboardType::NumberPad);
        fields_[i]->setAutoresizingMask(flexibleLeft);
        holder.addSubview(fields_[i]);
    }
    alphaPercentLabel_ = std::make_shared<platform::Label>(
        Rect{fieldX + 54, kColorRowTop + kColorRowStep * 3, 20, kColorRowHeight});
    alphaPercentLabel_->setFont(scheme.normalTextFont());
    alphaPercentLabel_->setTextColor(scheme.commonTitleColor());
    alphaPercentLabel_->setText("%");
    alphaPercentLabel_->setAutoresizingMask(flexibleLeft);
    holder.addSubview(alphaPercentLabel_);
}

void TRInputColorViewController::viewDidLoad() {
    TRBasicViewController::viewDidLoad();
    inputDescriptionLabel_->setText(inputDescription_.value_or(""));
    static const char* const kNames[4] = {"Red", "Green", "Blue", "Alpha"};
    // The screen holds the sliders and the sliders hold their actions. A strong pointer in the
    // action would close that circle and keep the screen alive.
    std::weak_ptr<TRInputColorViewController> weak = roleOfScreen<TRInputColorViewController>();
    for (int i = 0; i < 4; ++i) {
        labels_[i]->setText(TREditorsLocalizedString(kNames[i]));
        fields_[i]->setInputAccessoryView(keyboardAccessoryView());
        fields_[i]->setDelegate(roleOfScreen<platform::TextFieldDelegate>());
        sliders_[i]->addTargetActionForControlEvents(
            this,
            [weak](platform::Control& sender, const platform::Event*) {
                if (auto self = weak.lock())
                    self->changeSliderValue(static_cast<platform::Slider&>(sender));
            },
            platform::ControlEventValueChanged);
    }
    // Without alpha the panel ends 18 points below the blue row: 200 + 18 - 80 gives a height of
    // 138 instead of 170. This has to come before placeGridAndDescription, which places the grid
    // by the panel's bottom edge.
    if (disableAlpha_) {
        Rect panel = panelImage_->frame();
        panel.height = labels_[2]->frame().maxY() + 18 - panel.y;
        panelImage_->setFrame(panel);
        for (const std::shared_ptr<platform::View>& v :
             std::initializer_list<std::shared_ptr<platform::View>>{
                 labels_[3], sliders_[3], fields_[3], alphaFieldImage_, alphaPercentLabel_})
            v->setHidden(true);
    }
    placeGridAndDescription();
    // Data source and handler are set before reloadData, which needs them to fill the grid.
    gridView_->setDataSource(roleOfScreen<KSCollectionScrollViewDataSource>());
    gridView_->setHandler(roleOfScreen<KSCollectionScrollViewHandler>());
    gridView_->reloadData();
    previewView_->setDrawer(roleOfScreen<KSCustomDrawViewDrawer>());
    updateAllUIWithCurrentColor();
}

// Stacks grid and description under the panel with gaps of 10. With the alpha row the panel ends
// at 250 and the grid starts at 260; without it the grid starts at 228.
void TRInputColorViewController::placeGridAndDescription() {
    const Rect panel = panelImage_->frame();
    Rect container = gridContainer_->frame();
    container.y = panel.maxY() + 10;
    container.height = showRecentColor_ ? kGridHeightWithRecents : kGridHeightWithoutRecents;
    gridContainer_->setFrame(container);
    gridContainer_->setCornerRadius(10);
    gridView_->setFrame(Rect{4, 4, container.width - 8, container.height - 8});
    gridView_->setPreferSlotSize(platform::Size{36, 36}, false, false);
    Rect description = inputDescriptionLabel_->frame();
    description.y = container.maxY() + 10;
    inputDescriptionLabel_->setFrame(description);
}

void TRInputColorViewController::updateAllUIWithCurrentColor() {
    // The controls are made with the view, so before that there is nothing to update; viewDidLoad
    // calls this once they exist.
    if (!isViewLoaded())
        return;
    for (int i = 0; i < 4; ++i) {
        const uint8_t byte = colorByte(color_, i);
        fields_[i]->setText(KSFormat("%u", unsigned(byte)));
        sliders_[i]->setValue(byte);
    }
    if (showsNoColour()) {
        noneLabel_->setText(TREditorsLocalizedString("InputColor_Invalid"));
        noneLabel_->setTextColor(Color{0, 0, 0, 1});
        noneLabel_->setTextShadowColor(Color{1, 1, 1, 0.5});
    } else {
        const double r = KSColorRedByte(color_) / 255.0, g = KSColorGreenByte(color_) / 255.0,
                     b = KSColorBlueByte(color_) / 255.0;
        // Weighted brightness from 0 to 1. Pure blue gives 0.114 and gets white text; the yellow
        // 243, 243, 0 gives about 0.84 and gets black.
        const double luminance = 0.299 * r + 0.587 * g + 0.114 * b;
        const double alpha = std::min(KSColorAlphaByte(color_) / 100.0, 1.0);
        noneLabel_->setText(KSFormat("#%02x%02x%02x", unsigned(KSColorRedByte(color_)),
                                     unsigned(KSColorGreenByte(color_)),
                                     unsigned(KSColorBlueByte(color_))));
        // At an alpha of 0.3 or less the light chequers show through, so the text stays black even
        // on a dark colour.
        noneLabel_->setTextColor(luminance < 0.5 && alpha > 0.3 ? Color{1, 1, 1, 1}
                                                                : Color{0, 0, 0, 1});
        // The shadow's grey runs against the brightness, light under dark colours and dark under
        // light ones, to set the text off from its ground.
        noneLabel_->setTextShadowColor(Color::white(1 - luminance, 0.5));
    }
    previewView_->setNeedsDisplay();
}

void TRInputColorViewController::changeSliderValue(platform::Slider& slider) {
    int index = -1;
    for (int i = 0; i < 4; ++i)
        if (sliders_[i].get() == &slider)
            index = i;
    // A slider that is not one of the four rows changes nothing.
    if (index < 0)
        return;
    // Starting from no colour, moving red, green or blue also sets alpha to 100, so that the new
    // colour is opaque. If the alpha slider itself is moved, its own value counts.
    if (KSColorIsNone(color_) && index != 3) {
        sliders_[3]->setValue(100);
        color_ = colorWithByte(color_, 3, 100);
    }
    const double value = std::clamp(slider.value(), 0.0, index == 3 ? 100.0 : 255.0);
    // The fraction is cut off, 127.9 becoming 127, and the update below moves the slider to that
    // whole number.
    setColor(colorWithByte(color_, index, uint8_t(value)));
    updateAllUIWithCurrentColor();
}

int TRInputColorViewController::fieldIndex(const platform::TextField& field) const {
    for (int i = 0; i < 4; ++i)
        if (fields_[i].get() == &field)
            return i;
    return -1;
}

void TRInputColorViewController::textFieldDidEndEditing(platform::TextField& field) {
    const int index = fieldIndex(field);
    if (index < 0)
        return;
    const long long limit = index == 3 ? 100 : 255;
    // Clamping comes before the cast to a byte, which would otherwise wrap: 300 in the red field
    // becomes 255, not 44. Negative numbers and an empty field give 0.
    const long long value = std::clamp(colorLeadingInteger(field.text()), 0LL, limit);
    setColor(colorWithByte(color_, index, uint8_t(value)));
    updateAllUIWithCurrentColor();
}

bool TRInputColorViewController::textFieldShouldReturn(platform::TextField& field) {
    const int index = fieldIndex(field);
    if (index >= 0) {
        // Return walks through the fields in a circle, from alpha back to red. With the alpha row
        // hidden, blue is followed by red.
        int next = (index + 1) % 4;
        if (next == 3 && fields_[3]->isHidden())
            next = 0;
        fields_[next]->becomeFirstResponder();
    }
    return true;
}

void TRInputColorViewController::drawCustomViewInRect(KSCustomDrawView& view, const Rect& rect) {
    (void)rect;
    platform::GraphicsContext* context = platform::GraphicsContext::current();
    // Leaving the view unpainted lets the chequers show for no colour. The check also stands
    // before the colour is converted and dereferenced below.
    if (!context || showsNoColour())
        return;
    context->setFillColor(*TRPlatformColorOfKSColor(color_));
    // The fill covers the whole bounds, not just the rectangle asked for. Its alpha lets the
    // chequers shine through.
    context->fillRect(view.bounds());
}

uint64_t TRInputColorViewController::numberOfCellsForCollectionScrollView(KSCollectionScrollView&) {
    // Has to match the mapping in colorAtIndex, which depends on the same flag.
    return showRecentColor_ ? kRecentSlots + kPaletteSize : kPaletteSize;
}

std::shared_ptr<KSCollectionScrollCell>
TRInputColorViewController::collectionScrollViewCellForIndex(KSCollectionScrollView& view,
                                                             uint64_t index) {
    // A reused cell still has the colour of its former place, so it is set anew. If there is no
    // cell to reuse, or one of another type, a new slot is made.
    if (auto slot = std::dynamic_pointer_cast<TRColorSlot>(view.dequeueReusableCell())) {
        slot->setColor(colorAtIndex(index));
        return slot;
    }
    return TRColorSlot::slotWithColor(colorAtIndex(index));
}

void TRInputColorViewController::collectionScrollViewDidSelectedCellAtIndex(KSCollectionScrollView&,
                                                                            uint64_t index) {
    KSColor picked = colorAtIndex(index);
    // A cell whose alpha byte is 0xFF leaves the colour unchanged; alphas set on this screen end
    // at 100. With alpha disabled, a recent colour saved at 40 percent is taken at 100, since no
    // alpha control is visible to change it.
    if (KSColorAlphaByte(picked) <= 0xFE)
        setColor(disableAlpha_ ? colorWithByte(picked, 3, 100) : picked);
    updateAllUIWithCurrentColor();
}

std::optional<std::string> TRInputColorViewController::titleForKeyOperationButton() const {
    return TREditorsLocalizedString("Save");
}

// Hands the result to the completion block, which decides by its return value whether the screen
// closes. Without a block the button does nothing.
void TRInputColorViewController::onClickKeyOperation() {
    if (!completionBlock_)
        return;
    auto keep = sharedScreen(); // the completion may drop the caller's reference
    std::optional<std::string> message;
    // The caller's own invalid colour goes out as KSColorNone, so the block has one value to test
    // for no colour.
    const bool close = completionBlock_(color_ == invalidColor_ ? KSColorNone : color_, message);
    // A message is shown whatever the block returned, so it can explain a refusal or accompany a
    // success.
    if (message && !message->empty())
        KSPopAlertController::showAlertWithTitleMessageInViewController(std::nullopt, *message,
                                                                        nullptr);
    // A refused colour is not added to the recents, and the screen stays open for another try.
    if (!close)
        return;
    TRSettingsDAO::sharedDAO().addRecentInputColor(color_);
    popViewControllerAnimated(true);
}
