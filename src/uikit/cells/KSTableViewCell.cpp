/*
 * Builds table rows whose height a custom content view can measure and whose accessories are made
 * from an image, a text or a control. Each accessory setter hands the current accessory to a make
 * function, which updates it in place when its type fits and otherwise makes a new one; the result
 * is then set back. Buttons and switches made here report to virtual hooks of the cell. Editing
 * changes go on to the custom content while it sits in contentView, and menu actions go to
 * KSMenuController while the cell is its target.
 */
#include "uikit/cells/KSTableViewCell.h"

#include <algorithm>

#include "foundation/runtime/KSRuntime.h"
#include "ui/ImageView.h"
#include "ui/Label.h"
#include "uikit/menu/KSMenuController.h"
#include "uikit/views/KSTableViewCellContentView.h"

using platform::Rect;
using platform::Size;

namespace {

// A size component below the limit (editing: at or below 0) takes the image's.
Size kstvcResolvedSize(Size size, const KSImage* image, bool editing) {
    // Width and height are resolved separately. With a 24 by 24 image, a size of 0 by -1 gives 0
    // by 24 normally and 24 by 24 in editing. Without an image the fallback is 0.
    double iw = image ? image->width() : 0;
    double ih = image ? image->height() : 0;
    bool takeW = editing ? size.width <= 0 : size.width < 0;
    bool takeH = editing ? size.height <= 0 : size.height < 0;
    return Size{takeW ? iw : size.width, takeH ? ih : size.height};
}

// Runs a member hook of the cell while the cell is alive.
template <typename Control, typename Hook>
platform::Control::Action kstvcCellAction(KSTableViewCell* cell, Hook hook) {
    std::weak_ptr<platform::Responder> weak = cell->weak_from_this();
    // A failed lock can mean that the cell has died or that it had no shared owner when the action
    // was built, as during its constructor. This flag tells the two apart, so a cell without a
    // shared owner is still called, through the raw pointer.
    bool tracked = !weak.expired();
    return [cell, weak, tracked, hook](platform::Control& sender, const platform::Event*) {
        // The strong reference lasts until the hook returns, so the hook cannot lose its cell
        // midway.
        std::shared_ptr<platform::Responder> alive = weak.lock();
        if (tracked && !alive)
            return;
        if (auto* control = dynamic_cast<Control*>(&sender))
            (cell->*hook)(*control);
    };
}

} // namespace

KSTableViewCell::KSTableViewCell(platform::TableViewCellStyle style, std::string reuseIdentifier)
    : platform::TableViewCell(style, std::move(reuseIdentifier)),
      initializedStyle_(int64_t(style)) {}

// A control handed out to others may outlive the cell: it must not call
// back into a freed cell.
KSTableViewCell::~KSTableViewCell() {
    for (const auto& view : {accessoryView(), editingAccessoryView()})
        if (auto* control = dynamic_cast<platform::Control*>(view.get()))
            control->removeTargetActionForControlEvents(this, platform::ControlEventAllEvents);
}

// Gives null when there is no content, when the view has another parent or none, and when it is
// not a KSTableViewCellContentView, so callers must check.
KSTableViewCellContentView* KSTableViewCell::installedContent() const {
    if (!subContentView_ || subContentView_->superview() != contentView())
        return nullptr;
    return dynamic_cast<KSTableViewCellContentView*>(subContentView_.get());
}

void KSTableViewCell::setSubContentView(const std::shared_ptr<platform::View>& view) {
    if (view != subContentView_) {
        if (subContentView_)
            subContentView_->removeFromSuperview();
        subContentView_ = view;
    }
    // Tested apart from the change above, so that setting the same view again puts it back if
    // something moved it out of contentView.
    if (view && view->superview() != contentView()) {
        view->setAutoresizingMask(platform::ViewAutoresizingFlexibleWidth |
                                  platform::ViewAutoresizingFlexibleHeight);
        view->setFrame(contentView()->bounds());
        contentView()->addSubview(view);
        // Later editing changes arrive through setEditingAnimated; the state the cell is in
        // already has to be passed on here, without animation.
        if (auto* content = dynamic_cast<KSTableViewCellContentView*>(view.get()))
            content->setEditingAnimated(isEditing(), false);
    }
    setNeedsLayout();
}

void KSTableViewCell::setEditingAnimated(bool editing, bool animated) {
    platform::TableViewCell::setEditingAnimated(editing, animated);
    if (auto* content = installedContent())
        content->setEditingAnimated(editing, animated);
}

