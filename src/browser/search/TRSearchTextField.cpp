/*
 * A text field that holds either typed text or a map annotation, and turns whichever it holds into
 * a directions condition. setAnnotation is the centre: it keeps the annotation, the badge over the
 * text, the text itself and the text colour in step. Typing arrives as a notification, which
 * either goes straight to the delegate or first queues the drop of the held annotation. The
 * condition makers are shared by all fields and have to be bound first; until then searchCondition
 * gives null and isValidForSearch gives false.
 */
#include "browser/search/TRSearchTextField.h"

#include <utility>

#include "foundation/image/KSImageNamed.h"
#include "model/item/TRMapAnnotation.h"
#include "platform/Bundle.h"
#include "platform/Dispatch.h"
#include "ui/ImageView.h"
#include "ui/Label.h"

namespace {

constexpr double kSearchFieldLeftLabelWidth = 44;
constexpr double kSearchFieldLeftLabelHeight = 30;
constexpr double kSearchFieldLeftLabelFontSize = 14;
constexpr double kSearchFieldLeftLabelWhite = 198.0 / 255.0;

// Built on first use and never freed, so it can be bound during static initialization and still be
// read while the program shuts down.
TRSearchTextFieldConditionMakers& searchFieldConditionMakers() {
    static auto* makers = new TRSearchTextFieldConditionMakers();
    return *makers;
}

} // namespace

// Replaces the whole set: a maker left empty here is unbound even if an earlier call supplied it.
void TRSearchTextFieldBindConditionMakers(TRSearchTextFieldConditionMakers makers) {
    searchFieldConditionMakers() = std::move(makers);
}

TRSearchTextField::TRSearchTextField(const platform::Rect& frame, bool showBookmark)
    : platform::TextField(frame) {
    // Has to be read before an annotation is set, since setAnnotation makes the text colour clear
    // and later restores it from here.
    m_originalTextColor = textColor();
    setClearButtonMode(platform::TextFieldViewMode::WhileEditing);
    setReturnKeyType(platform::ReturnKeyType::Search);
    setEnablesReturnKeyAutomatically(true);
    if (showBookmark)
        setRightViewAsBookmarkButton();
    observeTextChanges();
}

TRSearchTextField::TRSearchTextField(const platform::Rect& frame, NibTag)
    : platform::TextField(frame) {
    setRightViewAsBookmarkButton();
    observeTextChanges();
}

std::shared_ptr<TRSearchTextField> TRSearchTextField::initWithCoder() {
    // The constructor is private, which std::make_shared cannot reach, hence the plain new.
    return std::shared_ptr<TRSearchTextField>(new TRSearchTextField(platform::Rect{}, NibTag{}));
}

TRSearchTextField::~TRSearchTextField() {
    *alive_ = false;
    // The observer's callback holds a bare this, so it must not outlive the field.
    platform::NotificationCenter::defaultCenter().removeObserver(textObserver_);
}

void TRSearchTextField::observeTextChanges() {
    textObserver_ = platform::NotificationCenter::defaultCenter().addObserver(
        platform::TextField::textDidChangeNotification, this,
        [this](const platform::Notification& n) { handleTextDidChangeNotification(n); }, this);
}

std::shared_ptr<TRSearchTextFieldDelegate> TRSearchTextField::searchDelegate() const {
    // Gives null when there is no delegate or when it implements only the plain text field
    // interface, so callers test the result before each use.
    return std::dynamic_pointer_cast<TRSearchTextFieldDelegate>(delegate());
}

// ---- Side views ----

void TRSearchTextField::setLeftViewAsSearchIndicator() {
    setLeftViewAsImage(KSImageNamed("search_indicaor"));
}

// An image view already on the left is reused and only gets the new image and frame; a left view
// of another class, such as the label, is replaced. A null image gives a width of zero, so it
// takes up no room.
void TRSearchTextField::setLeftViewAsImage(const std::shared_ptr<KSImage>& image) {
    const double width = image ? image->width() : 0;
    const platform::Rect frame{0, 0, width, bounds().height};
    if (auto imageView = std::dynamic_pointer_cast<platform::ImageView>(leftView())) {
        imageView->setImage(image);
        imageView->setFrame(frame);
        return;
    }
    auto imageView = std::make_shared<platform::ImageView>(frame);
    imageView->setImage(image);
    imageView->setContentMode(platform::ViewContentMode::Center);
    imageView->setAutoresizingMask(platform::ViewAutoresizingFlexibleRightMargin |
                                   platform::ViewAutoresizingFlexibleHeight);
    setLeftView(imageView);
    setLeftViewMode(platform::TextFieldViewMode::Always);
}

