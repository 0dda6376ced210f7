/*
 * Carries out what the user asks for on the markup screen: adding, copying, ordering and removing
 * annotations, editing their styles, filling shapes with images and drawing by hand. A style
 * editor writes into the style of the annotation that was selected when it opened, then
 * didEditSelectedStyle marks the drawing as changed and redraws. An image fill takes a longer way,
 * from the colour editor through a source sheet and a picker to handleDidPickFillImage. Hand
 * drawing moves uiState_ from normal through transition to drawing and back. Blocks that run later
 * hold the controller weakly, so they do nothing once it is gone.
 */
#include <algorithm>
#include <filesystem>

#include "foundation/image/KSImageCodec.h"
#include "foundation/log/KSFileLog.h"
#include "foundation/media/KSMediaFunctions.h"
#include "markup/annotation/MUPolyShape.h"
#include "markup/annotation/MUShapes.h"
#include "markup/editor/TRMarkUpLocalized.h"
#include "markup/editor/TRMarkUpPickerSeams.h"
#include "markup/editor/TRMarkUpViewController.h"
#include "markup/editors/MUAlphaEditor.h"
#include "markup/editors/MUColorEditor.h"
#include "markup/editors/MULineWidthEditor.h"
#include "markup/editors/MUTextEditor.h"
#include "markup/editors/MUTextSizeEditor.h"
#include "platform/Dispatch.h"
#include "ui/NavigationController.h"
#include "uikit/alert/KSPopAlertAction.h"
#include "uikit/alert/KSPopAlertController.h"
#include "uikit/drawing/KSDrawingHelpers.h"
#include "uikit/image/KSImageProcessExtension.h"
#include "uikit/scheme/TRUIResourceManager.h"
#include "uikit/shadow/KSShadowMenu.h"
#include "uikit/shadow/TRShadowMenuCell.h"
#include "uikit/table/KSSimpleCellSection.h"

using platform::Point;
using platform::Rect;

namespace {

// A null annotation and one that is not a MUShape both give false, because dynamic_cast yields
// null for them; callers can pass the selection unchecked.
bool markUpIsAreaShape(const MUAnnotation* annotation) {
    auto* shape = dynamic_cast<const MUShape*>(annotation);
    return shape && shape->isShapeOfArea();
}

// The offset shortened per axis so that the moved rect stays inside.
KSGPoint markUpOffsetInside(const KSGRect& rect, const Rect& bounds, double dx, double dy) {
    // Limits a positive dx to the room left on the right: a rect from 80 to 90 in bounds 0 to 100
    // turns 30 into 10. The outer max with 0 matters when the rect already sticks out, where the
    // room is negative and would otherwise push it the opposite way.
    if (dx > 0)
        dx = std::max(0.0, std::min(dx, bounds.maxX() - (rect.origin.x + rect.size.width)));
    else if (dx < 0)
        dx = std::min(0.0, std::max(dx, bounds.x - rect.origin.x));
    // The y axis is limited on its own, so a rect touching the bottom edge can still move
    // sideways.
    if (dy > 0)
        dy = std::max(0.0, std::min(dy, bounds.maxY() - (rect.origin.y + rect.size.height)));
    else if (dy < 0)
        dy = std::min(0.0, std::max(dy, bounds.y - rect.origin.y));
    // An axis with no room comes back as 0; duplicateSelectedAnnotation relies on that to try the
    // other direction.
    return KSGPoint{dx, dy};
}

} // namespace

// ---- New annotations and the shape menu ---------------------------------------------

