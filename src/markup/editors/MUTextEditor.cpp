/*
 * Lays a text field and its two buttons over the whole container and reports the text through the
 * value block. The maker sets the blocks and calls build, which creates the views that layout,
 * showing and dismissal rely on. Typing reports through a notification observer and ignores the
 * answer; the done button reports once more and closes if the answer is true. Both ways out go
 * through dismissFromContainer, whose animation ends in finishDismiss.
 */
#include "markup/editors/MUTextEditor.h"

#include <algorithm>

#include "foundation/image/KSImageNamed.h"

using platform::Point;
using platform::Rect;
using platform::View;

// The token is zero if build has not run, and then there is nothing to remove.
MUTextEditor::~MUTextEditor() {
    if (textObserver_)
        platform::NotificationCenter::defaultCenter().removeObserver(textObserver_);
}

std::shared_ptr<MUTextEditor> MUTextEditor::editorWithInitValue(const MUEditorValue& initialValue,
                                                                const Options&,
                                                                ValueChangeBlock valueChangeBlock,
                                                                DismissBlock dissmissBlock) {
    // The object needs a shared owner before build, which takes weak references to it for the
    // handlers.
    auto editor = std::make_shared<MUTextEditor>();
    editor->setValueChangeBlock(std::move(valueChangeBlock));
    editor->setDissmissBlock(std::move(dissmissBlock));
    editor->build(initialValue);
    return editor;
}

void MUTextEditor::build(const MUEditorValue& initialValue) {
    setOpaque(false);
    setBackgroundColor(std::nullopt);
    backgroundView_ = std::make_shared<View>();
    backgroundView_->setBackgroundColor(platform::Color{0, 0, 0, 0.8});
    addSubview(backgroundView_);

    inputGroup_ = std::make_shared<View>();
    inputGroup_->setOpaque(false);
    inputGroup_->setBackgroundColor(std::nullopt);
    addSubview(inputGroup_);

    fieldBackground_ = std::make_shared<platform::ImageView>();
    if (auto image = KSImageNamed("markup_text_input_bg")) {
        auto stretchable = std::make_shared<KSImage>(*image);
        // Caps of half the size less 1 leave a strip of about two points in the middle to stretch,
        // so the rounded or drawn edges keep their shape.
        double v = image->height() / 2 - 1;
        double h = image->width() / 2 - 1;
        stretchable->setCapInsets(KSImageCapInsets{v, h, v, h});
        fieldBackground_->setImage(stretchable);
    }
    inputGroup_->addSubview(fieldBackground_);

    textField_ = std::make_shared<platform::TextField>();
    textField_->setBackgroundColor(std::nullopt);
    textField_->setOpaque(false);
    textField_->setFont(platform::Font::systemFont(17));
    textField_->setTextAlignment(platform::TextAlignment::Center);
    textField_->setTextColor(platform::Color{0, 0, 0, 1});
    textField_->traits().smartDashesType = 1; // no
    textField_->traits().smartQuotesType = 1; // no
    // A value of another kind leaves the field empty. The text is set before the observer is
    // added, so the initial text is not reported as a change.
    if (auto text = std::get_if<std::string>(&initialValue))
        textField_->setText(*text);
    inputGroup_->addSubview(textField_);

    // The handlers are held by the editor's own buttons, so a strong reference in them would form
    // a cycle.
    std::weak_ptr<View> weakSelf = sharedView();
    auto self = [weakSelf] { return std::static_pointer_cast<MUTextEditor>(weakSelf.lock()); };
    closeButton_ = MUEditorImageButton("markup_btn_back");
    closeButton_->setFrame(Rect{0, 0, 48, 48});
    closeButton_->addTargetActionForControlEvents(
        this,
        [self](platform::Control&, const platform::Event*) {
            if (auto editor = self())
                editor->dismissFromContainer();
        },
        platform::ControlEventTouchUpInside);
    inputGroup_->addSubview(closeButton_);
    doneButton_ = MUEditorImageButton("markup_btn_save");
    doneButton_->setFrame(Rect{0, 0, 48, 48});
    doneButton_->addTargetActionForControlEvents(
        this,
        [self](platform::Control&, const platform::Event*) {
            if (auto editor = self())
                editor->doneTapped();
        },
        platform::ControlEventTouchUpInside);
    inputGroup_->addSubview(doneButton_);

    textObserver_ = platform::NotificationCenter::defaultCenter().addObserver(
        platform::TextField::textDidChangeNotification, textField_.get(),
        [self](const platform::Notification&) {
            if (auto editor = self())
                editor->textDidChange();
        },
        this);
}

