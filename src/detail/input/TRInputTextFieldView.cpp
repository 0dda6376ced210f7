/*
 * Draws and runs a one-line text row: a platform text field inset over a rounded background that
 * is present only for type 1. Editing reaches the row's delegate by two routes: begin, end and
 * Return through a private adapter set as the field's delegate, and text changes through a
 * notification observer filtered on that field. Both routes hold a plain pointer to the row, so
 * the row owns the adapter and removes the observer in its destructor. Margin and background
 * changes only ask for layout; layoutSubviews then works out the frames from the bounds.
 */
#include "detail/input/TRInputTextFieldView.h"

#include <limits>

#include "foundation/image/KSImageNamed.h"
#include "foundation/image/KSImageProcess.h"
#include "platform/graphics/GraphicsContext.h"
#include "platform/graphics/Path.h"
#include "uikit/extension/KSUIButtonExtension.h"
#include "uikit/scheme/TRUIResourceManager.h"

namespace {

// The bundle's input background, else a white rounded box drawn here.
std::shared_ptr<KSImage> inputFieldViewBackgroundImage() {
    // A bundled image is returned as it is; the cap insets below are set only on the drawn one.
    if (auto image = KSImageNamed("bg_input"))
        return image;
    auto image = KSImageProcess::imageOfSizeOpaqueScaleOnDraw(
        16, 16, false, 2, [](platform::GraphicsContext& c) {
            // The half-point inset keeps the 1-point stroke, which is centred on the path, inside
            // the image: the left edge at 0.5 paints from 0 to 1 and the right one at 15.5 from 15
            // to 16.
            const platform::Rect r{0.5, 0.5, 15, 15};
            const double radius = 5;
            platform::Path box;
            // Start just past the top-left corner, so that the last arc ends at this same point,
            // (5.5, 0.5).
            box.moveTo(platform::Point{r.x + radius, r.y});
            box.arcTo(platform::Point{r.maxX(), r.y}, platform::Point{r.maxX(), r.maxY()}, radius);
            box.arcTo(platform::Point{r.maxX(), r.maxY()}, platform::Point{r.x, r.maxY()}, radius);
            box.arcTo(platform::Point{r.x, r.maxY()}, platform::Point{r.x, r.y}, radius);
            box.arcTo(platform::Point{r.x, r.y}, platform::Point{r.maxX(), r.y}, radius);
            box.close();
            c.setFillColor(platform::Color::whiteColor());
            c.beginPath();
            c.addPath(box);
            c.fillPath();
            c.setStrokeColor(platform::Color::white(0.78));
            c.setLineWidth(1);
            c.beginPath();
            c.addPath(box);
            c.strokePath();
        });
    // Insets of 7 and 8 leave one of the 16 points to stretch. The corners end 5.5 points in, so
    // they keep their shape at any size.
    if (image)
        image->setCapInsets(KSImageCapInsets{7, 7, 8, 8});
    return image;
}

// The bundle's magnifier, else one drawn here.
std::shared_ptr<KSImage> inputFieldViewSearchImage() {
    if (auto image = KSImageNamed("search_indicaor"))
        return image;
    return KSImageProcess::imageOfSizeOpaqueScaleOnDraw(
        24, 20, false, 2, [](platform::GraphicsContext& c) {
            c.setStrokeColor(platform::Color::white(0.55));
            c.setLineWidth(2);
            platform::Path glass;
            // A ring of radius 5 about (11, 8). The handle starts 3.5 right of and 3.5 below that
            // centre, about 4.95 away, so it meets the ring on its rim.
            glass.addEllipseInRect(platform::Rect{6, 3, 10, 10});
            glass.moveTo(platform::Point{14.5, 11.5});
            glass.lineTo(platform::Point{19, 16});
            c.beginPath();
            c.addPath(glass);
            c.strokePath();
        });
}

} // namespace

// The field's delegate: the row hands its editing on to its own delegate.
class TRInputTextFieldView::FieldDelegate : public platform::TextFieldDelegate {
public:
    explicit FieldDelegate(TRInputTextFieldView* owner) : owner_(owner) {}
    void textFieldDidBeginEditing(platform::TextField&) override {
        // The lock holds a strong reference during the call, so a delegate released inside its own
        // callback lives until that returns.
        if (auto d = owner_->delegate())
            d->textFiledViewDidBeginEditing(*owner_);
    }
    void textFieldDidEndEditing(platform::TextField&) override {
        if (auto d = owner_->delegate())
            d->textFiledViewDidEndEditing(*owner_);
    }
    bool textFieldShouldReturn(platform::TextField&) override {
        auto d = owner_->delegate();
        return d ? d->textFiledViewShouldReturn(*owner_) : true;
    }

private:
    TRInputTextFieldView* owner_; // owns this delegate
};