// With a label already in place only its text changes. The label keeps its fixed width of 44, and
// longer text is clipped rather than shortened with dots.
void TRSearchTextField::setLeftViewWithString(const std::string& text) {
    if (auto label = std::dynamic_pointer_cast<platform::Label>(leftView())) {
        label->setText(text);
        return;
    }
    auto label = std::make_shared<platform::Label>(
        platform::Rect{0, 0, kSearchFieldLeftLabelWidth, kSearchFieldLeftLabelHeight});
    label->setNumberOfLines(1);
    label->setTextColor(platform::Color{kSearchFieldLeftLabelWhite, kSearchFieldLeftLabelWhite,
                                        kSearchFieldLeftLabelWhite, 1});
    label->setTextAlignment(platform::TextAlignment::Right);
    label->setLineBreakMode(platform::LineBreakMode::Clip);
    label->setFont(platform::Font::systemFont(kSearchFieldLeftLabelFontSize));
    label->setBackgroundColor(platform::Color::clearColor());
    label->setText(text);
    setLeftView(label);
    setLeftViewMode(platform::TextFieldViewMode::Always);
}

void TRSearchTextField::setRightViewAsBookmarkButton() {
    auto image = KSImageNamed("search_bookmark_button");
    auto button = platform::Button::buttonWithType(platform::ButtonType::Custom);
    button->setImageForState(image, platform::ControlStateNormal);
    if (image)
        button->setFrame(platform::Rect{0, 0, image->width(), image->height()});
    button->addTargetActionForControlEvents(
        this,
        [this](platform::Control& control, const platform::Event*) {
            if (auto* b = dynamic_cast<platform::Button*>(&control))
                handleClickBookmark(*b);
        },
        platform::ControlEventTouchUpInside);
    setRightView(button);
    // The first constructor shows the clear button while editing, so the two buttons take turns at
    // the right edge.
    setRightViewMode(platform::TextFieldViewMode::UnlessEditing);
}

void TRSearchTextField::handleClickBookmark(platform::Button& button) {
    if (auto d = searchDelegate())
        d->textFieldDidClickBookmark(*this, button);
}

// ---- The held item ----

std::string TRSearchTextField::annotationLabelText() const {
    std::optional<std::string> title = annotation_ ? annotation_->title() : std::nullopt;
    // A missing title and an empty one are treated alike: both fall back to the localized default.
    if (title && !title->empty())
        return *title;
    return platform::Bundle::main()->localizedStringForKeyValueTable("Search_Field_Default_Title",
                                                                     std::nullopt);
}

void TRSearchTextField::setAnnotation(const std::shared_ptr<TRMapAnnotation>& annotation) {
    // Compares pointers, not contents. Setting the same annotation again after its title changed
    // does nothing; synchronizeAnnotationLableText is for that. Passing null to a field that holds
    // no annotation returns here too and leaves its text alone.
    if (annotation == annotation_)
        return;
    annotation_ = annotation;
    if (annotation_) {
        // Going from one annotation to another keeps the existing badge and only changes its text.
        if (!annotationLabel_) {
            annotationLabel_ = std::make_shared<KSRoundRectLabel>(textRectForBounds(bounds()));
            annotationLabel_->setBackgroundColor(platform::Color::clearColor());
            annotationLabel_->setFont(font());
            annotationLabel_->setTextColor(platform::Color::whiteColor());
            annotationLabel_->setIndentTextFromBG(true);
            addSubview(annotationLabel_);
        }
        annotationLabel_->setText(annotationLabelText());
        updateAnnotationLableVisibility();
        // The title is also kept as the field's real text, made invisible under the badge. An
        // empty text would disable the Search key, which the first constructor ties to there being
        // text.
        setTextColor(platform::Color::clearColor());
        setText(annotationLabel_->text());
    } else {
        if (annotationLabel_) {
            annotationLabel_->removeFromSuperview();
            annotationLabel_.reset();
        }
        // A field from a nib kept no colour: it gets the platform's default
        // rather than staying clear, which would hide what is typed next.
        setTextColor(m_originalTextColor.value_or(platform::Color{0, 0, 0, 1}));
        // The key that caused the drop goes too: with "Cafe" held, typing x makes the text
        // "Cafex", and this leaves it empty.
        setText("");
    }
}

// Changes only the badge's background colour, by focus; nothing is shown or hidden here.
void TRSearchTextField::updateAnnotationLableVisibility() {
    if (!annotationLabel_)
        return;
    annotationLabel_->setRoundRectBGColor(isFirstResponder() ? kLabelColorFocused
                                                             : kLabelColorIdle);
}

// To be called when the held annotation's title has changed. It updates badge and text together,
// so that text() keeps matching what is seen.
void TRSearchTextField::synchronizeAnnotationLableText() {
    if (!annotationLabel_ || !annotation_)
        return;
    annotationLabel_->setText(annotationLabelText());
    setText(annotationLabel_->text());
}

