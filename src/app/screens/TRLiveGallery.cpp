/*
 * Fills a window with live controls and keeps a log of the input that reaches them. install()
 * creates the gallery, lays the views out under one root view and connects the callbacks. Control
 * changes, key commands, pinches, application notifications and picked or opened files end in
 * record(), which appends a line to events_. Those callbacks hold the gallery weakly, so ownership
 * runs from the gallery to the window and its views and not back. dumpText() prints the view tree,
 * the present state of the controls and then the log.
 */
#include "app/screens/TRLiveGallery.h"

#include <functional>

#include "foundation/runtime/KSDevice.h"
#include "platform/Format.h"
#include "platform/NotificationCenter.h"
#include "ui/Application.h"
#include "ui/Button.h"
#include "ui/DocumentPicker.h"
#include "ui/GestureRecognizers.h"
#include "ui/Label.h"
#include "ui/ScrollView.h"
#include "ui/Switch.h"
#include "ui/TestDriver.h"
#include "ui/TextField.h"

using namespace platform;

namespace {

const Color kLiveGalleryPaper = Color::rgb(242, 242, 247);

// The page's root: it answers the six letter key commands.
class TRLiveGalleryRoot : public View {
public:
    explicit TRLiveGalleryRoot(const Rect& frame) : View(frame) {}

    std::vector<KeyCommand> keyCommands() const override {
        std::vector<KeyCommand> commands;
        for (const char* letter : {"T", "U", "F", "I", "W", "S"})
            commands.push_back(KeyCommand::keyCommandWithInputModifierFlagsAction(
                letter, KeyModifierNone, "handleKeyCommand:"));
        return commands;
    }
    // Answers true even while onCommand is unset, so a command offered to the root counts as
    // handled either way. install() connects onCommand to the gallery's log.
    bool performKeyCommand(const KeyCommand& command) override {
        if (onCommand)
            onCommand(command);
        return true;
    }

    std::function<void(const KeyCommand&)> onCommand;
};

// Files and pickers report to the gallery.
class TRLiveGalleryListener : public ApplicationDelegate, public DocumentPickerDelegate {
public:
    explicit TRLiveGalleryListener(std::weak_ptr<TRLiveGallery> gallery)
        : gallery_(std::move(gallery)) {}

    bool applicationOpenURLOptions(Application& application, const std::string& url,
                                   const Dictionary& options) override {
        (void)application;
        (void)options;
        record("openURL " + url);
        return true;
    }
    void documentPickerDidPickDocumentsAtURLs(DocumentPicker& picker,
                                              const std::vector<std::string>& urls) override {
        (void)picker;
        std::string line = "pickedDocuments";
        for (const auto& url : urls)
            line += " " + url;
        record(line);
    }
    void documentPickerWasCancelled(DocumentPicker& picker) override {
        (void)picker;
        record("pickerCancelled");
    }

private:
    void record(const std::string& event) const {
        if (auto gallery = gallery_.lock())
            gallery->record(event);
    }

    // Weak because the gallery owns this listener through its Parts: a shared pointer here would
    // close a cycle and neither would be freed.
    std::weak_ptr<TRLiveGallery> gallery_;
};

// A callback of the page's views that records into the gallery while it
// lives: the views belong to the window and may outlive it.
std::function<void(const std::string&)> liveGalleryRecorder(
    const std::shared_ptr<TRLiveGallery>& gallery) {
    std::weak_ptr<TRLiveGallery> weak = gallery;
    // The closure takes the weak pointer, not the gallery. The gallery holds the window, whose
    // views hold these callbacks, so a strong capture would keep the gallery alive through itself.
    return [weak](const std::string& event) {
        if (auto strong = weak.lock())
            strong->record(event);
    };
}

std::shared_ptr<Label> liveGalleryLabel(View& root, const std::string& text, const Rect& frame,
                                        double size) {
    auto label = std::make_shared<Label>(frame);
    label->setText(text);
    label->setFont(Font::systemFont(size));
    root.addSubview(label);
    return label;
}

// Position and width are fixed apart from y, and the mask lets the width follow the page. With the
// tops at 130 and 180 and a height of 36, the two fields stand 14 points apart.
std::shared_ptr<TextField> liveGalleryField(View& root, const std::string& placeholder, double y) {
    auto field = std::make_shared<TextField>(Rect{20, y, 350, 36});
    field->setBorderStyle(TextBorderStyle::RoundedRect);
    field->setPlaceholder(placeholder);
    field->setBackgroundColor(Color::whiteColor());
    field->setAutoresizingMask(ViewAutoresizingFlexibleWidth);
    root.addSubview(field);
    return field;
}

} // namespace

