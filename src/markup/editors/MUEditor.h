#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "platform/Value.h"
#include "ui/Button.h"
#include "ui/ImageView.h"
#include "ui/ScrollView.h"
#include "ui/View.h"

// What an editor is given and reports: nil, a number (opacity, line width,
// text size), a colour (the clear colour meaning "no colour") or a text.
using MUEditorValue = std::variant<std::monostate, float, platform::Color, std::string>;

inline bool MUEditorValueIsNil(const MUEditorValue& value) {
    return std::holds_alternative<std::monostate>(value);
}

// Option keys of the editors.
inline constexpr const char* kMUColorEditorOptionAllowClearColor =
    "kMUColorEditorOptionAllowClearColor";
inline constexpr const char* kMUColorEditorOptionAllowImagePicker =
    "kMUColorEditorOptionAllowImagePicker";
inline constexpr const char* kMUTextSizeEditorMinValue = "kMUTextSizeEditorMinValue";
inline constexpr const char* kMUTextSizeEditorMaxValue = "kMUTextSizeEditorMaxValue";

// A small editor of one style value of the selected annotation. It knows no
// annotations: it reports each chosen value to the value block (YES closes
// it) and tells the dismiss block once it has left the screen.
class MUEditor : public platform::View {
public:
    using ValueChangeBlock = std::function<bool(const MUEditorValue& value)>;
    using DismissBlock = std::function<void()>;
    using Options = std::optional<platform::Dictionary>;

    const ValueChangeBlock& valueChangeBlock() const { return valueChangeBlock_; }
    void setValueChangeBlock(ValueChangeBlock block) { valueChangeBlock_ = std::move(block); }
    const DismissBlock& dissmissBlock() const { return dissmissBlock_; }
    void setDissmissBlock(DismissBlock block) { dissmissBlock_ = std::move(block); }

    // The editor's frame for its container's bounds.
    virtual platform::Rect frameThatFits(const platform::Rect& bounds) const { return bounds; }
    virtual void dismissFromContainer() = 0;
    virtual bool isShowing() const = 0;

    std::string className() const override { return "MUEditor"; }

protected:
    // The value block's answer; NO without a block.
    bool reportValue(const MUEditorValue& value);
    // Runs the dismiss block and leaves the container.
    void finishDismiss();

private:
    ValueChangeBlock valueChangeBlock_;
    DismissBlock dissmissBlock_;
};

// A vertical editor of 56 points standing on the container's bottom edge
// under the button that opened it: background, close button at the top and
// a scroll view with the subclass's content.
class MUBarEditor : public MUEditor {
public:
    // An editor of class T, built with its content.
    template <class T>
    static std::shared_ptr<T>
    editorWithInitValue(const MUEditorValue& initialValue, const Options& option,
                        ValueChangeBlock valueChangeBlock, DismissBlock dissmissBlock) {
        auto editor = std::make_shared<T>();
        editor->setValueChangeBlock(std::move(valueChangeBlock));
        editor->setDissmissBlock(std::move(dissmissBlock));
        editor->initWithInitialValue(initialValue, option);
        return editor;
    }

    void showInContainerAtTargetView(const std::shared_ptr<platform::View>& container,
                                     const std::shared_ptr<platform::View>& targetView);
    void dismissFromContainer() override;
    bool isShowing() const override { return isShowing_; }
    platform::Rect frameThatFits(const platform::Rect& bounds) const override;

    const std::shared_ptr<platform::ScrollView>& scrollView() const { return scrollView_; }
    const std::shared_ptr<platform::Button>& closeButton() const { return closeButton_; }
    bool contentIsResizable() const { return contentIsResizable_; }
    double contentWidth() const { return contentWidth_; }
    double contentFullHeight() const { return contentFullHeight_; }
    platform::EdgeInsets contentEdgeInsets() const { return contentEdgeInsets_; }
    std::shared_ptr<platform::View> targetView() const { return targetView_.lock(); }

    void layoutSubviews() override;
    platform::View* hitTest(platform::Point point, const platform::Event* event) override;
    std::string className() const override { return "MUBarEditor"; }

protected:
    void initWithInitialValue(const MUEditorValue& initialValue, const Options& option);
    virtual void loadContentViewsWithInitialValue(const MUEditorValue& initialValue,
                                                  const Options& option) = 0;
    // Lays the content out in the scroll view's bounds.
    virtual void layoutContentViews() {}
    virtual void editorWillShow() {}
    virtual void editorDidDismiss() {}

    bool contentIsResizable_ = false;
    double contentWidth_ = 48;
    double contentFullHeight_ = 0;
    platform::EdgeInsets contentEdgeInsets_{60, 4, 16, 4};

private:
    std::shared_ptr<platform::ScrollView> scrollView_;
    bool isShowing_ = false;
    std::shared_ptr<platform::ImageView> backgroundView_;
    std::shared_ptr<platform::Button> closeButton_;
    std::weak_ptr<platform::View> targetView_;
    std::weak_ptr<platform::View> container_;
};

// A button with a plain image and its "_hl" image for the highlighted state.
std::shared_ptr<platform::Button> MUEditorImageButton(const std::string& imageName);
