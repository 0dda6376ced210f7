/*
 * Defines the address lookup that the header's WebKit names go through, in builds that have WebKit
 * turned on.
 */
#if TERVIO_HOST_HAS_WEBKIT
#include "host/GtkWebKitLibrary.h"

#include "platform/LibraryOnFirstUse.h"

namespace platform::host {

PLATFORM_LIBRARY_FUNCTIONS_ON_FIRST_USE(gtkWebKitFunctionAddress, GtkWebKitFunction,
                                        GtkWebKitFunctionCount, GTK_WEBKIT_FUNCTIONS,
                                        TERVIO_WEBKIT_SONAMES)

} // namespace platform::host
#endif