Size KSTableViewCell::sizeThatFits(Size size) const {
    if (size.width <= 0 || size.height <= 0)
        return Size{0, 0};
    // The fixed part is width the content cannot use. A row 320 wide with a 40 by 40 image and a
    // 20 by 30 accessory has 40 + 16 + 40 + 20 = 116 fixed, so the content is measured at 204 and
    // the row is at least 40 high. Without content that can measure itself, the height passed in
    // comes back unchanged.
    double fixed = kFixedRowWidth;
    double minHeight = 0;
    if (const auto& image = imageView()->image()) {
        fixed += kImageGap + image->width();
        minHeight = image->height();
    }
    if (const auto& accessory = accessoryView()) {
        Rect a = accessory->frame();
        fixed += a.width;
        minHeight = std::max(minHeight, a.height);
    }
    double height = size.height;
    if (subContentView_) {
        // A row narrower than its fixed part measures the content at width 0, not at a negative
        // one.
        if (auto* content = dynamic_cast<KSTableViewCellContentView*>(subContentView_.get()))
            height = std::max(minHeight,
                              content->bestHeightThatFitsWidth(std::max(0.0, size.width - fixed)));
    }
    return Size{size.width, height};
}

std::shared_ptr<platform::View> KSTableViewCell::makeImageAccessory(
    const std::shared_ptr<platform::View>& current, const std::shared_ptr<KSImage>& image,
    const std::shared_ptr<KSImage>& highlighted, Size size, bool editing) {
    if (!image)
        return nullptr;
    auto view = std::dynamic_pointer_cast<platform::ImageView>(current);
    // The cast also accepts subclasses; the name check keeps a special image view from being
    // reused as a plain one. A null current fails the cast first, so its name is not read.
    if (!view || current->className() != "ImageView")
        view = std::make_shared<platform::ImageView>();
    view->setImage(image);
    view->setHighlightedImage(highlighted);
    Size s = kstvcResolvedSize(size, image.get(), editing);
    view->setBounds(Rect{0, 0, s.width, s.height});
    // A box smaller than the image in either direction shrinks the image to fit: 30 by 30 in a box
    // of 20 by 40 is drawn at 20 by 20. Otherwise the image is centred at its own size and not
    // enlarged.
    bool smaller = s.width < image->width() || s.height < image->height();
    view->setContentMode(smaller ? platform::ViewContentMode::ScaleAspectFit
                                 : platform::ViewContentMode::Center);
    return view;
}

void KSTableViewCell::setAccessoryViewWithImageHightedImgaeSize(
    const std::shared_ptr<KSImage>& image, const std::shared_ptr<KSImage>& highlighted, Size size) {
    setAccessoryView(makeImageAccessory(accessoryView(), image, highlighted, size, false));
}

void KSTableViewCell::setEditingAccessoryViewWithImageHightedImgaeSize(
    const std::shared_ptr<KSImage>& image, const std::shared_ptr<KSImage>& highlighted, Size size) {
    setEditingAccessoryView(
        makeImageAccessory(editingAccessoryView(), image, highlighted, size, true));
}

std::shared_ptr<platform::View> KSTableViewCell::makeTextAccessory(
    const std::shared_ptr<platform::View>& current, const std::string& text,
    const std::optional<platform::Color>& color, const std::optional<platform::Font>& font) {
    auto label = std::dynamic_pointer_cast<platform::Label>(current);
    if (!label)
        label = std::make_shared<platform::Label>();
    label->setTextAlignment(platform::TextAlignment::Right);
    label->setHighlightedTextColor(platform::Color::whiteColor());
    // Set on each call, so a reused label does not keep the colour or font of its previous text.
    label->setTextColor(color ? *color : textLabel()->textColor());
    label->setFont(font ? *font : textLabel()->font());
    label->setText(text);
    // Comes last, since the size follows from the font and the text.
    label->sizeToFit();
    return label;
}

void KSTableViewCell::setAccessoryViewWithTextColorFont(const std::optional<std::string>& text,
                                                        const std::optional<platform::Color>& color,
                                                        const std::optional<platform::Font>& font) {
    setAccessoryView(text ? makeTextAccessory(accessoryView(), *text, color, font) : nullptr);
}

void KSTableViewCell::setEditingAccessoryViewWithTextColorFont(
    const std::optional<std::string>& text, const std::optional<platform::Color>& color,
    const std::optional<platform::Font>& font) {
    setEditingAccessoryView(text ? makeTextAccessory(editingAccessoryView(), *text, color, font)
                                 : nullptr);
}