TRInputTextFieldView::TRInputTextFieldView(
    const platform::Rect& frame, int32_t bgType,
    const std::shared_ptr<platform::View>& inputAccessoryView,
    const std::shared_ptr<TRInputTextFieldViewDelegate>& delegate)
    : platform::View(frame), delegate_(delegate) {
    const TRUIResourceManager& scheme = TRUIResourceManager::currentScheme();
    setAutoresizingMask(platform::ViewAutoresizingFlexibleWidth |
                        platform::ViewAutoresizingFlexibleBottomMargin);
    // Called directly because setBgType would return early for type 0, the initial bgType_, and
    // leave the background colour unset.
    applyBgType(bgType);
    textField_ = std::make_shared<platform::TextField>(bounds());
    textField_->setFont(scheme.bigTextFont());
    textField_->setTextColor(scheme.cellHeaderColor());
    textField_->setClearButtonMode(platform::TextFieldViewMode::WhileEditing);
    textField_->setInputAccessoryView(inputAccessoryView);
    textField_->setReturnKeyType(platform::ReturnKeyType::Done);
    // 1 means no for both traits, so hyphens and straight quotes stay as typed.
    textField_->traits().smartDashesType = 1;
    textField_->traits().smartQuotesType = 1;
    fieldDelegate_ = std::make_shared<FieldDelegate>(this);
    textField_->setDelegate(fieldDelegate_);
    addSubview(textField_);
    setUserInteractionEnabled(true);
    // layoutSubviews sets the child frames itself, so automatic resizing must not move them too.
    setAutoresizesSubviews(false);
    // The callback captures the row by plain pointer, so the token is kept for the destructor to
    // remove it.
    textChangeToken_ = platform::NotificationCenter::defaultCenter().addObserver(
        platform::TextField::textDidChangeNotification, textField_.get(),
        [this](const platform::Notification&) {
            if (auto d = this->delegate())
                d->textFiledViewDidChangeText(*this);
        });
}

TRInputTextFieldView::TRInputTextFieldView(
    const platform::Rect& frame, const std::shared_ptr<platform::View>& inputAccessoryView,
    const std::shared_ptr<TRInputTextFieldViewDelegate>& delegate)
    : TRInputTextFieldView(frame, kBackgroundTypeInput, inputAccessoryView, delegate) {}

TRInputTextFieldView::~TRInputTextFieldView() {
    platform::NotificationCenter::defaultCenter().removeObserver(textChangeToken_);
}

void TRInputTextFieldView::setEdgeMargin(const platform::EdgeInsets& margin) {
    edgeMargin_ = margin;
    setNeedsLayout();
}

void TRInputTextFieldView::setBgType(int32_t type) {
    if (type == bgType_)
        return;
    applyBgType(type);
}

// The old background goes first, so at most one is attached. A new one is inserted at index 0 to
// stay behind the field even when the type changes after construction.
void TRInputTextFieldView::applyBgType(int32_t type) {
    bgType_ = type;
    if (backgroundView_) {
        backgroundView_->removeFromSuperview();
        backgroundView_.reset();
    }
    if (type == kBackgroundTypeInput) {
        setBackgroundColor(TRUIResourceManager::currentScheme().commonContentBGColor());
        backgroundView_ = KSUIImageView::initWithResizeableImage(inputFieldViewBackgroundImage());
        insertSubviewAtIndex(backgroundView_, 0);
    } else {
        setBackgroundColor(platform::Color::clearColor());
    }
    setNeedsLayout();
}

void TRInputTextFieldView::setText(const std::optional<std::string>& text) {
    textField_->setText(text.value_or(""));
}

void TRInputTextFieldView::setPlaceholder(const std::optional<std::string>& placeholder) {
    textField_->setPlaceholder(placeholder.value_or(""));
}

void TRInputTextFieldView::setLeftViewAsSearchIcon() {
    auto icon = std::make_shared<platform::ImageView>(inputFieldViewSearchImage());
    textField_->setLeftView(icon);
    textField_->setLeftViewMode(platform::TextFieldViewMode::Always);
}

double TRInputTextFieldView::bestHeightThatFitsWidth(double width) {
    (void)width;
    return kBestHeight;
}

// With the default margins and bounds of 320 by 46, the background gets x 10, y 8, width 300,
// height 30. The field starts 6 further in at x 16 and is 294 wide, so both end at 310. A field 22
// high is placed at y 12, centred on the full height of the row.
void TRInputTextFieldView::layoutSubviews() {
    platform::View::layoutSubviews();
    const platform::Rect b = bounds();
    const platform::EdgeInsets& m = edgeMargin_;
    if (backgroundView_)
        backgroundView_->setFrame(
            platform::Rect{m.left, m.top, b.width - m.left - m.right, b.height - m.top - m.bottom});
    const double inner = b.height - m.top - m.bottom;
    const double fieldHeight =
        textField_->sizeThatFits(platform::Size{std::numeric_limits<double>::max(), inner}).height;
    textField_->setFrame(platform::Rect{m.left + 6, (b.height - fieldHeight) / 2,
                                        b.width - m.left - m.right - 6, fieldHeight});
}