std::shared_ptr<MUAnnotation>
TRMarkUpViewController::annotationForMarkupItemType(TRMarkupItemType type) {
    // The accepted range must match the loop in showShapeMenu. A null return also covers a missing
    // canvas, which lets addAnnotationOfType use containerView_ without its own check.
    if (!containerView_ || type < 1 || type > 7)
        return nullptr;
    // The visible area is in view coordinates, while annotations live in canvas coordinates, so it
    // is converted and clipped before a shape is placed in it.
    Rect visible = containerView_->visibleBounds();
    Rect rect = containerView_->convertRectToCanvasClipToBounds(visible, true);
    // One inset, a tenth of the height, serves both axes: a 400 by 300 area gives 30 and a shape
    // of 340 by 240. In a very narrow area the width stops at 0 instead of going negative, as with
    // width 50 and height 300.
    double inset = rect.height / 10;
    KSGRect reduced{
        {rect.x + inset, rect.y + inset},
        {std::max(0.0, rect.width - 2 * inset), std::max(0.0, rect.height - 2 * inset)}};
    switch (type) {
    case TRMarkupItemTypeLine:
        return MUAnnotation::initWithRectStyle<MUPolyline>(reduced,
                                                           defaultStyles_.defaultLineStyle().get());
    case TRMarkupItemTypeArrow:
    case TRMarkupItemTypeMeasure: {
        // The arrow kinds set values of their own, so they start from a separate style made from
        // the default line style. Setting them on the default itself would give later lines arrow
        // heads and labels.
        auto style = MUAnnotationStyle::initWithStyle(defaultStyles_.defaultLineStyle().get());
        bool measure = type == TRMarkupItemTypeMeasure;
        style->setIntegerForStyleOfID(measure ? MUArrowEndTypeBothHeads : MUArrowEndTypeHeadAtEnd,
                                      MUAnnotationStyleIDArrowEndType);
        // A measure starts with a placeholder label for the user to replace. A plain arrow passes
        // nil, so it does not take over a label from the default line style.
        style->setTextForStyleOfID(measure ? std::optional<std::string>("???") : std::nullopt,
                                   MUAnnotationStyleIDText);
        return MUAnnotation::initWithRectStyle<MUArrow>(reduced, style.get());
    }
    case TRMarkupItemTypeBox:
        return MUAnnotation::initWithRectStyle<MUBox>(reduced,
                                                      defaultStyles_.defaultAreaStyle().get());
    case TRMarkupItemTypePolygon:
        return MUAnnotation::initWithRectStyle<MUPolygon>(reduced,
                                                          defaultStyles_.defaultAreaStyle().get());
    case TRMarkupItemTypeCircle:
        return MUAnnotation::initWithRectStyle<MUEllipse>(reduced,
                                                          defaultStyles_.defaultAreaStyle().get());
    case TRMarkupItemTypeText: {
        // The 100 by 60 box is centred in view coordinates: in a visible area of 400 by 300 at the
        // origin it starts at 150, 120. As it is converted afterwards, its size on the canvas
        // follows the current zoom.
        Rect box{visible.x + (visible.width - 100) / 2, visible.y + (visible.height - 60) / 2, 100,
                 60};
        Rect textRect = containerView_->convertRectToCanvasClipToBounds(box, true);
        // If clipping leaves nothing of the centred box, the text takes the same inset rectangle
        // as the other shapes, so it does not start with an empty one.
        KSGRect r =
            (textRect.width <= 0 || textRect.height <= 0) ? reduced : KSGRectFromPlatform(textRect);
        return MUAnnotation::initWithRectStyle<MUText>(r, defaultStyles_.defaultTextStyle().get());
    }
    default:
        return nullptr;
    }
}

// An unsupported kind adds nothing. The new annotation becomes the selection, so the style editors
// act on it straight away.
void TRMarkUpViewController::addAnnotationOfType(TRMarkupItemType type) {
    if (auto annotation = annotationForMarkupItemType(type))
        containerView_->addAnnotationSelected(annotation, true);
}

// Builds the menu anew on each call: the seven kinds annotationForMarkupItemType can make,
// followed by free-hand drawing, which has no kind here and goes to startHandDrawing instead.
void TRMarkUpViewController::showShapeMenu() {
    const TRUIResourceManager& scheme = TRUIResourceManager::currentScheme();
    auto section =
        KSSimpleCellSection::sectionWithTitleFontColorBackgroundColorContentPaddingCapacity(
            TRMarkUpLocalizedString("PhotoMarkup_Shape_Menu_Title"),
            scheme.menuCellSectionTitleFont(), scheme.menuCellSectionTitleColor(),
            scheme.menuCellBGColor(), platform::EdgeInsets{6, 10, 10, 10}, 4);
    // The cells keep these blocks for as long as the menu lives; a strong reference would let the
    // menu keep the controller alive.
    std::weak_ptr<TRMarkUpViewController> weakSelf = selfAs<TRMarkUpViewController>();
    for (uint8_t t = 1; t <= 7; ++t) {
        auto type = TRMarkupItemType(t);
        section->addCell(TRShadowMenuCell::cellWithTitleIconNameButtonImageDidSelectRowBlock(
            titleForMarkupItemType(type).value_or(""), menuIconNameForMarkupItemType(type), nullptr,
            [weakSelf, type](KSSimpleCell&, bool*, KSSimpleCellCheckAction*) {
                if (auto self = weakSelf.lock())
                    self->addAnnotationOfType(type);
            }));
    }
    section->addCell(TRShadowMenuCell::cellWithTitleIconNameButtonImageDidSelectRowBlock(
        TRMarkUpLocalizedString("PhotoMarkup_Shape_Menu_TT_FreeDraw"), "markup_icon_shape_free",
        nullptr, [weakSelf](KSSimpleCell&, bool*, KSSimpleCellCheckAction*) {
            if (auto self = weakSelf.lock())
                self->startHandDrawing();
        }));
    auto menu = std::make_shared<TRShadowMenu>(std::vector<KSShadowMenu::SectionPtr>{section});
    // The aliasing constructor shares the controller's existing reference count while pointing at
    // its KSShadowPanelDelegate base. A shared_ptr made from the bare pointer would start a second
    // count and delete the controller twice.
    menu->setDelegate(std::shared_ptr<KSShadowPanelDelegate>(
        selfAs<TRMarkUpViewController>(), static_cast<KSShadowPanelDelegate*>(this)));
    platform::View* host = view().get();
    const auto& add = buttons_[ButtonAdd];
    // The viewport and the button's rectangle are both expressed in the host view, so that the
    // menu is placed in a single coordinate system.
    menu->presentInViewViewportTargetRectAnimation(host, viewportForButtonMenuInView(host),
                                                   add->convertRectToView(add->bounds(), host),
                                                   KSShadowPanelPresentAnimationFadeIn);
}

