#include "platform/graphics/Fonts.h"

#include <cstdlib>
#include <fontconfig/fontconfig.h>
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

struct ThreadPango {
    PangoFontMap* map = nullptr;
    PangoContext* context = nullptr;
    ~ThreadPango() {
        if (context)
            g_object_unref(context);
        if (map)
            g_object_unref(map);
    }
};

} // namespace

std::string fontFolder() {
    const char* folder = std::getenv("TERVIO_FONT_DIR");
    return folder && *folder ? folder : "/usr/share/fonts/truetype/dejavu";
}

PangoContext* threadPangoContext() {
    thread_local ThreadPango pango;
    if (!pango.context) {
        pango.map = pango_cairo_font_map_new_for_font_type(CAIRO_FONT_TYPE_FT);
        pango_fc_font_map_set_config(PANGO_FC_FONT_MAP(pango.map), programFontConfig());
        pango.context = pango_font_map_create_context(pango.map);
        cairo_font_options_t* options = cairo_font_options_create();
        cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
        cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
        cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
        pango_cairo_context_set_font_options(pango.context, options);
        cairo_font_options_destroy(options);
    }
    return pango.context;
}

} // namespace platform
