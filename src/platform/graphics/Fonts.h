#pragma once

#include <mutex>
#include <string>

using PangoFontMap = struct _PangoFontMap;
using PangoContext = struct _PangoContext;

namespace platform {

// The font set text is laid out with: the DejaVu fonts of fonts-dejavu-core
// only, through a fontconfig set-up of our own, so neither the machine's
// other fonts nor its font configuration change a measurement. The folder
// is TERVIO_FONT_DIR when set.
std::string fontFolder();
inline constexpr const char* kSystemFontFamily = "DejaVu Sans";
inline constexpr const char* kMonospaceFontFamily = "DejaVu Sans Mono";

// The Pango context over that font set, with metric hinting off so that
// sizes do not depend on the drawing scale. Pango is not thread-safe: use
// it, and every layout made from it, only under the text lock.
PangoContext* sharedPangoContext();
std::recursive_mutex& textLock();

} // namespace platform