// ---- Item actions -------------------------------------------------------------------

void TRMarkUpViewController::duplicateSelectedAnnotation() {
    MUAnnotation* selected = containerView_->selectedAnnotation();
    if (!selected)
        return;
    // Works on a separate annotation, so the offset below leaves the selected one where it is.
    auto copy = MUAnnotation::initWithAnnotation(*selected);
    if (!copy)
        return;
    KSGRect rect = copy->geometryBounds();
    Rect bounds = containerView_->canvasBounds();
    // Shifts the copy by up to 30 on both axes so that it can be told from the original. With a
    // rect from 900 to 1000 on a canvas 1000 wide there is no room on the right, so the second try
    // goes 30 to the left. A partial shift, say 10, is kept as it is.
    KSGPoint offset = markUpOffsetInside(rect, bounds, 30, 30);
    if (offset.x == 0)
        offset = markUpOffsetInside(rect, bounds, -30, 30);
    // When neither direction has room, for instance for a shape as large as the canvas, the copy
    // stays exactly over the original.
    if (offset.x != 0 || offset.y != 0)
        copy->editWithOffset(offset.x, offset.y);
    containerView_->addAnnotationSelected(copy, true);
}

// Asking for the mode that is already on returns early, which spares an animated button refresh.
void TRMarkUpViewController::setMoveMode(bool on) {
    if (containerView_->isMoveModeOn() == on)
        return;
    containerView_->setMoveModeOn(on);
    refreshButtonsAnimated(true);
}

// Without a selection this does nothing; the two ordering actions below follow the same rule.
void TRMarkUpViewController::deleteSelectedAnnotation() {
    if (MUAnnotation* selected = containerView_->selectedAnnotation())
        containerView_->removeAnnotation(selected);
}

// The buttons are refreshed here because the selected point has changed while the annotation may
// still be selected.
void TRMarkUpViewController::deleteSelectedPoint() {
    containerView_->deleteSelectedPoint();
    refreshButtonsAnimated(true);
}

void TRMarkUpViewController::sendSelectedToBack() {
    if (MUAnnotation* selected = containerView_->selectedAnnotation())
        containerView_->sendAnnotationToBack(selected);
}

void TRMarkUpViewController::bringSelectedToFront() {
    if (MUAnnotation* selected = containerView_->selectedAnnotation())
        containerView_->bringAnnotationToFront(selected);
}

// An empty drawing needs no question. Otherwise nothing is removed until the user confirms, and
// the alert's block then runs after this method has returned.
void TRMarkUpViewController::clearAllAction() {
    if (!containerView_->hasMarkup())
        return;
    std::weak_ptr<TRMarkUpViewController> weakSelf = selfAs<TRMarkUpViewController>();
    KSPopAlertController::
        showAlertWithTitleMessageCancelAndButtonTitleOnClickedButtonInViewController(
            TRMarkUpLocalizedString("PhotoMarkup_Alert_Confirm_ClearAll_TT"),
            TRMarkUpLocalizedString("PhotoMarkup_Alert_Confirm_ClearAll_MSG"),
            TRMarkUpLocalizedString("PhotoMarkup_Alert_Confirm_ClearAll_Act"),
            [weakSelf] {
                if (auto self = weakSelf.lock()) {
                    self->containerView_->removeAllAnnotations();
                    self->refreshButtonsAnimated(false);
                }
            },
            this);
}

