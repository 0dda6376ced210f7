#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class TRItem;
namespace platform {
class ViewController;
} // namespace platform

// What the item browser needs of the floors above it (the style and icon
// screens, the value inputs, the detail screen, the import screens, the
// nearby-device receiver, the scanner), reached through makers the program
// binds at start-up. An unbound maker answers nil and the entry that needs
// it does nothing.
struct TRBrowserScreenBinding {
    // ---- Style menu and bulk style changes ----

    // ---- GIS layer conversions and map operations ----

    // ---- Add and create actions ----

    // ---- Import screen ----

    // ---- Operation menus ----

    // ---- Layers screen ----
};

void TRBrowserSetScreenBinding(TRBrowserScreenBinding binding);
const TRBrowserScreenBinding& TRBrowserScreenBindingBound();
