#pragma once

#include <pango/pangocairo.h>

#include "platform/graphics/GraphicsContext.h"
#include "platform/graphics/Text.h"

namespace platform {

// Text views and labels lay out their text with Pango themselves; these
// put such a layout on screen the same way for both.

inline PangoAlignment pangoAlignmentForTextAlignment(TextAlignment a) {
    switch (a) {
    case TextAlignment::Center:
        return PANGO_ALIGN_CENTER;
    case TextAlignment::Right:
        return PANGO_ALIGN_RIGHT;
    default:
        return PANGO_ALIGN_LEFT;
    }
}

// Shows `layout` with its top left corner at the box's, at the context's
// alpha (a translucent context draws the text as one group, so overlapping
// glyphs do not darken). `clip` keeps the text inside the box.
inline void showPangoLayoutInBox(GraphicsContext& context, PangoLayout* layout, const Rect& box,
                                 bool clip) {
    context.perform([&](cairo_t* cr, double alpha) {
        cairo_save(cr);
        if (clip) {
            cairo_rectangle(cr, box.x, box.y, box.width, box.height);
            cairo_clip(cr);
        }
        cairo_move_to(cr, box.x, box.y);
        if (alpha < 1)
            cairo_push_group(cr);
        pango_cairo_show_layout(cr, layout);
        if (alpha < 1) {
            cairo_pop_group_to_source(cr);
            cairo_paint_with_alpha(cr, alpha);
        }
        cairo_restore(cr);
    });
}

} // namespace platform
