/*
 * Builds the buttons of the markup screen, decides which are shown and places them around the
 * edges of the content view. A static table drives this: createButtons makes one button per entry
 * and stores it in buttons_, and a tap goes through runButtonAction to the matching controller
 * method. Visibility lives in each button's alpha, which adjustButtonsAndLayout sets from the UI
 * state and the selection and layoutButtons reads back. The alphas must therefore be up to date
 * before a layout, and createButtons must have run before there is anything to place.
 */
#include <algorithm>
#include <cmath>

#include "foundation/image/KSImageNamed.h"
#include "foundation/runtime/KSDevice.h"
#include "markup/annotation/MUShapes.h"
#include "markup/editor/TRMarkUpViewController.h"

using platform::Point;
using platform::Rect;

namespace {

struct MarkUpButtonSpec {
    TRMarkUpViewController::Button field;
    // Base image name; createButtons appends "_hl" to it for the highlighted state, so an entry
    // names two images.
    const char* image;
    // Compared with the ButtonGroup constants in layoutButtons, so the numbers must agree with
    // them: the screen group has fixed places, the style group fills the row, and the rest goes to
    // the item column.
    int64_t group;
};

// In the order they are added to the content view, which is also the order
// in which the style row and the item column are filled.
constexpr MarkUpButtonSpec kMarkUpButtonSpecs[] = {
    {TRMarkUpViewController::ButtonBack, "markup_btn_back", 0},
    {TRMarkUpViewController::ButtonSave, "markup_btn_save", 0},
    {TRMarkUpViewController::ButtonRecover, "markup_btn_clean", 0},
    {TRMarkUpViewController::ButtonAdd, "markup_btn_add", 2},
    {TRMarkUpViewController::ButtonDeletePoint, "markup_btn_delete_point", 2},
    {TRMarkUpViewController::ButtonCopy, "markup_btn_copy", 2},
    {TRMarkUpViewController::ButtonDeleteItem, "markup_btn_delete_item", 2},
    {TRMarkUpViewController::ButtonMove, "markup_btn_move", 2},
    {TRMarkUpViewController::ButtonQuitMove, "markup_btn_save", 2},
    {TRMarkUpViewController::ButtonSendToBack, "markup_btn_toback", 2},
    {TRMarkUpViewController::ButtonBringToFront, "markup_btn_front", 2},
    {TRMarkUpViewController::ButtonAlpha, "markup_btn_alpha", 1},
    {TRMarkUpViewController::ButtonLineWidth, "markup_btn_linew", 1},
    {TRMarkUpViewController::ButtonLineColor, "markup_btn_linecolor", 1},
    {TRMarkUpViewController::ButtonFillColor, "markup_btn_color", 1},
    {TRMarkUpViewController::ButtonTextSize, "markup_btn_tsize", 1},
    {TRMarkUpViewController::ButtonText, "markup_btn_text", 1},
};

constexpr double kMarkUpButtonSide = 48;

// The gap between n buttons along a length, n as many as fit with the
// minimum gap but at least 5.
double markUpGapAlong(double length, double margins, double minimumGap) {
    // There is one gap fewer than buttons, so one gap is added to the free length before dividing
    // by a whole step. Length 375, margins 24 and minimum 12 give 363 / 60 = 6.05, so 6 buttons
    // with a gap of (351 - 288) / 5 = 12.6. The 0.001 keeps a quotient rounded to just under a
    // whole number from losing a button.
    double n =
        std::floor((length - margins + minimumGap) / (kMarkUpButtonSide + minimumGap) + 0.001);
    // Forcing 5 can push the gap below the minimum: length 280 with margins 24 and minimum 12 fits
    // 4, and 5 buttons leave (256 - 240) / 4 = 4.
    n = std::max(n, 5.0);
    if (n < 2)
        return 0;
    return (length - margins - kMarkUpButtonSide * n) / (n - 1);
}

} // namespace

void TRMarkUpViewController::createButtons() {
    const auto& content = contentView();
    // The controller owns the buttons through buttons_, so a strong pointer in their handlers
    // would form a cycle and keep it alive.
    std::weak_ptr<TRMarkUpViewController> weakSelf = selfAs<TRMarkUpViewController>();
    for (const auto& spec : kMarkUpButtonSpecs) {
        auto button = platform::Button::buttonWithType(platform::ButtonType::Custom);
        button->setFrame(Rect{0, 0, kMarkUpButtonSide, kMarkUpButtonSide});
        std::string name = spec.image;
        button->setImageForState(KSImageNamed(name), platform::ControlStateNormal);
        button->setImageForState(KSImageNamed(name + "_hl"), platform::ControlStateHighlighted);
        button->setTag(spec.group);
        Button which = spec.field;
        button->addTargetActionForControlEvents(
            this,
            [weakSelf, which](platform::Control&, const platform::Event*) {
                if (auto self = weakSelf.lock())
                    self->runButtonAction(which);
            },
            platform::ControlEventTouchUpInside);
        content->addSubview(button);
        buttons_[spec.field] = button;
    }
    // Sets the alphas only; the buttons stay stacked at the origin until a call that asks for
    // layout.
    adjustButtonsAndLayout(false);
}