// Leaves at once when nothing is unsaved; otherwise the alert decides, and cancelling keeps the
// screen and its changes.
void TRMarkUpViewController::onClickBackOperation() {
    if (!hasUnsavedChange_) {
        leaveScreen();
        return;
    }
    std::weak_ptr<TRMarkUpViewController> weakSelf = selfAs<TRMarkUpViewController>();
    KSPopAlertController::
        showAlertWithTitleMessageCancelAndButtonTitleOnClickedButtonInViewController(
            TRMarkUpLocalizedString("PhotoMarkup_Alert_Confirm_Quit_TT"),
            TRMarkUpLocalizedString("PhotoMarkup_Alert_Confirm_Quit_MSG"),
            TRMarkUpLocalizedString("PhotoMarkup_Alert_Confirm_Quit_Act"),
            [weakSelf] {
                if (auto self = weakSelf.lock()) {
                    // The flag is cleared before leaving, so the discarded changes no longer count
                    // as unsaved while the screen closes.
                    self->setHasUnsavedChange(false);
                    self->leaveScreen();
                }
            },
            this);
}

// ---- Style editors ------------------------------------------------------------------

void TRMarkUpViewController::didEditSelectedStyle(bool copyToDefaults) {
    // The common last step of the style editors. It reads the selection afresh and copes with
    // there being none: the bounding rect is then left alone, but the change is still recorded and
    // the canvas redrawn.
    MUAnnotation* selected = containerView_->selectedAnnotation();
    if (copyToDefaults)
        defaultStyles_.updateSelectedAnnotationStyleToDefaultStyle(selected);
    // A new line width or text size changes how much room the annotation takes, so bounds worked
    // out with the old style must not be reused.
    if (selected)
        selected->invalidateBoundingRect();
    setHasUnsavedChange(true);
    containerView_->refreshCanvas();
}

// currentEditor_ is a weak pointer, so it tells which editor is open without keeping it alive; the
// caller's reference holds the editor during this call.
void TRMarkUpViewController::showBarEditor(const std::shared_ptr<MUBarEditor>& editor,
                                           Button target) {
    currentEditor_ = editor;
    editor->showInContainerAtTargetView(contentView(), buttons_[target]);
}

namespace {

// The selected annotation's style, or nil when there is nothing to edit.
std::shared_ptr<MUAnnotationStyle> markUpSelectedStyle(MUContainerView* canvas) {
    // Accepts a null canvas. A non-null result therefore proves that both the canvas and the
    // selection exist, which is why the editors below use containerView_ without another check.
    MUAnnotation* selected = canvas ? canvas->selectedAnnotation() : nullptr;
    return selected ? selected->style() : nullptr;
}

} // namespace

void TRMarkUpViewController::showLineColorEditor() {
    auto style = markUpSelectedStyle(containerView_.get());
    if (!style)
        return;
    MUAnnotation* selected = containerView_->selectedAnnotation();
    // A text box has no stroke to colour here, so the same button edits the colour of its letters.
    uint64_t styleID = dynamic_cast<MUText*>(selected) ? MUAnnotationStyleIDTextColor
                                                       : MUAnnotationStyleIDStrokeColor;
    // Clearing is offered just for area shapes, which can still show a fill without their outline.
    platform::Dictionary options{
        {kMUColorEditorOptionAllowImagePicker, false},
        {kMUColorEditorOptionAllowClearColor, markUpIsAreaShape(selected)}};
    std::weak_ptr<TRMarkUpViewController> weakSelf = selfAs<TRMarkUpViewController>();
    auto editor = MUBarEditor::editorWithInitValue<MUColorEditor>(
        std::monostate{}, options,
        [weakSelf, style, styleID](const MUEditorValue& value) {
            // The captured style is a shared pointer, so it stays valid even if its annotation is
            // removed while the editor is open. Values that are not a colour are ignored.
            auto self = weakSelf.lock();
            auto color = std::get_if<platform::Color>(&value);
            if (!self || !color)
                return false;
            // The clear colour is stored as nil, so a style has one form for "no colour" instead
            // of two.
            style->setColorForStyleOfID(*color == platform::Color::clearColor()
                                            ? std::nullopt
                                            : std::optional<platform::Color>(*color),
                                        styleID);
            self->didEditSelectedStyle(true);
            return false;
        },
        [weakSelf] {
            if (auto self = weakSelf.lock())
                self->currentEditor_.reset();
        });
    showBarEditor(editor, ButtonLineColor);
}

