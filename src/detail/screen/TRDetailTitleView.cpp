/*
 * Shows an item's title, subtitle and icon, and lets the two texts be edited in place. Two groups
 * share one frame, labels for reading and input views for editing, and layoutSubviews fades one of
 * them out according to editing_. The input views hold the real texts: setTitle and setSubtitle
 * write them and copy them to the labels, title and subtitle read them back. What the user does
 * reaches the delegate through TextReports, the star's action or the touch methods. The style mode
 * steers caption, tappability and layout; storing it changes nothing on screen, so
 * setEditingAnimated has to run after it.
 */
#include "detail/screen/TRDetailTitleView.h"

#include <algorithm>

#include "foundation/image/KSImageNamed.h"
#include "platform/Bundle.h"
#include "ui/Button.h"
#include "ui/ImageView.h"
#include "ui/Label.h"
#include "ui/TextField.h"
#include "ui/TextView.h"
#include "ui/Touch.h"
#include "uikit/scheme/TRUIResourceManager.h"

using platform::Rect;

namespace {

// The view as first laid out (its interface measures): 320 wide, 114 high.
constexpr double kTitleViewInitialWidth = 320;
// The vertical measures add up: 114 less the top of 15 and 1 at the bottom leaves 98 for the text
// group, which is the subtitle label's top 34 + height 56 + bottom margin 8. Changing one of them
// means changing the others.
constexpr double kTitleViewInitialHeight = 114;
constexpr double kTitleViewMargin = 10;
constexpr double kTitleViewTop = 15;
constexpr double kTitleViewIconGroupWidth = 74;
constexpr double kTitleViewIconGroupHeight = 84;
constexpr double kTitleViewIconSide = 44;
constexpr double kTitleViewTitleHeight = 30;
constexpr double kTitleViewFieldHeight = 34;
constexpr double kTitleViewStarSide = 30;
// Used twice in bestHeightThatFitsWidth: as the limit for the measured subtitle and as the cap on
// the height of the whole view.
constexpr double kTitleViewMaxHeight = 220;
constexpr double kTitleViewPlainHeight = 114;
constexpr double kTitleViewShortHeight = 104;
constexpr double kTitleViewBareHeight = 58;

std::string titleViewLocalized(const std::string& key) {
    return platform::Bundle::main()->localizedStringForKeyValueTable(key, "", "");
}

const TRUIResourceManager& titleViewScheme() {
    return TRUIResourceManager::currentScheme();
}

} // namespace

// Forwards the field's and the text view's reports to the title view.
class TRDetailTitleView::TextReports : public platform::TextFieldDelegate,
                                       public platform::TextViewDelegate {
public:
    // Holds a plain reference, so the title view has to take this object off both input views
    // before it goes; its destructor does that.
    explicit TextReports(TRDetailTitleView& owner) : owner_(owner) {}

    bool textFieldShouldChangeCharactersInRangeReplacementString(
        platform::TextField& field, platform::TextRange range, const std::string& string) override {
        (void)field;
        (void)range;
        (void)string;
        // The owner is told before the answer goes back to the field, so a receiver should not
        // count on title() holding the new characters during this call.
        owner_.titleFieldDidChange();
        return true;
    }
    // The clear button replaces the whole text with nothing: a change too.
    bool textFieldShouldClear(platform::TextField& field) override {
        (void)field;
        owner_.titleFieldDidChange();
        return true;
    }
    bool textFieldShouldReturn(platform::TextField& field) override {
        // Return closes the keyboard instead of adding text. Giving up first responder ends the
        // editing, and textFieldDidEndEditing then brings the label up to date.
        field.resignFirstResponder();
        return true;
    }
    void textFieldDidEndEditing(platform::TextField& field) override {
        (void)field;
        owner_.titleFieldDidEndEditing();
    }
    void textViewDidChange(platform::TextView& textView) override {
        (void)textView;
        owner_.subtitleViewDidChange();
    }
    void textViewDidEndEditing(platform::TextView& textView) override {
        (void)textView;
        owner_.subtitleViewDidEndEditing();
    }

private:
    TRDetailTitleView& owner_;
};