// Handles that must last beyond install(). dumpText() reads the switch, the fields and the list
// through them, while the listener and the picker are kept here so that they do not end with the
// function that made them.
struct TRLiveGallery::Parts {
    std::shared_ptr<TRLiveGalleryRoot> root;
    std::shared_ptr<Switch> toggle;
    std::shared_ptr<TextField> first;
    std::shared_ptr<TextField> second;
    std::shared_ptr<ScrollView> list;
    std::shared_ptr<TRLiveGalleryListener> listener;
    std::shared_ptr<DocumentPicker> picker;
};

std::shared_ptr<TRLiveGallery> TRLiveGallery::install(const std::shared_ptr<Window>& window) {
    // The constructor is private, which std::make_shared cannot reach, so the object is made with
    // new inside this member.
    std::shared_ptr<TRLiveGallery> gallery(new TRLiveGallery());
    gallery->window_ = window;
    auto parts = std::make_shared<Parts>();
    gallery->parts_ = parts;
    auto record = liveGalleryRecorder(gallery);

    auto root = std::make_shared<TRLiveGalleryRoot>(window->bounds());
    root->setBackgroundColor(kLiveGalleryPaper);
    root->setAutoresizingMask(ViewAutoresizingFlexibleWidth | ViewAutoresizingFlexibleHeight);
    root->onCommand = [record](const KeyCommand& command) {
        record("keyCommand " + command.input);
    };
    window->addSubview(root);
    parts->root = root;

    liveGalleryLabel(*root, "Tervio", Rect{20, 24, 350, 32}, 24);
    liveGalleryLabel(*root, "Switch", Rect{20, 76, 200, 31}, 17);
    parts->toggle = std::make_shared<Switch>(Rect{300, 76, 51, 31});
    // The gallery's bare address serves as the target argument; the action itself never uses it
    // and reaches the gallery through the weak recorder.
    parts->toggle->addTargetActionForControlEvents(
        gallery.get(),
        [record](Control& sender, const Event*) {
            // The cast holds because this action is attached to the Switch alone.
            bool on = static_cast<Switch&>(sender).isOn();
            record(std::string("valueChanged switch ") + (on ? "on" : "off"));
        },
        ControlEventValueChanged);
    root->addSubview(parts->toggle);

    parts->first = liveGalleryField(*root, "First field", 130);
    parts->second = liveGalleryField(*root, "Second field", 180);

    parts->listener = std::make_shared<TRLiveGalleryListener>(gallery);
    Application::shared().setDelegate(parts->listener);
    auto open = Button::buttonWithType(ButtonType::System);
    open->setFrame(Rect{20, 232, 160, 36});
    open->setTitleForState("Open a file", ControlStateNormal);
    open->setBackgroundColor(Color::whiteColor());
    open->setCornerRadius(8);
    // The button hangs below the root, which Parts owns. A strong capture of Parts in the button's
    // action would make a cycle.
    std::weak_ptr<Parts> weakParts = parts;
    open->addTargetActionForControlEvents(
        gallery.get(),
        [weakParts](Control&, const Event*) {
            auto p = weakParts.lock();
            if (!p)
                return;
            // A new picker is made for each press and replaces the one kept from the press before.
            // It is stored in Parts because a local pointer would be released as soon as the
            // action returns.
            p->picker = std::make_shared<DocumentPicker>(std::vector<std::string>{},
                                                         DocumentPickerMode::Open);
            p->picker->setDelegate(p->listener);
            p->picker->present();
        },
        ControlEventTouchUpInside);
    root->addSubview(open);

    // A list to scroll with the wheel or the touchpad.
    auto list = std::make_shared<ScrollView>(Rect{20, 284, 350, 200});
    list->setBackgroundColor(Color::whiteColor());
    // Thirty rows of 40 points make 1200 points of content in a view 200 high, which leaves 1000
    // to scroll. Row 30 starts at 40 * 29 + 8 = 1168 and ends at 1192, just inside.
    list->setContentSize(Size{350, 40 * 30});
    for (int i = 0; i < 30; ++i)
        liveGalleryLabel(*list, KSFormat("Row %d", i + 1), Rect{12, 40.0 * i + 8, 300, 24}, 17);
    root->addSubview(list);
    parts->list = list;

    // Two fingers anywhere on the page: a touchpad pinch or Ctrl+wheel.
    auto pinch = std::make_shared<PinchGestureRecognizer>();
    pinch->addTargetAction([record](GestureRecognizer& recognizer) {
        // Changes during the gesture are passed over, so a pinch leaves one line with its final
        // scale.
        if (recognizer.state() == GestureRecognizerState::Ended)
            record(KSFormat("pinch ended scale %.2f",
                                  static_cast<PinchGestureRecognizer&>(recognizer).scale()));
    });
    root->addGestureRecognizer(pinch);

    auto& center = NotificationCenter::defaultCenter();
    const std::pair<const char*, const char*> states[] = {
        {Application::didBecomeActiveNotification, "didBecomeActive"},
        {Application::willResignActiveNotification, "willResignActive"},
        {Application::didEnterBackgroundNotification, "didEnterBackground"},
        {Application::willEnterForegroundNotification, "willEnterForeground"},
        {Application::willTerminateNotification, "willTerminate"},
        {Application::keyboardWillShowNotification, "keyboardWillShow"},
        {Application::keyboardWillHideNotification, "keyboardWillHide"},
    };
    for (const auto& [name, text] : states) {
        // Before C++20 a lambda cannot capture a structured binding, so the text is copied into a
        // named string first.
        std::string line = text;
        gallery->observers_.push_back(center.addObserver(
            name, nullptr, [record, line](const Notification&) { record(line); }));
    }
    return gallery;
}