void TRMarkUpViewController::showFillColorEditor() {
    auto style = markUpSelectedStyle(containerView_.get());
    if (!style)
        return;
    MUAnnotation* selected = containerView_->selectedAnnotation();
    // An image fill is offered for ellipses and boxes, including their subclasses; clearing the
    // fill is offered for area shapes and text.
    bool imagePicker = dynamic_cast<MUEllipse*>(selected) || dynamic_cast<MUBox*>(selected);
    bool clear = markUpIsAreaShape(selected) || dynamic_cast<MUText*>(selected);
    platform::Dictionary options{{kMUColorEditorOptionAllowImagePicker, imagePicker},
                                 {kMUColorEditorOptionAllowClearColor, clear}};
    std::weak_ptr<TRMarkUpViewController> weakSelf = selfAs<TRMarkUpViewController>();
    auto editor = MUBarEditor::editorWithInitValue<MUColorEditor>(
        std::monostate{}, options,
        [weakSelf, style](const MUEditorValue& value) {
            auto self = weakSelf.lock();
            if (!self)
                return false;
            // Nil stands for the image request and must be tested before the colour, since the
            // colour check below would simply drop it.
            if (MUEditorValueIsNil(value)) {
                // The caller's request for a fill image; the sheet follows.
                platform::DispatchQueue::main()->async([weakSelf] {
                    if (auto later = weakSelf.lock())
                        later->showFillImageSourceSheet();
                });
                return true;
            }
            auto color = std::get_if<platform::Color>(&value);
            if (!color)
                return false;
            style->setColorForStyleOfID(*color == platform::Color::clearColor()
                                            ? std::nullopt
                                            : std::optional<platform::Color>(*color),
                                        MUAnnotationStyleIDFillColor);
            // Colour and image fills exclude each other: picking a colour removes the image, and
            // handleDidPickFillImage clears the colour in turn.
            style->removeStyleOfID(MUAnnotationStyleIDFillImage);
            self->didEditSelectedStyle(true);
            return false;
        },
        [weakSelf] {
            if (auto self = weakSelf.lock())
                self->currentEditor_.reset();
        });
    showBarEditor(editor, ButtonFillColor);
}

void TRMarkUpViewController::showAlphaEditor() {
    auto style = markUpSelectedStyle(containerView_.get());
    if (!style)
        return;
    std::weak_ptr<TRMarkUpViewController> weakSelf = selfAs<TRMarkUpViewController>();
    // A style without an alpha of its own counts as fully opaque, so the slider starts at 1.
    float initial = float(style->doubleForStyleOfIDDefaultValue(MUAnnotationStyleIDAlpha, 1));
    auto editor = MUBarEditor::editorWithInitValue<MUAlphaEditor>(
        initial, std::nullopt,
        [weakSelf, style](const MUEditorValue& value) {
            auto self = weakSelf.lock();
            auto number = std::get_if<float>(&value);
            if (!self || !number)
                return false;
            style->setDoubleForStyleOfID(*number, MUAnnotationStyleIDAlpha);
            self->didEditSelectedStyle(true);
            return false;
        },
        [weakSelf] {
            if (auto self = weakSelf.lock())
                self->currentEditor_.reset();
        });
    showBarEditor(editor, ButtonAlpha);
}

void TRMarkUpViewController::showLineWidthEditor() {
    auto style = markUpSelectedStyle(containerView_.get());
    if (!style)
        return;
    // The limits follow the width suggested for this canvas, from a quarter of it to four times
    // it, with a floor of 1 and a ceiling of 100. A suggestion of 8 gives 2 to 32, and 40 gives 10
    // to 100.
    double s = containerView_->suggestedLineWidth();
    double width = style->doubleForStyleOfIDDefaultValue(MUAnnotationStyleIDLineWidth, s);
    double minimum = std::max(s / 4, 1.0);
    double maximum = 4 * s;
    // Covers tiny suggestions: with 0.2 the minimum is raised to 1 while four times the suggestion
    // is 0.8, so the maximum becomes 9 and the range is not reversed.
    if (maximum < minimum)
        maximum = minimum + 8;
    if (4 * s > 100)
        maximum = 100;
    std::weak_ptr<TRMarkUpViewController> weakSelf = selfAs<TRMarkUpViewController>();
    auto editor = MUBarEditor::editorWithInitValue<MULineWidthEditor>(
        float(width), std::nullopt,
        [weakSelf, style](const MUEditorValue& value) {
            auto self = weakSelf.lock();
            auto number = std::get_if<float>(&value);
            if (!self || !number)
                return false;
            style->setDoubleForStyleOfID(*number, MUAnnotationStyleIDLineWidth);
            self->didEditSelectedStyle(true);
            return false;
        },
        [weakSelf] {
            if (auto self = weakSelf.lock())
                self->currentEditor_.reset();
        });
    // The range is set before the bar is shown, with the unrounded width as the current value.
    editor->setMinLineWidthMaxLineWidthWithCurrentValue(minimum, maximum, width);
    showBarEditor(editor, ButtonLineWidth);
}

