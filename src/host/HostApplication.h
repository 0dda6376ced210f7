#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/graphics/GraphicsTypes.h"
#include "ui/WebView.h"
#include "ui/Window.h"

// The desktop window host: it shows the view layer's windows on the display
// and feeds the person's input into them. It is the only part of the
// program that knows the window toolkit; everything above it stays
// headless.
namespace platform::host {

// Connects to the display; false when there is none (the program then runs
// without a window).
bool openDisplay();

// Binds the pasteboard to the desktop's clipboard, URL opening to the
// desktop's handlers, the document picker to the desktop's file dialog,
// web views to WebKit (installWebViewEngine), sounds to the desktop's sound
// output and local notifications to its notification server
// (installSoundAndNotifications, HostSound.h).
void installServices();

// Shows the window on the screen, `title` in its title bar, at `size`
// points: from here on the window's size and scale follow the desktop
// window's. Closing the desktop window ends the application: will-terminate,
// then the loop stops.
void showWindow(const std::shared_ptr<Window>& window, const std::string& title, Size size);

// Hands files from outside (named on the command line, sent over the
// session bus) to the application delegate, each as a copy in the inbox:
// the copies are made off the main thread (a large or odd file never holds
// the window), then handed over in order on the main queue; a copy the
// delegate does not take is removed. `sourceApplication` is the sending
// program's id (nil: unknown). `completion`, on the main queue, hears what
// came of it.
struct OpenedFiles {
    // Why files could not be copied (a person's sentence each, naming the
    // file and the cause).
    std::vector<std::string> copyFailures;
    // Names of the files the delegate did not take.
    std::vector<std::string> refused;
    size_t taken = 0;
};
void openFiles(const std::vector<std::string>& paths,
               const std::optional<std::string>& sourceApplication = std::nullopt,
               std::function<void(const OpenedFiles&)> completion = {});
// The main queue's half of openFiles: hands copies already in the inbox
// (original path, copy's URL) to the delegate; answers the names of those
// it did not take (their copies are removed) and counts the others.
OpenedFiles openCopiedFiles(const std::vector<std::pair<std::string, std::string>>& copies,
                            const std::optional<std::string>& sourceApplication);
// Hands links of the program's own scheme to the application delegate as
// they are. Answers how many were taken.
size_t openLinks(const std::vector<std::string>& links,
                 const std::optional<std::string>& sourceApplication);

// The program's place on the desktop's session bus, one per user; it is
// what lets the program show desktop notifications.
enum class SessionRole {
    // This process owns the program's name on the bus.
    Primary,
    // Another process of the program (on another home) owns it.
    Remote,
    // No session bus.
    Alone,
};
// Registers under `applicationID` (the bundle's identifier). Files and
// links a desktop asks the owner to open arrive on the main loop, through
// openFiles and openLinks.
SessionRole registerOnSessionBus(const std::string& applicationID);
// The same, without keeping the main thread waiting: the connection to the
// bus is made on a thread of its own (without a bus address the toolkit
// looks for one by starting a helper program and waiting for it), then the
// main queue registers. Nothing happens without a bus.
void registerOnSessionBusSoon(const std::string& applicationID);

// Web views made from now on show real pages (WebKit), laid over the
// window that shows them; without it they record what they are asked.
void installWebViewEngine();

// Runs the desktop's event loop, with the main queue, until `done` answers
// true or the seconds pass; answers its last answer. For programs that wait
// for a page without handing the loop over (pictures, tests).
bool runHostLoopUntil(const std::function<bool()>& done, double seconds);

// Runs the desktop's event loop, which also runs the main queue, the UI
// clock and the layout passes, until the last window closes or
// RunLoop::stopMain() is called.
void run();

} // namespace platform::host
