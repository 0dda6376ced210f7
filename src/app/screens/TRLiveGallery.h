#pragma once

#include <memory>
#include <string>
#include <vector>

#include "ui/Window.h"

// The window's content until the main screen arrives: a live page of the
// view layer's controls (a switch, two text fields, a document picker
// button, a scrolling list) that records what reaches it (value changes,
// key commands, application states, files opened from outside, picked
// documents), so a person or a test can see input arrive.
class TRLiveGallery {
public:
    // Fills the window. The window's views may outlive the gallery: what
    // reaches them after it is gone is not recorded.
    static std::shared_ptr<TRLiveGallery> install(const std::shared_ptr<platform::Window>& window);
    ~TRLiveGallery();

    // What was recorded, oldest first ("valueChanged switch on",
    // "keyCommand T", "didEnterBackground", "openURL file:///...").
    const std::vector<std::string>& events() const { return events_; }
    void record(const std::string& event);

    // The tree dump, then the device's window width, the switch, the text
    // fields with their selections, the list's scroll offset and the events,
    // one per line.
    std::string dumpText() const;

    struct Parts;

private:
    TRLiveGallery() = default;

    std::shared_ptr<platform::Window> window_;
    std::shared_ptr<Parts> parts_;
    std::vector<std::string> events_;
    std::vector<uint64_t> observers_;
};
