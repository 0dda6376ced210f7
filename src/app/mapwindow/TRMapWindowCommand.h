#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace platform {
class Window;
}

// Shows the window on the display titled "Tervio - Map" and runs until it
// closes or a stop signal ends the loop; NO when there is no display. The
// program hands in the window host's; without one there is no window.
using TRMapWindowShowBlock = std::function<bool(const std::shared_ptr<platform::Window>& window)>;

// "tervio --map": the items the store shows on the map over the configured
// base map, in a window (panned and zoomed by the pointer through the
// host), or with "--snapshot FILE" drawn once into a PNG without a window.
// Prints "Items on the map: N" once they are read and "Picture written:
// FILE" after a snapshot. A home folder another program holds is refused
// before anything of it is touched. Answers the program's exit status: 0,
// 1 when the home, the store, the picture or the window fails, 2 for
// arguments it cannot take.
int TRMapWindowCommandMain(const std::vector<std::string>& arguments,
                           const TRMapWindowShowBlock& showWindow);
