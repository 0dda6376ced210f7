/*
 * Sizes, places and animates an overlay that floats over the map as one panel: rows above, tools
 * below, a line between them and a background image that carries its own shadow. Width and
 * position start from the settings, and meta tags in an item's note can replace them. The layout
 * turns these into a content width, measures tools and then rows, and asks panelFrameAtPosition
 * for the frame. Presentation and dismissal are chains of short steps that share a run counter, so
 * a dismissal stops what is left of a presentation. Views sit in one group, which the animations
 * move as a whole.
 */
#include "app/overlay/TROnMapOverlayPanelViewController.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>

#include "foundation/image/KSImageNamed.h"
#include "foundation/runtime/KSDevice.h"
#include "foundation/text/KSStringNumbers.h"
#include "geometry/plane/KSGLayout.h"
#include "platform/CNumbers.h"
#include "store/settings/TRSettingsDAO.h"
#include "uikit/extension/KSUIButtonExtension.h"
#include "uikit/scheme/TRUIResourceManager.h"

namespace {

// The part of the background image that is shadow.
constexpr platform::EdgeInsets kPanelShadowPadding{4, 12, 16, 12};
// Gap between the rows and the tools; the line sits 1 point above them.
constexpr double kPanelToolGap = 16;
// Serves as the lower bound and also as the least value of the upper bound, so the two cannot
// cross on a small screen.
constexpr double kPanelMinWidth = 320;
constexpr double kPanelRoomAroundTarget = 30;
constexpr double kPanelSlideOffset = 50;

std::string panelLowered(std::string text) {
    // The cast matters: std::tolower is undefined for a negative char, which bytes outside ASCII
    // can be.
    for (auto& c : text)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// The side a panel at a fixed position slides in from and out to.
platform::Point panelSlideOffset(int32_t position) {
    // These numbers are values of panelPopPosition_, so they must stay in step with the Pop
    // constants used in panelFrameAtPosition. Other values give no offset, and the panel then only
    // fades.
    switch (position) {
    case 1:
    case 2:
    case 3:
        return {0, -kPanelSlideOffset};
    case 4:
        return {-kPanelSlideOffset, 0};
    case 5:
        return {kPanelSlideOffset, 0};
    case 6:
    case 7:
    case 8:
        return {0, kPanelSlideOffset};
    default:
        return {0, 0};
    }
}

// One step of an animation; `next` follows it unless `run` has moved on
// meanwhile (a dismissal began: what is left of a presentation would undo
// its fade).
void panelStep(const std::shared_ptr<uint64_t>& run, double duration, uint64_t options,
               std::function<void()> change, std::function<void()> next) {
    // The counter's value is taken when the step begins and compared when it ends. The counter is
    // shared, so the check still works after the controller is gone. A presentation that is
    // overtaken drops its remaining steps, and its completion, being the last `next`, is not
    // called.
    platform::View::animateWithDurationDelayOptionsAnimationsCompletion(
        duration, 0, options, change, [run, at = *run, next = std::move(next)](bool) {
            if (next && *run == at)
                next();
        });
}

} // namespace

TROnMapOverlayPanelViewController::~TROnMapOverlayPanelViewController() {
    // Dropped while shown: its views leave the screen with it.
    if (panelGroup_)
        panelGroup_->removeFromSuperview();
}

std::shared_ptr<TROnMapOverlayPanelViewController>
TROnMapOverlayPanelViewController::panelControllerForForItemDelegate(
    const std::shared_ptr<TRItem>& item, const std::shared_ptr<Delegate>& delegate) {
    auto panel =
        make<TROnMapOverlayPanelViewController>(TROnMapOverlayContentTypeItem, item, delegate);
    panel->reloadAllData();
    return panel;
}

std::shared_ptr<TROnMapOverlayPanelViewController>
TROnMapOverlayPanelViewController::panelControllerForContentTypeDelegate(
    int64_t contentType, const std::shared_ptr<Delegate>& delegate) {
    auto panel = make<TROnMapOverlayPanelViewController>(int32_t(contentType), nullptr, delegate);
    panel->reloadAllData();
    return panel;
}

// The smallest fraction of the screen's long side that still gives 320 points: 0.3125 on a side of
// 1024. The check for 0 avoids a division by zero.
double TROnMapOverlayPanelViewController::minInfoPanelWidthPercentage() {
    const double longSide = KSDevice::currentDeviceScreenLongSideWidth();
    return longSide == 0 ? 0 : kPanelMinWidth / longSide;
}

// Leaves 100 points of the long side free, so 924 of 1024, about 0.9. On a side of 400 the 320
// points win over 300 and the result equals the minimum, which keeps the range valid for
// std::clamp.
double TROnMapOverlayPanelViewController::maxInfoPanelWidthPercentage() {
    const double longSide = KSDevice::currentDeviceScreenLongSideWidth();
    return longSide == 0 ? 1 : std::max(longSide - 100, kPanelMinWidth) / longSide;
}

int32_t TROnMapOverlayPanelViewController::defaultPanelPopPosition() {
    return TRSettingsDAO::sharedDAO().onmapInfoPanelDefaultPosition();
}

double TROnMapOverlayPanelViewController::defaultPanelWidthPercentage() {
    return TRSettingsDAO::sharedDAO().onmapInfoPanelDefaultWidthPercentage();
}

// A fraction of 0 stands for the fixed width; a note that says "system" sets it. Without valid
// notes the fixed width is used too, whatever the fraction.
bool TROnMapOverlayPanelViewController::enableCalculatePanelWidth() const {
    return preferWidthPercent_ > 0 && containsValidNotesInDB();
}

void TROnMapOverlayPanelViewController::initializeData() {
    TROnMapOverlayViewController::initializeData();
    preferWidthPercent_ = defaultPanelWidthPercentage();
    panelPopPosition_ = defaultPanelPopPosition();
    // Must be set before the background is made, since the same insets tell the image which part
    // is shadow and must not be stretched.
    shadowPadding_ = kPanelShadowPadding;
    if (!panelGroupBG_)
        panelGroupBG_ = KSUIImageView::initWithResizeableShadowImageShadowPadding(
            KSImageNamed("onmap_popup_panel_bg"),
            KSImageCapInsets{shadowPadding_.top, shadowPadding_.left, shadowPadding_.bottom,
                             shadowPadding_.right});
    if (!seperatorLine_)
        seperatorLine_ = TRUIResourceManager::currentScheme().defaultSeperatorLineView();
    // Built once. The background goes in first so that it lies under everything else. The group
    // itself has no colour, so the map shows through around the shadow and beside the upper half
    // of the close button.
    if (!panelGroup_) {
        panelGroup_ = std::make_shared<platform::View>();
        panelGroup_->setAutoresizesSubviews(false);
        panelGroup_->setBackgroundColor(std::nullopt);
        panelGroup_->addSubview(panelGroupBG_);
        panelGroup_->addSubview(infoViewContainer());
        panelGroup_->addSubview(toolViewContainer());
        panelGroup_->addSubview(closeButton());
        panelGroup_->addSubview(seperatorLine_);
    }
    // Outside the guards, so the images are set again on every call.
    if (auto button = closeButton()) {
        button->setImageForState(KSImageNamed("onmap_panel_close_no_shadow"),
                                 platform::ControlStateNormal);
        button->setImageForState(KSImageNamed("onmap_panel_close_no_shadow_hl"),
                                 platform::ControlStateHighlighted);
    }
}

// Removing the group takes its subviews off the screen with it. resizeToFitViewportTargetRect and
// both play methods check for the missing group afterwards.
void TROnMapOverlayPanelViewController::deallocSubViews() {
    if (panelGroup_)
        panelGroup_->removeFromSuperview();
    panelGroup_.reset();
    panelGroupBG_.reset();
    seperatorLine_.reset();
    TROnMapOverlayViewController::deallocSubViews();
}

void TROnMapOverlayPanelViewController::addViewsToPresenteeView(
    const std::shared_ptr<platform::View>& view) {
    if (view && panelGroup_)
        view->addSubview(panelGroup_);
    TROnMapOverlayViewController::addViewsToPresenteeView(view);
}

void TROnMapOverlayPanelViewController::removeViewsFromPresenteeView() {
    if (panelGroup_)
        panelGroup_->removeFromSuperview();
    TROnMapOverlayViewController::removeViewsFromPresenteeView();
}

// ---- Meta tags of the note ----

void TROnMapOverlayPanelViewController::resetDataForHTMLNoteChanged() {
    // Drops what the previous note asked for; otherwise a note without tags would inherit its
    // width and position.
    preferWidthPercent_ = defaultPanelWidthPercentage();
    panelPopPosition_ = defaultPanelPopPosition();
}

// The meta tags count only on an iPad; elsewhere the settings stay in force.
bool TROnMapOverlayPanelViewController::willStartParseMetaTagInHTMLNote() {
    return KSDevice::currentDeviceIsIPad();
}

// Values that can't be read are skipped and the earlier setting stays; the answer is true in
// either case. Both spellings of a name write the same field, so the one parsed later wins.
bool TROnMapOverlayPanelViewController::parseMetaTagInHTMLNoteForNameValue(
    const std::string& name, const std::string& value) {
    // Also guards number.back() below, which is undefined on an empty string.
    if (value.empty())
        return true;
    if (name == "callout.width.ipad" || name == "callout.width") {
        if (panelLowered(value) == "system") {
            preferWidthPercent_ = 0;
            return true;
        }
        std::string number = value;
        const bool percent = number.back() == '%';
        if (percent)
            number.erase(std::remove(number.begin(), number.end(), '%'), number.end());
        if (!KSString::isNumber(number))
            return true;
        const double read = platform::cStrtod(number.c_str(), nullptr);
        // Written as a negation so that NaN is turned away together with negative numbers.
        if (!(read >= 0))
            return true;
        // "50%" and "0.5" both give 0.5. No upper limit is applied here: a plain "50" is stored as
        // 50 and brought down to the maximum fraction at layout.
        preferWidthPercent_ = percent ? read / 100 : read;
        return true;
    }
    if (name == "callout.position.ipad" || name == "callout.position") {
        static const std::pair<const char*, int32_t> kPositions[] = {
            {"top left", PopTopLeft},   {"top", PopTop},
            {"top right", PopTopRight}, {"left", PopLeft},
            {"right", PopRight},        {"bottom left", PopBottomLeft},
            {"bottom", PopBottom},      {"bottom right", PopBottomRight},
            {"around", PopAround},
        };
        // The whole text has to match, apart from case: "Top Left" is found, while an unknown word
        // leaves the position as it was.
        const std::string lowered = panelLowered(value);
        for (const auto& [words, position] : kPositions)
            if (lowered == words)
                panelPopPosition_ = position;
    }
    return true;
}

// ---- Size and place ----

platform::Rect TROnMapOverlayPanelViewController::panelFrameAtPosition(
    const platform::Rect& v, const platform::Rect& target, platform::Size size,
    platform::Size clamped) const {
    const double w = clamped.width, h = clamped.height;
    const double midX = v.x + v.width / 2, midY = v.y + v.height / 2;
    switch (panelPopPosition_) {
    case PopAround: {
        // Compares the space left over in each direction. In a viewport of 1024 by 768 with a
        // target of 40 by 40 and a panel of 360 by 300, 624 points remain across and 428 down, so
        // the panel is asked to go beside the target.
        const bool beside =
            (v.width - target.width - size.width) > (v.height - target.height - size.height);
        // Gets the unclamped size, unlike the fixed positions below, which use the size cut to the
        // viewport.
        const KSGRect frame = KSGPanelFrameForTargetRect(
            false, beside ? KSGPanelSidePreferenceBeside : KSGPanelSidePreferenceDecide,
            KSGRect{{target.x, target.y}, {target.width, target.height}},
            KSGRect{{v.x, v.y}, {v.width, v.height}}, KSGSize{size.width, size.height},
            kPanelRoomAroundTarget);
        return {frame.origin.x, frame.origin.y, frame.size.width, frame.size.height};
    }
    case PopTopLeft:
        return {v.x, v.y, w, h};
    case PopTop:
        return {midX - w / 2, v.y, w, h};
    case PopTopRight:
        return {v.maxX() - w, v.y, w, h};
    case PopLeft:
        return {v.x, midY - h / 2, w, h};
    case PopRight:
        return {v.maxX() - w, midY - h / 2, w, h};
    case PopBottomLeft:
        return {v.x, v.maxY() - h, w, h};
    case PopBottom:
        return {midX - w / 2, v.maxY() - h, w, h};
    case PopBottomRight:
        return {v.maxX() - w, v.maxY() - h, w, h};
    default:
        return {};
    }
}

void TROnMapOverlayPanelViewController::resizeToFitViewportTargetRect(
    const platform::Rect& viewport, const platform::Rect& targetRect) {
    if (viewport.width < 1 || viewport.height < 1 || !panelGroup_)
        return;
    const platform::EdgeInsets pad = shadowPadding_;
    // These offsets are inside the group, whose frame includes the shadow.
    double bgTop = 0, closeTop = pad.top, contentTop = pad.top + 4 + 4;
    auto button = closeButton();
    if (button && !button->isHidden() && button->bounds().height / 2 > pad.top) {
        // Makes room for the button, which is centred on the panel's visible top edge. With a
        // height of 30 and a shadow of 4, the excess is 11: the background starts at 11, the
        // button's centre is at 15 and the content starts at 23. A hidden button takes no room.
        const double excess = button->bounds().height / 2 - pad.top;
        bgTop += excess;
        closeTop += excess;
        contentTop += excess;
    }
    const double contentLeft = pad.left + 8, contentRight = pad.right + 8;
    const double contentBottom = pad.bottom + 4;

    double width = kFixedContentWidth;
    if (enableCalculatePanelWidth()) {
        const double fraction = std::clamp(preferWidthPercent_, minInfoPanelWidthPercentage(),
                                           maxInfoPanelWidthPercentage());
        // The fraction describes the visible panel, so the 8 points of padding on each side come
        // off. Half of 1024 gives 512 and a content width of 496; with padding and shadow the
        // group is then 536 wide.
        width = std::round(KSDevice::currentDeviceScreenLongSideWidth() * fraction) - 16;
    }
    auto info = infoViewContainer();
    auto tools = toolViewContainer();
    // Tools are measured first against the full height and the rows get the rest. In a height of
    // 768 with tools of 44, a content top of 23 and a content bottom of 20, the rows are offered
    // 665.
    const double toolHeight =
        tools ? tools->contentSizeThatFits(platform::Size{width, viewport.height}).height : 0;
    const double infoRoom =
        viewport.height - toolHeight - kPanelToolGap - contentTop - contentBottom;
    const double infoHeight =
        info ? info->contentSizeThatFits(platform::Size{width, infoRoom}).height : 0;

    const platform::Size size{width + contentLeft + contentRight,
                              infoHeight + toolHeight + kPanelToolGap + contentTop + contentBottom};
    const platform::Size clamped{std::min(size.width, viewport.width),
                                 std::min(size.height, viewport.height)};
    const platform::Rect frame = panelFrameAtPosition(viewport, targetRect, size, clamped);

    // A scale or translation left by an animation would distort the frames set next, so it is
    // cleared first.
    for (const auto& view : std::initializer_list<std::shared_ptr<platform::View>>{
             panelGroup_, panelGroupBG_, info, tools, button, seperatorLine_})
        if (view)
            view->setTransform(platform::AffineTransform{});
    panelGroup_->setFrame(frame);
    const platform::Rect bounds{0, 0, frame.width, frame.height};
    if (panelGroupBG_)
        panelGroupBG_->setFrame({0, bgTop, bounds.width, bounds.height - bgTop});
    if (button) {
        const platform::Rect r = platform::insetRect(
            bounds, platform::EdgeInsets{closeTop, pad.left, pad.bottom, pad.right});
        // The right side lines up with the visible edge of the panel, inside the shadow.
        button->setCenter({r.maxX() - button->bounds().width / 2, r.y});
    }
    // Taken from the final frame, because the panel can turn out narrower than the width used for
    // measuring.
    const double contentWidth = bounds.width - contentLeft - contentRight;
    if (info)
        info->setFrame({contentLeft, contentTop, contentWidth, infoHeight});
    const double toolTop = contentTop + infoHeight + kPanelToolGap;
    if (tools)
        tools->setFrame({contentLeft, toolTop, contentWidth, toolHeight});
    if (seperatorLine_)
        seperatorLine_->setFrame({contentLeft, toolTop - 1, contentWidth, 1});
    TROnMapOverlayViewController::resizeToFitViewportTargetRect(viewport, targetRect);
}

// ---- Animations ----

void TROnMapOverlayPanelViewController::playPresentAnimationWithCompletion(
    std::function<void()> completion) {
    if (!panelGroup_) {
        if (completion)
            completion();
        return;
    }
    if (panelPopPosition_ == PopAround)
        playPopAroundWithCompletion(std::move(completion));
    else
        playSlideInWithCompletion(std::move(completion));
}

void TROnMapOverlayPanelViewController::playPopAroundWithCompletion(
    std::function<void()> completion) {
    auto panel = panelGroup_;
    // Read before the scale is applied, since the anchor below must refer to the panel at full
    // size.
    const platform::Rect frame = panel->frame();
    const platform::Rect target = currentTargetRect();
    const platform::Point centre{target.x + target.width / 2, target.y + target.height / 2};
    // The panel grows out of the target: turn it around the target's centre.
    if (frame.width > 0 && frame.height > 0) {
        // The anchor is a share of the panel's size and may lie outside 0 to 1. A target centre at
        // (300, 200) and a frame at (100, 220) of 400 by 200 give (0.5, -0.1). Moving the centre
        // to the same point keeps the panel in place.
        panel->setAnchorPoint(
            {(centre.x - frame.x) / frame.width, (centre.y - frame.y) / frame.height});
        panel->setCenter(centre);
    }
    panel->setTransform(platform::affineTransformMakeScale(0.25, 0.25));
    panel->setAlpha(0);
    auto scaleTo = [panel](double scale, double alpha) {
        return [panel, scale, alpha] {
            panel->setTransform(platform::affineTransformMakeScale(scale, scale));
            panel->setAlpha(alpha);
        };
    };
    auto run = animationRun_;
    // The scale goes from 0.25 to 1.15, 0.95 and 1, so the panel overshoots once and settles. The
    // steps hold the panel itself, not the controller.
    panelStep(run, 0.1, platform::ViewAnimationOptionCurveEaseOut, scaleTo(1.15, 0.5),
              [run, panel, scaleTo, completion = std::move(completion)] {
                  panelStep(run, 0.1, 0, scaleTo(0.95, 0.7), [run, panel, completion] {
                      panelStep(
                          run, 0.1, 0,
                          [panel] {
                              panel->setTransform(platform::AffineTransform{});
                              panel->setAlpha(1);
                          },
                          completion);
                  });
              });
}

void TROnMapOverlayPanelViewController::playSlideInWithCompletion(
    std::function<void()> completion) {
    auto panel = panelGroup_;
    const platform::Point offset = panelSlideOffset(panelPopPosition_);
    auto moveTo = [panel, offset](double share, double alpha) {
        return [panel, offset, share, alpha] {
            panel->setTransform(
                platform::affineTransformMakeTranslation(share * offset.x, share * offset.y));
            panel->setAlpha(alpha);
        };
    };
    // Starts at the full offset and invisible. For a panel coming from the top, the three steps
    // after it go from -50 to 10, -5 and 0 points.
    moveTo(1, 0)();
    auto run = animationRun_;
    panelStep(run, 0.1, platform::ViewAnimationOptionCurveEaseOut, moveTo(-0.2, 0.5),
              [run, moveTo, completion = std::move(completion)] {
                  panelStep(run, 0.1, 0, moveTo(0.1, 0.7), [run, moveTo, completion] {
                      panelStep(run, 0.1, 0, moveTo(0, 1), completion);
                  });
              });
}

void TROnMapOverlayPanelViewController::playDismissAnimationWithCompletion(
    std::function<void()> completion) {
    auto panel = panelGroup_;
    if (!panel) {
        if (completion)
            completion();
        return;
    }
    // A panel around a target has no side to leave by, so it fades in place.
    const platform::Point offset =
        panelPopPosition_ == PopAround ? platform::Point{} : panelSlideOffset(panelPopPosition_);
    // Has to come before panelStep: it ends a running presentation, and the step then records the
    // new value, so its own completion still runs.
    ++*animationRun_;
    panelStep(
        animationRun_, 0.25, platform::ViewAnimationOptionCurveEaseIn,
        [panel, offset] {
            if (offset.x != 0 || offset.y != 0)
                panel->setTransform(platform::affineTransformConcat(
                    panel->transform(),
                    platform::affineTransformMakeTranslation(offset.x, offset.y)));
            panel->setAlpha(0);
        },
        std::move(completion));
}
