#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/KSError.h"
#include "ui/TestDriver.h"
#include "ui/Window.h"

// Screens drawn headless for people to look at: the view layer's controls
// in their states, one screen per name. They are kept as pictures, not
// compared.
class TRScreenGallery {
public:
    // The phone window the screens are drawn in: 390 x 844 points at scale 2.
    static constexpr double kWidth = 390;
    static constexpr double kHeight = 844;
    static constexpr double kScale = 2;

    static std::vector<std::string> screenNames();
    static bool hasScreen(const std::string& name);
    // Fills the window with the named screen (its root view); false for a
    // name that is not a screen.
    static bool buildScreen(const std::string& name,
                            const std::shared_ptr<platform::Window>& window,
                            platform::TestDriver& driver);
    // Renders each named screen into "<folder>/<name>.png", making the
    // folder; stops at the first failure.
    static bool renderScreensToFolder(const std::vector<std::string>& names,
                                      const std::string& folder, KSError* error);

    // What a screen hands on when a person uses it (a completion's value,
    // a list saved): one line to the handler a live window sets; dropped
    // without one.
    using ReportHandler = std::function<void(const std::string& line)>;
    static void setReportHandler(ReportHandler handler);
    static void report(const std::string& line);
};
