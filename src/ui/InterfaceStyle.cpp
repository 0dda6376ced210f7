#include "ui/InterfaceStyle.h"

#include <atomic>

namespace {

// Read by drawing code on render threads too.
std::atomic<platform::UserInterfaceStyle> interfaceStyleOfHost{platform::UserInterfaceStyle::Light};

} // namespace

namespace platform {

UserInterfaceStyle hostUserInterfaceStyle() {
    return interfaceStyleOfHost.load();
}

void setHostUserInterfaceStyle(UserInterfaceStyle style) {
    // The host shows its windows either way; it has no unspecified theme.
    interfaceStyleOfHost.store(style == UserInterfaceStyle::Dark ? UserInterfaceStyle::Dark
                                                                 : UserInterfaceStyle::Light);
}

} // namespace platform
