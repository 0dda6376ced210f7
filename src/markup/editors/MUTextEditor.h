/*
 * Declares a text editor that covers its container and reports through the blocks kept by
 * MUEditor. It has to be made with editorWithInitValue, since the constructor alone creates no
 * views and layoutSubviews uses them unchecked.
 */
#pragma once

#include "markup/editors/MUEditor.h"
#include "platform/NotificationCenter.h"
#include "ui/TextField.h"

// The full-screen editor of an annotation's text: a dimmed background and a
// field between a close and a done button. Every typed change is reported.
class MUTextEditor : public MUEditor {
public:
    ~MUTextEditor() override;

    // The options are ignored, and an initial value that is not a string leaves the field empty.
    static std::shared_ptr<MUTextEditor> editorWithInitValue(const MUEditorValue& initialValue,
                                                             const Options& option,
                                                             ValueChangeBlock valueChangeBlock,
                                                             DismissBlock dissmissBlock);

    void showInContainer(const std::shared_ptr<platform::View>& container);
    void dismissFromContainer() override;
    // Turns false when a dismissal starts, while the view is still fading out in its container.
    bool isShowing() const override { return isShowing_; }

    const std::shared_ptr<platform::Button>& closeButton() const { return closeButton_; }
    const std::shared_ptr<platform::Button>& doneButton() const { return doneButton_; }
    const std::shared_ptr<platform::TextField>& textField() const { return textField_; }
    const std::shared_ptr<platform::View>& inputGroup() const { return inputGroup_; }

    void layoutSubviews() override;
    std::string className() const override { return "MUTextEditor"; }

private:
    void build(const MUEditorValue& initialValue);
    void textDidChange();
    void doneTapped();

    std::shared_ptr<platform::Button> closeButton_;
    std::shared_ptr<platform::Button> doneButton_;
    std::shared_ptr<platform::TextField> textField_;
    std::shared_ptr<platform::ImageView> fieldBackground_;
    // Holds the field and both buttons, so they move and fade as one.
    std::shared_ptr<platform::View> inputGroup_;
    std::shared_ptr<platform::View> backgroundView_;
    // Zero until build registers the observer; the destructor removes it.
    platform::NotificationCenter::Token textObserver_{};
    bool isShowing_ = false;
};