void TRMarkUpViewController::showTextSizeEditor() {
    auto style = markUpSelectedStyle(containerView_.get());
    if (!style)
        return;
    // Without a size of its own an annotation starts at the size it is
    // drawn with: 50 for a text box, 30 for any label.
    MUAnnotation* selected = containerView_->selectedAnnotation();
    double drawn = dynamic_cast<MUText*>(selected) ? 50 : 30;
    float initial =
        float(style->doubleForStyleOfIDDefaultValue(MUAnnotationStyleIDTextSize, drawn));
    // Both starting sizes, 50 and 30, lie inside this range, so an annotation without a size of
    // its own opens at a reachable value.
    platform::Dictionary options{{kMUTextSizeEditorMinValue, 15.0f},
                                 {kMUTextSizeEditorMaxValue, 300.0f}};
    std::weak_ptr<TRMarkUpViewController> weakSelf = selfAs<TRMarkUpViewController>();
    auto editor = MUBarEditor::editorWithInitValue<MUTextSizeEditor>(
        initial, options,
        [weakSelf, style](const MUEditorValue& value) {
            auto self = weakSelf.lock();
            auto number = std::get_if<float>(&value);
            if (!self || !number)
                return false;
            style->setDoubleForStyleOfID(*number, MUAnnotationStyleIDTextSize);
            self->didEditSelectedStyle(true);
            return false;
        },
        [weakSelf] {
            if (auto self = weakSelf.lock())
                self->currentEditor_.reset();
        });
    showBarEditor(editor, ButtonTextSize);
}

void TRMarkUpViewController::showTextEditor() {
    auto style = markUpSelectedStyle(containerView_.get());
    if (!style)
        return;
    // Stays in its default state when the style holds no text, which keeps "no text" apart from an
    // empty string.
    MUEditorValue initial;
    if (auto text = style->textForStyleOfIDDefaultValue(MUAnnotationStyleIDText, std::nullopt))
        initial = *text;
    std::weak_ptr<TRMarkUpViewController> weakSelf = selfAs<TRMarkUpViewController>();
    auto editor = MUTextEditor::editorWithInitValue(
        initial, std::nullopt,
        [weakSelf, style](const MUEditorValue& value) {
            auto self = weakSelf.lock();
            auto text = std::get_if<std::string>(&value);
            if (!self || !text)
                return true;
            style->setTextForStyleOfID(*text, MUAnnotationStyleIDText);
            // Passing false keeps the words out of the default styles; otherwise the next text
            // would begin with this one's content.
            self->didEditSelectedStyle(false);
            return true;
        },
        [weakSelf] {
            if (auto self = weakSelf.lock())
                self->currentEditor_.reset();
        });
    // The text editor is shown over the content without a target button, so it bypasses
    // showBarEditor and has to record itself as the current editor here.
    currentEditor_ = editor;
    editor->showInContainer(contentView());
}

// ---- Fill images --------------------------------------------------------------------