// Only the editing rect is moved out of sight. The badge is placed by textRectForBounds, which is
// not overridden and so still gives the visible area.
platform::Rect TRSearchTextField::editingRectForBounds(const platform::Rect& bounds) const {
    // Typed characters of a field showing an item are never seen: the first
    // one drops the item anyway.
    if (annotation_)
        return platform::Rect{0, -1000, 0, 0};
    return platform::TextField::editingRectForBounds(bounds);
}

// The badge gets no autoresizing mask, so each layout pass has to lay it over the current text
// rect.
void TRSearchTextField::layoutSubviews() {
    platform::TextField::layoutSubviews();
    if (annotationLabel_)
        annotationLabel_->setFrame(textRectForBounds(bounds()));
}

bool TRSearchTextField::becomeFirstResponder() {
    // The base class goes first because the badge colour is chosen from isFirstResponder, which
    // this call may change. The colour is refreshed even if focus was refused.
    bool became = platform::TextField::becomeFirstResponder();
    updateAnnotationLableVisibility();
    return became;
}

bool TRSearchTextField::resignFirstResponder() {
    bool resigned = platform::TextField::resignFirstResponder();
    updateAnnotationLableVisibility();
    return resigned;
}

// Dropped without a resign (it left the window): the label loses the
// focused colour all the same.
void TRSearchTextField::firstResponderWasDropped() {
    platform::TextField::firstResponderWasDropped();
    updateAnnotationLableVisibility();
}

// ---- Typing ----

void TRSearchTextField::handleTextDidChangeNotification(const platform::Notification& n) {
    if (n.object != this)
        return;
    if (!annotation_) {
        if (auto d = searchDelegate())
            d->textFieldDidChangeText(*this);
        return;
    }
    // The drop waits on the main queue, so the text is reset after this notification has returned.
    // The field may be gone by then, which the block learns from the flag: expired once the field
    // is destroyed, false once its destructor has begun. Two keys typed before the queue runs make
    // two blocks; the second finds nothing to drop, but still tells the delegate.
    std::weak_ptr<bool> alive = alive_;
    platform::DispatchQueue::main()->async([this, alive] {
        auto flag = alive.lock();
        if (!flag || !*flag)
            return;
        // Comes before the delegate call, so the delegate already sees a field without an
        // annotation and with empty text.
        setAnnotation(nullptr);
        if (auto d = searchDelegate())
            d->textFieldDidChangeText(*this);
    });
}

// ---- Conditions ----

TRSearchConditionObject TRSearchTextField::conditionObject() const {
    // Stored under the base type TRItem, because setTextWithConditionObject asks for that type and
    // then casts down; the two have to agree for a value to survive the round trip.
    if (annotation_)
        return platform::Value::object<TRItem>(annotation_);
    return platform::Value(text());
}

void TRSearchTextField::setTextWithConditionObject(const TRSearchConditionObject& object) {
    if (auto annotation = std::dynamic_pointer_cast<TRMapAnnotation>(object.objectAs<TRItem>())) {
        setAnnotation(annotation);
        return;
    }
    // Must come before setText, since dropping an annotation empties the text. An item that is not
    // a TRMapAnnotation also ends up here and, not being a string, leaves the field empty.
    setAnnotation(nullptr);
    setText(object.isString() ? object.string() : std::string());
}

std::shared_ptr<TRGeoQueryDirectionCondition> TRSearchTextField::searchCondition() const {
    const TRSearchTextFieldConditionMakers& makers = searchFieldConditionMakers();
    // A held annotation is searched by its coordinate; its title, though present as the field's
    // text, is not used.
    if (annotation_)
        return makers.conditionOfCoordinate
                   ? makers.conditionOfCoordinate(annotation_->recordCoordinate2D())
                   : nullptr;
    // Our field's text always exists (empty when nothing was typed).
    return makers.conditionOfText ? makers.conditionOfText(text()) : nullptr;
}

bool TRSearchTextField::isValidForSearch() const {
    // Builds a new condition on each call. A null condition or an unbound check counts as not
    // valid, so the reference passed on below is never taken from null.
    auto condition = searchCondition();
    const TRSearchTextFieldConditionMakers& makers = searchFieldConditionMakers();
    return condition && makers.isValidForSearch && makers.isValidForSearch(*condition);
}

void TRSearchTextField::exchangeWithSearchTextField(TRSearchTextField& other) {
    if (&other == this)
        return;
    // Both sides are copied before either changes, because setAnnotation overwrites the text. With
    // an annotation "Cafe" here and "Rome" typed in the other, this field drops its annotation, is
    // emptied and then gets "Rome", while the other takes the annotation and "Cafe". The copied
    // pointer keeps the annotation alive while neither field holds it.
    auto myAnnotation = annotation_;
    std::string myText = text();
    auto otherAnnotation = other.annotation_;
    std::string otherText = other.text();
    setAnnotation(otherAnnotation);
    setText(otherText);
    other.setAnnotation(myAnnotation);
    other.setText(myText);
}