// The ordinary way to get a view with its delegate in place. Both input views share the one
// accessory view, so it stays the same when the focus moves between title and subtitle.
std::shared_ptr<TRDetailTitleView> TRDetailTitleView::instanceWithInputAccessoryViewDelegate(
    const std::shared_ptr<platform::View>& accessoryView,
    const std::shared_ptr<TRDetailTitleViewDelegate>& delegate) {
    auto view = std::make_shared<TRDetailTitleView>();
    view->setDelegate(delegate);
    view->titleField_->setInputAccessoryView(accessoryView);
    view->subtitleView_->setInputAccessoryView(accessoryView);
    return view;
}

// All subviews exist before buildSubviews runs, since it configures and nests them. TextReports
// receives *this while the object is still being built, which works because its constructor just
// stores the reference.
TRDetailTitleView::TRDetailTitleView()
    : iconViewGroup_(std::make_shared<platform::View>()),
      iconBackgroundImageView_(std::make_shared<platform::ImageView>()),
      iconImageView_(std::make_shared<platform::ImageView>()),
      iconLabel_(std::make_shared<platform::Label>()),
      editingStatusIcon_(std::make_shared<platform::ImageView>()),
      nonEditViewGroup_(std::make_shared<platform::View>()),
      titleLabel_(std::make_shared<platform::Label>()),
      subtitleLabel_(std::make_shared<platform::Label>()),
      starButton_(std::make_shared<platform::Button>(platform::ButtonType::Custom)),
      editingViewGroup_(std::make_shared<platform::View>()),
      titleField_(std::make_shared<platform::TextField>()),
      subtitleView_(std::make_shared<platform::TextView>()),
      subtitleViewBG_(std::make_shared<platform::View>()),
      textReports_(std::make_shared<TextReports>(*this)) {
    buildSubviews();
}

// The getters hand out shared pointers to the field and the text view, so either may outlive this
// view. Without the reset they could still report through TextReports to an owner that is gone.
TRDetailTitleView::~TRDetailTitleView() {
    titleField_->setDelegate(nullptr);
    subtitleView_->setTextViewDelegate(nullptr);
}