void TRMarkUpViewController::runButtonAction(Button which) {
    switch (which) {
    case ButtonBack:
        onClickBackOperation();
        break;
    case ButtonSave:
        saveAction();
        break;
    case ButtonRecover:
        clearAllAction();
        break;
    case ButtonAdd:
        showShapeMenu();
        break;
    case ButtonDeletePoint:
        deleteSelectedPoint();
        break;
    case ButtonCopy:
        duplicateSelectedAnnotation();
        break;
    case ButtonDeleteItem:
        deleteSelectedAnnotation();
        break;
    case ButtonMove:
        setMoveMode(true);
        break;
    case ButtonQuitMove:
        setMoveMode(false);
        break;
    case ButtonSendToBack:
        sendSelectedToBack();
        break;
    case ButtonBringToFront:
        bringSelectedToFront();
        break;
    case ButtonAlpha:
        showAlphaEditor();
        break;
    case ButtonLineWidth:
        showLineWidthEditor();
        break;
    case ButtonLineColor:
        showLineColorEditor();
        break;
    case ButtonFillColor:
        showFillColorEditor();
        break;
    case ButtonTextSize:
        showTextSizeEditor();
        break;
    case ButtonText:
        showTextEditor();
        break;
    case ButtonCount:
        break;
    }
}

// The answer depends on the numeric item type: type 6 gets line colour, fill and both text buttons
// but no line width, while type 3 gets everything here except fill. ButtonAlpha falls to the
// default although it sits in the style group, because adjustButtonsAndLayout shows it itself for
// types 1 to 10.
bool TRMarkUpViewController::isStyleButtonShownForType(Button which, TRMarkupItemType type) const {
    switch (which) {
    case ButtonLineColor:
        return type >= 1 && type <= 10;
    case ButtonFillColor:
        return type == 4 || type == 5 || type == 6 || type == 7 || type == 9;
    case ButtonLineWidth:
        return type >= 1 && type <= 10 && type != 6;
    case ButtonText:
    case ButtonTextSize:
        return type == 3 || type == 4 || type == 6 || type == 7;
    default:
        return false;
    }
}

// Starts with everything hidden and switches on what the state allows, so outside the normal UI
// state, or without a container view, no button shows. Move mode leaves just the button that ends
// it.
void TRMarkUpViewController::adjustButtonsAndLayout(bool layout) {
    std::array<bool, ButtonCount> shown{};
    if (uiState_ == TRMarkUpUIStateNormal && containerView_) {
        if (containerView_->isMoveModeOn()) {
            shown[ButtonQuitMove] = true;
        } else {
            shown[ButtonBack] = true;
            shown[ButtonAdd] = true;
            shown[ButtonSave] = hasUnsavedChange_;
            shown[ButtonRecover] = containerView_->hasMarkup();
            MUAnnotation* selected = containerView_->selectedAnnotation();
            // With nothing selected this passes null; the test of selected below then keeps the
            // item buttons hidden whatever type comes back.
            TRMarkupItemType type = markupItemTypeForAnnotation(selected);
            // A deletable point takes precedence over its item: the delete point button replaces
            // all the item and style buttons.
            if (containerView_->canDeleteSelectedPoint()) {
                shown[ButtonDeletePoint] = true;
            } else if (selected && type >= 1 && type <= 10) {
                for (Button b : {ButtonCopy, ButtonMove, ButtonBringToFront, ButtonSendToBack,
                                 ButtonDeleteItem, ButtonAlpha})
                    shown[b] = true;
                for (Button b : {ButtonLineColor, ButtonFillColor, ButtonLineWidth, ButtonText,
                                 ButtonTextSize})
                    shown[b] = isStyleButtonShownForType(b, type);
            }
        }
    }
    for (size_t i = 0; i < ButtonCount; ++i)
        if (buttons_[i])
            buttons_[i]->setAlpha(shown[i] ? 1 : 0);
    if (layout)
        layoutButtons();
}

void TRMarkUpViewController::refreshButtonsAnimated(bool animated) {
    if (!animated) {
        adjustButtonsAndLayout(true);
        return;
    }
    std::weak_ptr<TRMarkUpViewController> weakSelf = selfAs<TRMarkUpViewController>();
    // Alpha and position both change inside the block, so buttons fade and move together.
    platform::View::animateWithDurationAnimations(0.25, [weakSelf] {
        if (auto self = weakSelf.lock())
            self->adjustButtonsAndLayout(true);
    });
}