// The tokens were collected in install(). Without the removal the notification center would keep
// closures for a gallery that no longer exists.
TRLiveGallery::~TRLiveGallery() {
    for (uint64_t token : observers_)
        NotificationCenter::defaultCenter().removeObserver(token);
}

void TRLiveGallery::record(const std::string& event) {
    events_.push_back(event);
}

std::string TRLiveGallery::dumpText() const {
    std::string text = TestDriver::dumpTreeOfView(*window_);
    text += KSFormat("windowWidth: %g\n", KSDevice::currentDeviceWindowWidth());
    text += KSFormat("switch: %@\n", std::string(parts_->toggle->isOn() ? "on" : "off"));
    int index = 1;
    for (const auto& field : {parts_->first, parts_->second}) {
        // The selection is printed as start-end, so a bare cursor after three characters in the
        // focused first field reads: field1: "abc" selection 3-3 focused.
        TextRange selection = field->selectedTextRange();
        text +=
            KSFormat("field%d: \"%@\" selection %lld-%lld%@\n", index++, field->text(),
                     static_cast<long long>(selection.start), static_cast<long long>(selection.end),
                     std::string(field->isFirstResponder() ? " focused" : ""));
    }
    text += KSFormat("list offset: %g\n", parts_->list->contentOffset().y);
    for (const auto& event : events_)
        text += "event: " + event + "\n";
    return text;
}