void TRMarkUpViewController::showFillImageSourceSheet() {
    std::weak_ptr<TRMarkUpViewController> weakSelf = selfAs<TRMarkUpViewController>();
    KSPopAlertActions actions;
    // The album entry appears when an album picker is bound. The file entry is added regardless
    // and checks its own picker when tapped.
    if (TRMarkUpAlbumPickerMakerBound())
        actions.push_back(KSPopAlertAction::actionWithTitleHandler(
            TRMarkUpLocalizedString("Detail_Operation_AddImage_From_Album"), [weakSelf] {
                auto self = weakSelf.lock();
                // The controller may have left its navigation stack while the sheet was open, so
                // the navigation controller is looked up when the entry is tapped, not when the
                // sheet is built.
                auto* navigation = self ? self->navigationController() : nullptr;
                if (!navigation)
                    return;
                TRMarkUpAlbumPickRequest request;
                request.onPick =
                    [weakSelf](const std::vector<std::shared_ptr<KSMediaItem>>& items) {
                        if (auto later = weakSelf.lock())
                            later->handleDidPickAlbumItems(items);
                    };
                if (auto picker = TRMarkUpAlbumPickerMakerBound()(request))
                    navigation->pushViewControllerAnimated(picker, true);
            }));
    actions.push_back(KSPopAlertAction::actionWithTitleHandler(
        TRMarkUpLocalizedString("Detail_Operation_AddImage_From_File"), [weakSelf] {
            auto self = weakSelf.lock();
            auto* navigation = self ? self->navigationController() : nullptr;
            if (!navigation || !TRMarkUpDocumentPickerMakerBound())
                return;
            TRMarkUpDocumentPickRequest request;
            request.contentType = 1;
            request.enableContentTypeChange = true;
            request.enableBlock = [](int32_t documentType) { return documentType == 4; };
            request.onFinish = [weakSelf](const std::optional<std::string>& path) {
                if (auto later = weakSelf.lock())
                    later->handleDidPickDocument(path);
            };
            if (auto picker = TRMarkUpDocumentPickerMakerBound()(request))
                navigation->pushViewControllerAnimated(picker, true);
        }));
    KSPopAlertController::showActionSheetWithTitleActionsInViewControllerAtView(
        TRMarkUpLocalizedString("Detail_Operation_AddImageOnly_From"), actions, this,
        buttons_[ButtonFillColor]);
}

void TRMarkUpViewController::handleDidPickAlbumItems(
    const std::vector<std::shared_ptr<KSMediaItem>>& items) {
    // Returns to this screen before the result is examined, so that the alert or the progress
    // display appears here and not under the picker.
    if (auto* navigation = navigationController())
        navigation->popToViewControllerAnimated(this, true);
    // One image can fill a shape, so when several items were picked the last one counts. An empty
    // list ends in the same alert as an item without an asset.
    std::shared_ptr<const KSMediaItem::Asset> asset =
        items.empty() ? nullptr : items.back()->originalAsset();
    if (!asset) {
        KSLogError("Import Image From Album Failed with nil URL");
        KSPopAlertController::showAlertWithTitleMessageInViewController(
            std::nullopt, TRMarkUpLocalizedString("Detail_Operation_AddImage_Failed_MSG"), this);
        return;
    }
    showProgressWithTitleCancelButtonAnimated(
        TRMarkUpLocalizedString("Detail_Operation_AddFile_Loading"), true, true);
    std::weak_ptr<TRMarkUpViewController> weakSelf = selfAs<TRMarkUpViewController>();
    KSMediaAssetScreenImageAsync(asset,
                                 [weakSelf](const std::shared_ptr<KSImage>& image, const KSError&) {
                                     // The result is handed to the main queue because the screen's
                                     // views and the annotation's style may be touched only there.
                                     platform::DispatchQueue::main()->async([weakSelf, image] {
                                         if (auto self = weakSelf.lock()) {
                                             self->hideBusyScreenAnimated(true);
                                             self->handleDidPickFillImage(image);
                                         }
                                     });
                                 });
}

void TRMarkUpViewController::handleDidPickDocument(const std::optional<std::string>& path) {
    // Closes the picker whatever the outcome; a nil path or a file that does not exist then leaves
    // the annotation unchanged.
    if (auto* navigation = navigationController())
        navigation->popToViewControllerAnimated(this, true);
    if (!path || !std::filesystem::exists(*path))
        return;
    KSError error;
    handleDidPickFillImage(KSImageCodecDecodeFile(*path, KSImageDecodeOptions{}, &error));
}

void TRMarkUpViewController::handleDidPickFillImage(std::shared_ptr<KSImage> image) {
    // Loading may take a while, so the selection is looked up again: the image goes to whatever is
    // selected now, and is dropped if nothing is.
    MUAnnotation* selected = containerView_ ? containerView_->selectedAnnotation() : nullptr;
    if (!selected || !selected->style())
        return;
    if (image) {
        KSGRect bounds = selected->geometryBounds();
        // Reduces an image just when both sides exceed twice the shape's size. For a shape of 200
        // by 100, 4000 by 3000 is resized, but 4000 by 150 is kept because its height is within
        // 200.
        if (image->pixelWidth() > 2 * bounds.size.width &&
            image->pixelHeight() > 2 * bounds.size.height)
            image = KSImageProcess::resizeImageWithScaleModeForSize(image, 2, bounds.size);
    }
    selected->style()->setColorForStyleOfID(std::nullopt, MUAnnotationStyleIDFillColor);
    selected->style()->setImageForStyleOfID(image, MUAnnotationStyleIDFillImage);
    // Does not go through didEditSelectedStyle, so the image is not copied to the default styles
    // and later shapes do not start with it. A fill leaves the shape's extent alone, so the
    // bounding rect needs no renewal.
    setHasUnsavedChange(true);
    containerView_->refreshCanvas();
}