void TRMarkUpViewController::layoutButtons() {
    const auto& content = contentView();
    // The back button stands for all of them: createButtons fills the whole table in one pass, and
    // the loops below use the entries without a null check.
    if (!content || !buttons_[ButtonBack])
        return;
    Rect b = content->bounds();
    double left = contentPaddingLeft() + 12;
    double right = contentPaddingRight() + 12;
    double top = contentPaddingTop() + 8;
    double bottom = contentPaddingBottom() + 12;
    bool wide = KSDevice::currentDeviceWindowWidth() >= 500;
    double minimumGap = wide ? 48 : 12;
    double hGap = markUpGapAlong(b.width, left + right, minimumGap);
    double vGap = markUpGapAlong(b.height, top + bottom, minimumGap);
    // The axis with the larger gap is fitted again with the smaller gap as its minimum, which
    // matters when the 5-button floor squeezed the other axis. A wide 667 x 375 view without
    // padding starts with gaps of 51.2 across and 28.75 down; refitting the width packs 8 buttons
    // instead of 7, with a gap of 37.
    if (hGap < vGap + 0.01)
        vGap = markUpGapAlong(b.height, top + bottom, hGap);
    else if (hGap > vGap + 0.01)
        hGap = markUpGapAlong(b.width, left + right, vGap);
    double column = hGap + kMarkUpButtonSide;
    double row = vGap + kMarkUpButtonSide;

    Point back{b.x + left + 24, b.y + top + 24};
    buttons_[ButtonBack]->setCenter(back);
    buttons_[ButtonRecover]->setCenter(Point{back.x, back.y + row});
    buttons_[ButtonSave]->setCenter(Point{back.x + column, back.y});

    Point corner{b.x + b.width - right - 24, b.y + b.height - bottom - 24};
    bool anyStyle = false;
    for (const auto& spec : kMarkUpButtonSpecs)
        if (spec.group == ButtonGroupStyle && buttons_[spec.field]->alpha() > 0.5)
            anyStyle = true;
    Point styleStart = corner;
    Point itemStart = corner;
    // On a wide window both runs leave the corner itself free. On a narrow one the style row
    // starts in the corner, and the item column moves up a row only if a style button is shown.
    if (wide) {
        styleStart = Point{corner.x - column, corner.y};
        itemStart = Point{corner.x, corner.y - row};
    } else if (anyStyle) {
        itemStart = Point{corner.x, corner.y - row};
    }

    // The style row runs leftwards and turns up at the left margin; the item
    // column runs upwards and turns left at the top margin.
    Point style = styleStart;
    // In a 320 wide view without padding the step is 62, so centres run 284, 222, 160, 98, 36 and
    // a sixth button goes above the fifth. The slack of 2 in the test tolerates rounding when a
    // button lands exactly on the margin.
    bool styleUp = false;
    Point item = itemStart;
    bool itemLeft = false;
    bool firstStyle = true;
    bool firstItem = true;
    for (const auto& spec : kMarkUpButtonSpecs) {
        auto& button = buttons_[spec.field];
        if (spec.group == ButtonGroupScreen)
            continue;
        // Hidden buttons wait in the corner, so in an animated refresh they come out of it when
        // shown and return to it when hidden.
        if (button->alpha() < 0.5) {
            button->setCenter(corner);
            continue;
        }
        if (spec.group == ButtonGroupStyle) {
            if (!firstStyle) {
                if (!styleUp && style.x - column - 24 - left < b.x - 2)
                    styleUp = true;
                style = styleUp ? Point{style.x, style.y - row} : Point{style.x - column, style.y};
            }
            firstStyle = false;
            button->setCenter(style);
        } else {
            if (!firstItem) {
                if (!itemLeft && item.y - row - 24 - top < b.y - 2)
                    itemLeft = true;
                item = itemLeft ? Point{item.x - column, item.y} : Point{item.x, item.y - row};
            }
            firstItem = false;
            button->setCenter(item);
        }
    }
}

// The area left inside the outer ring of buttons, in the coordinates of the given view. The
// margins repeat those of layoutButtons plus one button side, so the two must change together. A
// 375 x 667 content view without padding gives 255 x 551 at (60, 56); a view too small for the
// ring gives a zero size, not a negative one.
Rect TRMarkUpViewController::viewportForButtonMenuInView(const platform::View* view) const {
    const auto& content = contentView();
    if (!content)
        return Rect{};
    Rect b = content->bounds();
    double l = contentPaddingLeft() + 12 + 48;
    double r = contentPaddingRight() + 12 + 48;
    double t = contentPaddingTop() + 8 + 48;
    double bo = contentPaddingBottom() + 12 + 48;
    Rect area{b.x + l, b.y + t, std::max(0.0, b.width - l - r), std::max(0.0, b.height - t - bo)};
    return content->convertRectToView(area, view);
}