std::shared_ptr<platform::View>
KSTableViewCell::makeButtonAccessory(const std::shared_ptr<platform::View>& current,
                                     const std::shared_ptr<KSImage>& image, Size size,
                                     bool editing) {
    if (!image)
        return nullptr;
    auto button = std::dynamic_pointer_cast<platform::Button>(current);
    if (!button || current->className() != "Button") {
        button = platform::Button::buttonWithType(platform::ButtonType::Custom);
        // Added only to a new button; adding it again to a reused one could run the hook twice for
        // one tap.
        button->addTargetActionForControlEvents(
            this,
            kstvcCellAction<platform::Button>(this, &KSTableViewCell::handleTapButtonAccessoryView),
            platform::ControlEventTouchUpInside);
    }
    button->setImageForState(image, platform::ControlStateNormal);
    if (editing) {
        button->setAutoresizingMask(platform::ViewAutoresizingFlexibleLeftMargin |
                                    platform::ViewAutoresizingFlexibleBottomMargin);
    } else {
        button->setContentVerticalAlignment(platform::ControlContentVerticalAlignment::Center);
        button->setContentHorizontalAlignment(platform::ControlContentHorizontalAlignment::Right);
    }
    // Here just a negative component takes the image's own, in editing too; a 0 stays 0.
    Size s{size.width < 0 ? image->width() : size.width,
           size.height < 0 ? image->height() : size.height};
    button->setBounds(Rect{0, 0, s.width, s.height});
    return button;
}

void KSTableViewCell::setAccessoryViewWithButtonOfImageSize(const std::shared_ptr<KSImage>& image,
                                                            Size size) {
    setAccessoryView(makeButtonAccessory(accessoryView(), image, size, false));
}

void KSTableViewCell::setEditingAccessoryViewWithButtonOfImageSize(
    const std::shared_ptr<KSImage>& image, Size size) {
    setEditingAccessoryView(makeButtonAccessory(editingAccessoryView(), image, size, true));
}

std::shared_ptr<platform::View>
KSTableViewCell::makeSwitchAccessory(const std::shared_ptr<platform::View>& current, bool on) {
    auto theSwitch = std::dynamic_pointer_cast<platform::Switch>(current);
    if (!theSwitch) {
        theSwitch = std::make_shared<platform::Switch>();
        // Wired once, on creation, as with the button; a reused switch just gets its new value.
        theSwitch->addTargetActionForControlEvents(
            this,
            kstvcCellAction<platform::Switch>(this,
                                              &KSTableViewCell::handleChangeSwitchAccessoryView),
            platform::ControlEventValueChanged);
    }
    theSwitch->setOn(on);
    return theSwitch;
}

void KSTableViewCell::setAccessoryViewWithSwitch(bool on) {
    setAccessoryView(makeSwitchAccessory(accessoryView(), on));
}

void KSTableViewCell::setEditingAccessoryViewWithSwitch(bool on) {
    setEditingAccessoryView(makeSwitchAccessory(editingAccessoryView(), on));
}

void KSTableViewCell::handleTapButtonAccessoryView(platform::Button& button) {
    (void)button;
}

void KSTableViewCell::handleChangeSwitchAccessoryView(platform::Switch& theSwitch) {
    (void)theSwitch;
}

bool KSTableViewCell::canBecomeFirstResponder() const {
    // While the cell is the menu's target it accepts first responder status whatever the base
    // class says, as menu actions travel along the responder chain.
    if (KSUIView::isCurrentTargetViewOfMenuController(*this))
        return true;
    return platform::TableViewCell::canBecomeFirstResponder();
}

bool KSTableViewCell::canPerformActionWithSender(const std::string& action,
                                                 const void* sender) const {
    (void)sender;
    return KSUIView::isCurrentTargetViewOfMenuController(*this) &&
           KSMenuController::handleMenuItemTapIndexFromSelector(action) != KSNotFound;
}

bool KSTableViewCell::performAction(const std::string& action, platform::Responder* sender) {
    // The action ends here only if the controller reports it as done; otherwise, also when the
    // controller declines, the base class gets it.
    if (canPerformActionWithSender(action, sender) &&
        KSMenuController::performActionForTargetView(*this, action))
        return true;
    return platform::TableViewCell::performAction(action, sender);
}
