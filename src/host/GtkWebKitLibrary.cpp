#if TERVIO_HOST_HAS_WEBKIT
#include "host/GtkWebKitLibrary.h"

#include <iterator>

#include "platform/LibraryOnFirstUse.h"

namespace platform::host {

namespace {

// Spelled by the preprocessor's #, which never expands the names the header
// defines.
constexpr const char* kGtkWebKitFunctionNames[] = {
#define GTK_WEBKIT_FUNCTION_NAME(name) #name,
    GTK_WEBKIT_FUNCTIONS(GTK_WEBKIT_FUNCTION_NAME)
#undef GTK_WEBKIT_FUNCTION_NAME
};
static_assert(std::size(kGtkWebKitFunctionNames) == GtkWebKitFunctionCount);

} // namespace

void* gtkWebKitFunctionAddress(GtkWebKitFunction function) {
    static LibraryFunctionsOnFirstUse webkit(TERVIO_WEBKIT_SONAMES, kGtkWebKitFunctionNames);
    return webkit.address(function);
}

} // namespace platform::host
#endif