// Lays everything out for 320 by 114, builds the three groups and then sets the first state. The
// frames given here are starting values: layoutTextGroups recomputes the groups and text views for
// the real width, while the parts inside the icon group keep theirs, except the background's
// height in mode 1.
void TRDetailTitleView::buildSubviews() {
    const auto& scheme = titleViewScheme();
    setFrame({0, 0, kTitleViewInitialWidth, kTitleViewInitialHeight});
    setBackgroundColor(scheme.commonContentBGColor());
    // The groups keep their place unless the layout below moves them.
    setAutoresizesSubviews(false);

    iconViewGroup_->setFrame({kTitleViewInitialWidth - kTitleViewMargin - kTitleViewIconGroupWidth,
                              kTitleViewTop, kTitleViewIconGroupWidth, kTitleViewIconGroupHeight});
    // The width serves for both sides, giving a square of 74 in a group 84 high.
    iconBackgroundImageView_->setFrame({0, 0, kTitleViewIconGroupWidth, kTitleViewIconGroupWidth});
    iconBackgroundImageView_->setHighlightedImage(KSImageNamed("detaill_icon_bg_hl"));
    iconBackgroundImageView_->setCornerRadius(8);
    iconBackgroundImageView_->setBorderWidth(1);
    iconBackgroundImageView_->setBorderColor(platform::Color::white(0.8));
    // Centred across the group: (74 - 44) / 2 = 15 on each side.
    iconImageView_->setFrame({(kTitleViewIconGroupWidth - kTitleViewIconSide) / 2, 8,
                              kTitleViewIconSide, kTitleViewIconSide});
    iconImageView_->setBackgroundColor(platform::Color::clearColor());
    // The caption runs from 4 to 56 and the status icon starts at 74 - 18 = 56, so the two meet
    // without overlapping.
    iconLabel_->setFrame({4, 54, kTitleViewIconGroupWidth - 22, 16});
    iconLabel_->setFont(platform::Font::systemFont(12));
    iconLabel_->setTextAlignment(platform::TextAlignment::Center);
    editingStatusIcon_->setFrame({kTitleViewIconGroupWidth - 18, 54, 14, 16});
    editingStatusIcon_->setContentMode(platform::ViewContentMode::ScaleAspectFit);
    editingStatusIcon_->setHidden(true);
    for (const auto& view : {std::static_pointer_cast<platform::View>(iconBackgroundImageView_),
                             std::static_pointer_cast<platform::View>(iconImageView_),
                             std::static_pointer_cast<platform::View>(iconLabel_),
                             std::static_pointer_cast<platform::View>(editingStatusIcon_)})
        iconViewGroup_->addSubview(view);

    // Three margins: left of the text, between text and icon, and right of the icon. 320 - 30 - 74
    // gives 216.
    double textWidth = kTitleViewInitialWidth - 3 * kTitleViewMargin - kTitleViewIconGroupWidth;
    double textHeight = kTitleViewInitialHeight - kTitleViewTop - 1;
    nonEditViewGroup_->setFrame({kTitleViewMargin, kTitleViewTop, textWidth, textHeight});
    // Leaves room for the star and a gap of 4, so 216 - 34 = 182. The layout gives the room back
    // while the star is hidden.
    titleLabel_->setFrame({0, 0, textWidth - kTitleViewStarSide - 4, kTitleViewTitleHeight});
    titleLabel_->setFont(platform::Font::boldSystemFont(20));
    titleLabel_->setTextColor(scheme.commonTitleDarkColor());
    subtitleLabel_->setFrame({0, subtitleLabelY_, textWidth, subtitleLabelHeight_});
    subtitleLabel_->setFont(platform::Font::systemFont(14));
    subtitleLabel_->setTextColor(scheme.commonTextLightColor());
    // Zero means no limit on lines. The height measured in bestHeightThatFitsWidth depends on the
    // text being free to wrap.
    subtitleLabel_->setNumberOfLines(0);
    starButton_->setFrame(
        {textWidth - kTitleViewStarSide, 0, kTitleViewStarSide, kTitleViewStarSide});
    starButton_->setImageForState(KSImageNamed("tool_operation_fav"), platform::ControlStateNormal);
    starButton_->setHidden(true);
    // The delegate is looked up at the moment of the tap, so one set later is used and one already
    // released is skipped.
    starButton_->addTargetActionForControlEvents(
        this,
        [this](platform::Control&, const platform::Event*) {
            if (auto delegate = delegate_.lock())
                delegate->detailTitleViewDidTapStarButton(*this);
        },
        platform::ControlEventTouchUpInside);
    nonEditViewGroup_->addSubview(titleLabel_);
    nonEditViewGroup_->addSubview(subtitleLabel_);
    nonEditViewGroup_->addSubview(starButton_);

    editingViewGroup_->setFrame({kTitleViewMargin, kTitleViewTop, textWidth, textHeight});
    titleField_->setFrame({0, 0, textWidth, kTitleViewFieldHeight});
    titleField_->setBorderStyle(platform::TextBorderStyle::RoundedRect);
    titleField_->setClearButtonMode(platform::TextFieldViewMode::WhileEditing);
    titleField_->setFont(platform::Font::boldSystemFont(17));
    titleField_->setPlaceholder(titleViewLocalized("Detail_Placeholder_Of_Title"));
    titleField_->setDelegate(textReports_);
    // The field's 34 and a gap of 6 put the subtitle at 40. Of the 98 available that leaves 58 for
    // the background and, with an inset of 2 on each side, 54 for the text view.
    double subtitleTop = kTitleViewFieldHeight + 6;
    subtitleViewBG_->setFrame({0, subtitleTop, textWidth, textHeight - subtitleTop});
    subtitleViewBG_->setBackgroundColor(platform::Color::whiteColor());
    subtitleViewBG_->setCornerRadius(5);
    subtitleViewBG_->setBorderWidth(1);
    subtitleViewBG_->setBorderColor(platform::Color::white(0.8));
    subtitleView_->setFrame({2, subtitleTop + 2, textWidth - 4, textHeight - subtitleTop - 4});
    subtitleView_->setFont(platform::Font::systemFont(14));
    // Clear, so that the white, rounded background behind it shows through.
    subtitleView_->setBackgroundColor(platform::Color::clearColor());
    subtitleView_->setTextViewDelegate(textReports_);
    editingViewGroup_->addSubview(titleField_);
    // Added before the text view so that it lies beneath the text.
    editingViewGroup_->addSubview(subtitleViewBG_);
    editingViewGroup_->addSubview(subtitleView_);
    editingViewGroup_->setAlpha(0);

    addSubview(nonEditViewGroup_);
    addSubview(editingViewGroup_);
    addSubview(iconViewGroup_);
    for (const auto& group : {iconViewGroup_, nonEditViewGroup_, editingViewGroup_})
        group->setAutoresizesSubviews(false);
    // Needs the subviews in place, as it sets the icon's background image, caption and status icon
    // for the current mode. The two calls after it put the placeholders into the labels.
    setEditingAnimated(false, false);
    setTitle(std::nullopt);
    setSubtitle(std::nullopt);
}