// ---- Hand drawing -------------------------------------------------------------------

void TRMarkUpViewController::startHandDrawing() {
    // The selection is dropped even when the state check below then refuses to start.
    containerView_->deselectAllAnnotation();
    if (uiState_ != TRMarkUpUIStateNormal)
        return;
    // Set before the animation begins, so a second tap during the fade finds a state other than
    // normal and cannot add another overlay.
    uiState_ = TRMarkUpUIStateTransition;
    adjustButtonsAndLayout(false);
    const auto& content = contentView();
    if (!handDrawView_)
        handDrawView_ = std::make_shared<MUHandDrawOverlayView>(
            content->bounds(), defaultStyles_.defaultHandDrawStyle(), this);
    // The overlay joins the view tree fully transparent, which gives the animation its starting
    // point.
    handDrawView_->setAlpha(0);
    content->addSubview(handDrawView_);
    std::weak_ptr<TRMarkUpViewController> weakSelf = selfAs<TRMarkUpViewController>();
    std::weak_ptr<platform::View> weakOverlay = handDrawView_;
    platform::View::animateWithDurationAnimationsCompletion(
        0.2,
        [weakOverlay] {
            if (auto overlay = weakOverlay.lock())
                overlay->setAlpha(1);
        },
        [weakSelf](bool) {
            // The completion ignores its flag, so an interrupted fade still reaches the drawing
            // state and does not stay in transition.
            if (auto self = weakSelf.lock()) {
                self->uiState_ = TRMarkUpUIStateHandDrawing;
                self->refreshButtonsAnimated(true);
            }
        });
}

void TRMarkUpViewController::handDrawViewDidFinishDrawingShape(
    MUHandDrawView*, std::shared_ptr<MUAnnotation> annotation) {
    // The shape's geometry is relative to the overlay, so it must be added while the overlay still
    // exists, before endHandDrawing. A null annotation adds nothing and just ends the session.
    if (annotation && handDrawView_ &&
        containerView_->addAnnotationGemetryViewSelected(annotation, handDrawView_.get(), true)) {
        // What was drawn is known only now, so the closed or open kind of the shape decides
        // between the area and line defaults. The annotation gets a copy, which keeps later edits
        // of it from changing the defaults directly.
        const auto& defaults = markUpIsAreaShape(annotation.get())
                                   ? defaultStyles_.defaultAreaStyle()
                                   : defaultStyles_.defaultLineStyle();
        annotation->setStyleAsCopyOf(defaults);
        containerView_->refreshCanvas();
    }
    endHandDrawing();
}

void TRMarkUpViewController::endHandDrawing() {
    // Acts from the drawing state alone; together with the transition set below, this makes a
    // repeated call during the fade-out harmless.
    if (uiState_ != TRMarkUpUIStateHandDrawing)
        return;
    uiState_ = TRMarkUpUIStateTransition;
    std::weak_ptr<TRMarkUpViewController> weakSelf = selfAs<TRMarkUpViewController>();
    // Shared by both ways out: run directly when there is no overlay to fade, otherwise after the
    // animation.
    auto finish = [weakSelf] {
        auto self = weakSelf.lock();
        if (!self)
            return;
        if (self->handDrawView_)
            self->handDrawView_->removeFromSuperview();
        // Dropping the overlay makes the next startHandDrawing build a new one with the content
        // bounds and hand-draw style of that moment. The state returns to normal before the
        // refresh, so the buttons are chosen for normal editing.
        self->handDrawView_.reset();
        self->uiState_ = TRMarkUpUIStateNormal;
        self->refreshButtonsAnimated(true);
    };
    if (!handDrawView_) {
        finish();
        return;
    }
    std::weak_ptr<platform::View> weakOverlay = handDrawView_;
    platform::View::animateWithDurationAnimationsCompletion(
        0.2,
        [weakOverlay] {
            if (auto overlay = weakOverlay.lock())
                overlay->setAlpha(0);
        },
        [finish](bool) { finish(); });
}