void MUTextEditor::layoutSubviews() {
    Rect b = bounds();
    backgroundView_->setFrame(b);
    // The group is placed by bounds and centre, three tenths of the way down: in a height of 800
    // it is centred at 240 and spans 216 to 264.
    inputGroup_->setBounds(Rect{0, 0, b.width, 48});
    inputGroup_->setCenter(Point{b.x + b.width / 2, b.y + 0.3 * b.height});
    double e = std::min(b.width / 2, 320.0);
    Rect field{(b.width - e) / 2, 0, e, 48};
    textField_->setFrame(field);
    fieldBackground_->setFrame(field);
    // The gap splits what the button leaves free beside the field, kept within 4 and 50. A width
    // of 400 gives a field of 200 from x 100 and a gap of 26, so the close button is centred at 50
    // with 26 free on both sides.
    double f = std::clamp(((b.width - e) / 2 - 48) / 2, 4.0, 50.0);
    closeButton_->setCenter(Point{field.x - f - 24, 24});
    doneButton_->setCenter(Point{field.x + field.width + f + 24, 24});
}

void MUTextEditor::showInContainer(const std::shared_ptr<View>& container) {
    if (isShowing_ || !container)
        return;
    isShowing_ = true;
    setFrame(container->bounds());
    container->addSubview(sharedView());
    // Layout sets the group's centre, so it must run before that centre is read as the end of the
    // animation and moved up by 60 for the start.
    layoutIfNeeded();
    Point groupCentre = inputGroup_->center();
    backgroundView_->setAlpha(0);
    inputGroup_->setAlpha(0);
    inputGroup_->setCenter(Point{groupCentre.x, groupCentre.y - 60});
    std::weak_ptr<View> weakSelf = sharedView();
    View::animateWithDurationDelayOptionsAnimationsCompletion(
        0.25, 0, platform::ViewAnimationOptionCurveEaseOut,
        [weakSelf, groupCentre] {
            auto self = std::static_pointer_cast<MUTextEditor>(weakSelf.lock());
            if (!self)
                return;
            self->backgroundView_->setAlpha(1);
            self->inputGroup_->setAlpha(1);
            self->inputGroup_->setCenter(groupCentre);
        },
        nullptr);
    textField_->becomeFirstResponder();
}

void MUTextEditor::dismissFromContainer() {
    if (!isShowing_)
        return;
    // Cleared first, so a second tap during the fade does not start another dismissal.
    isShowing_ = false;
    textField_->resignFirstResponder();
    Point up{inputGroup_->center().x, inputGroup_->center().y - 60};
    std::weak_ptr<View> weakSelf = sharedView();
    View::animateWithDurationDelayOptionsAnimationsCompletion(
        0.25, 0, platform::ViewAnimationOptionCurveEaseIn,
        [weakSelf, up] {
            auto self = std::static_pointer_cast<MUTextEditor>(weakSelf.lock());
            if (!self)
                return;
            self->backgroundView_->setAlpha(0);
            self->inputGroup_->setAlpha(0);
            self->inputGroup_->setCenter(up);
        },
        [weakSelf](bool) {
            if (auto self = std::static_pointer_cast<MUTextEditor>(weakSelf.lock()))
                self->finishDismiss();
        });
}

void MUTextEditor::textDidChange() {
    reportValue(textField_->text()); // the answer is not wanted while typing
}

// Reports the text even if it has not changed since the last keystroke. With a false answer, or
// without a block, the editor stays open.
void MUTextEditor::doneTapped() {
    if (reportValue(textField_->text()))
        dismissFromContainer();
}