// ---- Texts ----

std::optional<std::string> TRDetailTitleView::title() const {
    // Read from the field and not from the label, because the label may be showing the
    // placeholder, which must not be taken for a title.
    auto text = titleField_->text();
    return text.empty() ? std::nullopt : std::optional(text);
}

std::optional<std::string> TRDetailTitleView::subtitle() const {
    auto text = subtitleView_->text();
    return text.empty() ? std::nullopt : std::optional(text);
}

// Writes field and label together so they agree. No value and an empty string end the same way:
// empty field, placeholder in the label.
void TRDetailTitleView::setTitle(const std::optional<std::string>& title) {
    std::string text = title.value_or("");
    titleField_->setText(text);
    titleLabel_->setText(text.empty() ? titleViewLocalized("Detail_Title_Empty") : text);
}

// The measuring and layout code looks at the label's text, so an item without a subtitle is
// measured by its placeholder.
void TRDetailTitleView::setSubtitle(const std::optional<std::string>& subtitle) {
    std::string text = subtitle.value_or("");
    subtitleView_->setText(text);
    subtitleLabel_->setText(text.empty() ? titleViewLocalized("Detail_Subtitle_Empty") : text);
}

// An item whose star is on has the button disabled, so a tap reports to the delegate only while
// the star is off.
void TRDetailTitleView::setStarOn(bool on) {
    starButton_->setEnabled(!on);
}

void TRDetailTitleView::showStar(bool show) {
    starButton_->setHidden(!show);
}

bool TRDetailTitleView::starShown() const {
    return !starButton_->isHidden();
}

// Hides the label, the text view and its background but leaves their texts alone, so subtitle()
// still returns what was there. Without an icon the view then also asks for the bare height of 58.
void TRDetailTitleView::setDisableSubtitle(bool disable) {
    if (disable == disableSubtitle_)
        return;
    disableSubtitle_ = disable;
    subtitleLabel_->setHidden(disable);
    subtitleView_->setHidden(disable);
    subtitleViewBG_->setHidden(disable);
}

// ---- Icon ----

