#include "platform/graphics/Fonts.h"

#include <cstdlib>
#include <fontconfig/fontconfig.h>
#include <mutex>
#include <pango/pangocairo.h>
#include <pango/pangofc-fontmap.h>

namespace platform {

namespace {

// The four faces the program names; the others of the package are left out
// so that a fallback can only land on these.
const char* const kFaces[] = {"DejaVuSans.ttf", "DejaVuSans-Bold.ttf", "DejaVuSansMono.ttf",
                              "DejaVuSansMono-Bold.ttf"};

FcConfig* programFontConfig() {
    static FcConfig* config = [] {
        FcConfig* c = FcConfigCreate();
        std::string folder = fontFolder();
        for (const char* face : kFaces) {
            std::string path = folder + "/" + face;
            FcConfigAppFontAddFile(c, reinterpret_cast<const FcChar8*>(path.c_str()));
        }
        return c;
    }();
    return config;
}

} // namespace

std::string fontFolder() {
    const char* folder = std::getenv("TERVIO_FONT_DIR");
    return folder && *folder ? folder : "/usr/share/fonts/truetype/dejavu";
}

std::recursive_mutex& textLock() {
    static auto* lock = new std::recursive_mutex();
    return *lock;
}

PangoContext* sharedPangoContext() {
    // Made once and kept: finalising a font map loses fontconfig data.
    static PangoContext* context = [] {
        PangoFontMap* map = pango_cairo_font_map_new_for_font_type(CAIRO_FONT_TYPE_FT);
        pango_fc_font_map_set_config(PANGO_FC_FONT_MAP(map), programFontConfig());
        PangoContext* made = pango_font_map_create_context(map);
        cairo_font_options_t* options = cairo_font_options_create();
        cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
        cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
        cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
        pango_cairo_context_set_font_options(made, options);
        cairo_font_options_destroy(options);
        // Sizes in fractions of a point, as the layout of the phone platform.
        pango_context_set_round_glyph_positions(made, false);
        return made;
    }();
    return context;
}

} // namespace platform

// fontconfig keeps the parts of its character sets as offsets from their
// owners rather than pointers, so the leak checker of the sanitizer builds
// cannot follow them and reports them lost. JavaScriptCore's values are
// held from its own collected heap, which the checker does not scan either.
// Only read by that checker.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\nleak:libjavascriptcoregtk-6.0.so\n";
}