void TRDetailTitleView::setIconImageRotate(std::shared_ptr<KSImage> image, double angle) {
    iconImage_ = std::move(image);
    // Without an image the angle falls back to 0, so the transform set below is the identity and
    // no old rotation stays behind.
    iconRotate_ = iconImage_ ? angle : 0;
    iconImageView_->setImage(iconImage_);
    if (iconImage_) {
        // Bounds, not frame: a rotation from an earlier call changes the frame but leaves the
        // bounds at 44 by 44. A 60 by 40 image is scaled down to fit, while a 30 by 30 one is
        // centred at its own size.
        Rect side = iconImageView_->bounds();
        bool larger = iconImage_->width() > side.width || iconImage_->height() > side.height;
        iconImageView_->setContentMode(larger ? platform::ViewContentMode::ScaleAspectFit
                                              : platform::ViewContentMode::Center);
    }
    iconImageView_->setTransform(platform::affineTransformMakeRotation(iconRotate_));
    iconBackgroundImageView_->setHighlighted(false);
    // Gaining or losing the icon changes hasIcon and with it the width left for the texts.
    setNeedsLayout();
}

// While editing, any mode but 0 counts as having an icon even without an image, so the area stays
// visible and can be tapped to choose one.
bool TRDetailTitleView::hasIcon() const {
    return iconImage_ != nullptr || (editing_ && styleSupportInfo_.mode != 0);
}

void TRDetailTitleView::playIconBGSelectionAnimation() {
    // The blocks hold the image view itself and not this object, so the animation can finish even
    // if the title view is released meanwhile.
    auto background = iconBackgroundImageView_;
    background->setAlpha(0);
    background->setHighlighted(true);
    platform::View::animateWithDurationDelayOptionsAnimationsCompletion(
        0.2, 0, platform::ViewAnimationOptionCurveEaseIn, [background] { background->setAlpha(1); },
        [background](bool) {
            platform::View::animateWithDurationDelayOptionsAnimationsCompletion(
                0.5, 0, platform::ViewAnimationOptionCurveEaseOut,
                [background] { background->setAlpha(0); },
                [background](bool) {
                    // The highlight is taken off while the view is fully transparent, and then the
                    // opacity comes back in one step. In the other order the highlighted picture
                    // would flash up again.
                    background->setHighlighted(false);
                    background->setAlpha(1);
                });
        });
}

// Accepts exactly one touch, inside the background square. The right and bottom edges are
// excluded: in a width of 74, x = 73.9 is inside and x = 74 is not.
bool TRDetailTitleView::touchIsInIconBackground(const platform::TouchList& touches) const {
    if (touches.size() != 1 || !touches.front())
        return false;
    auto point = touches.front()->locationInView(iconBackgroundImageView_.get());
    Rect bounds = iconBackgroundImageView_->bounds();
    return point.x >= bounds.x && point.x < bounds.maxX() && point.y >= bounds.y &&
           point.y < bounds.maxY();
}

void TRDetailTitleView::touchesBegan(const platform::TouchList& touches,
                                     const platform::Event& event) {
    // The flash answers every touch on the background, whether or not the icon can be tapped;
    // touchesEnded decides on the report.
    if (touchIsInIconBackground(touches))
        playIconBGSelectionAnimation();
    platform::View::touchesBegan(touches, event);
}

void TRDetailTitleView::touchesEnded(const platform::TouchList& touches,
                                     const platform::Event& event) {
    // Judged by where the finger lifts: sliding off the icon before letting go cancels the tap.
    if (touchIsInIconBackground(touches) && hasIcon() && iconIsTappable_) {
        if (auto delegate = delegate_.lock())
            delegate->detailTitleViewDidTapIcon(*this);
    }
    platform::View::touchesEnded(touches, event);
}

// ---- Editing ----

void TRDetailTitleView::setEditingAnimated(bool editing, bool animated) {
    (void)animated;
    editing_ = editing;
    // Typing changes the input views but not the labels, so on leaving the editing state the
    // labels are refreshed before they are shown.
    if (!editing) {
        setTitle(title());
        setSubtitle(subtitle());
    }
    auto mode = styleSupportInfo_.mode;
    // Mode 3 is tappable at any time; mode 2 only while editing and with an editMode other than 1.
    // So mode 2 with editMode 0 becomes tappable when editing starts and stops being so when it
    // ends. Modes above 3 are not tappable, and the branches below leave their caption and status
    // icon as they were.
    iconIsTappable_ = mode == 3 || (mode == 2 && editing && styleSupportInfo_.editMode != 1);
    if (mode < 2) {
        iconLabel_->setText("");
        editingStatusIcon_->setHidden(true);
        editingStatusIcon_->setImage(nullptr);
    } else if (mode == 2) {
        iconLabel_->setText(titleViewLocalized("Icon"));
        editingStatusIcon_->setImage(KSImageNamed("accessary_edit"));
        editingStatusIcon_->setHidden(!iconIsTappable_);
    } else if (mode == 3) {
        iconLabel_->setText(titleViewLocalized("Style"));
        editingStatusIcon_->setImage(KSImageNamed("accessary_indicator"));
        editingStatusIcon_->setHidden(false);
    }
    const auto& scheme = titleViewScheme();
    iconBackgroundImageView_->setImage(
        KSImageNamed(iconIsTappable_ ? "detaill_icon_bg_edit" : "detaill_icon_bg"));
    iconBackgroundImageView_->setHighlightedImage(KSImageNamed("detaill_icon_bg_hl"));
    iconLabel_->setTextColor(iconIsTappable_ ? scheme.commonActionColor()
                                             : scheme.cellDisabledTitleColor());
    iconBackgroundImageView_->setHighlighted(false);
    // The switch between the two groups happens in layoutSubviews, which reads editing_; without
    // this request the old group would stay on screen.
    setNeedsLayout();
}

// ---- Measures and layout ----

double TRDetailTitleView::bestHeightThatFitsWidth(double width) {
    // The cases go from fixed heights to the measured one. While editing, the height stays at 114
    // however long the subtitle is.
    if (disableSubtitle_ && !hasIcon())
        return kTitleViewBareHeight;
    if (editing_)
        return kTitleViewPlainHeight;
    if (subtitleLabel_->text().empty())
        return kTitleViewPlainHeight;
    // The text group as the layout will make it at this width; modes that
    // lay nothing out keep the group as it is.
    auto layoutMode = styleSupportInfo_.mode;
    double groupWidth = nonEditViewGroup_->bounds().width;
    if (layoutMode != 1 && layoutMode <= 3) {
        // Must agree with layoutTextGroups, or the text would wrap differently from how it was
        // measured. At width 320 with an icon: 320 - 20 - 74 - 10 = 216; without one: 310 - 10 =
        // 300.
        double right = hasIcon() ? width - 2 * kTitleViewMargin - iconViewGroup_->frame().width
                                 : width - kTitleViewMargin;
        groupWidth = std::max(0.0, right - kTitleViewMargin);
    }
    double fitting =
        std::min(subtitleLabel_->sizeThatFits({groupWidth, kTitleViewMaxHeight}).height,
                 kTitleViewMaxHeight);
    // The view grows by what the subtitle needs beyond its usual 56. A text 80 high gives 114 + 80
    // - 56 = 138; one 200 high would give 258 and is held at 220.
    if (fitting > subtitleLabelHeight_)
        return std::min(kTitleViewPlainHeight + fitting - subtitleLabelHeight_,
                        kTitleViewMaxHeight);
    auto mode = styleSupportInfo_.mode;
    return (mode == 0 || mode == 2 || mode == 3) ? kTitleViewPlainHeight : kTitleViewShortHeight;
}

void TRDetailTitleView::layoutSubviews() {
    platform::View::layoutSubviews();
    // Hiding goes by opacity, so the groups keep their frames and contents and are ready when the
    // state changes.
    iconViewGroup_->setAlpha(hasIcon() ? 1 : 0);
    nonEditViewGroup_->setAlpha(editing_ ? 0 : 1);
    editingViewGroup_->setAlpha(editing_ ? 1 : 0);
    auto mode = styleSupportInfo_.mode;
    if (mode == 1) {
        // Only the background follows the icon's own proportions.
        Rect frame = iconBackgroundImageView_->frame();
        Rect icon = iconImageView_->frame();
        // With a square icon frame the background stays square; an icon frame 10 higher than wide
        // makes it 10 higher than wide too. The text groups are not moved in this mode.
        frame.height = frame.width + icon.height - icon.width;
        iconBackgroundImageView_->setFrame(frame);
        return;
    }
    if (mode > 3)
        return;
    layoutTextGroups();
}

// Places the icon group at the right edge and gives the rest to the texts. Widths and heights are
// held at 0 or more, so a very narrow or low view does not produce negative sizes.
void TRDetailTitleView::layoutTextGroups() {
    Rect size = bounds();
    Rect iconFrame = iconViewGroup_->frame();
    iconFrame.x = size.width - kTitleViewMargin - iconFrame.width;
    iconFrame.y = kTitleViewTop;
    iconViewGroup_->setFrame(iconFrame);
    // Without an icon the texts run on to the right margin, over the place of the icon group,
    // which is transparent then.
    double right = hasIcon() ? iconFrame.x - kTitleViewMargin : size.width - kTitleViewMargin;
    Rect textFrame{kTitleViewMargin, kTitleViewTop, std::max(0.0, right - kTitleViewMargin),
                   std::max(0.0, size.height - kTitleViewTop - 1)};
    nonEditViewGroup_->setFrame(textFrame);
    editingViewGroup_->setFrame(textFrame);
    double width = textFrame.width;
    double height = textFrame.height;
    bool star = starShown();
    titleLabel_->setFrame(
        {0, 0, std::max(0.0, width - (star ? kTitleViewStarSide + 4 : 0)), kTitleViewTitleHeight});
    starButton_->setFrame({width - kTitleViewStarSide, 0, kTitleViewStarSide, kTitleViewStarSide});
    titleField_->setFrame({0, 0, width, kTitleViewFieldHeight});
    double subtitleTop = kTitleViewFieldHeight + 6;
    subtitleViewBG_->setFrame({0, subtitleTop, width, std::max(0.0, height - subtitleTop)});
    subtitleView_->setFrame(
        {2, subtitleTop + 2, std::max(0.0, width - 4), std::max(0.0, height - subtitleTop - 4)});
    // At the height of 114 this gives 98 - 34 - 8 = 56 again; a taller view passes all its extra
    // height to the subtitle. A disabled or empty label keeps its last frame.
    if (!disableSubtitle_ && !subtitleLabel_->text().empty())
        subtitleLabel_->setFrame(
            {0, subtitleLabelY_, width,
             std::max(0.0, height - subtitleLabelY_ - subtitleLabelMarginBottom_)});
}

// ---- Reports ----

void TRDetailTitleView::titleFieldDidChange() {
    if (auto delegate = delegate_.lock())
        delegate->detailTitleViewDidChangeTitle(*this);
}

void TRDetailTitleView::titleFieldDidEndEditing() {
    // Writing the field's own text back copies it, or the placeholder, to the label. This comes
    // before the report so that the delegate finds field and label in agreement.
    setTitle(title());
    if (auto delegate = delegate_.lock())
        delegate->detailTitleViewDidEditTitle(*this);
}

// Reports each change while typing; the label waits until the editing ends.
void TRDetailTitleView::subtitleViewDidChange() {
    if (auto delegate = delegate_.lock())
        delegate->detailTitleViewDidChangeSubtitle(*this);
}

void TRDetailTitleView::subtitleViewDidEndEditing() {
    // As with the title, the label is brought up to date before the delegate hears of it.
    setSubtitle(subtitle());
    if (auto delegate = delegate_.lock())
        delegate->detailTitleViewDidEditSubtitle(*this);
}
