// Web pages are toolkit widgets laid over the window's drawing, so the
// window's own views that lie above a web view in the view tree would be
// hidden under its page. This layer, over the pages, shows those views
// (what the window paints after the first page, transparent elsewhere) and
// takes the pointer wherever the window's hit test finds such a view; the
// pages keep every other point.
#include <algorithm>

#include "host/GtkHostInternal.h"

namespace platform::host {

namespace {

struct AboveLayer {
    GtkDrawingArea parent;
};

struct AboveLayerClass {
    GtkDrawingAreaClass parent;
};

G_DEFINE_TYPE(AboveLayer, above_layer, GTK_TYPE_DRAWING_AREA)

HostWindow* aboveLayerHost(GtkWidget* widget) {
    return static_cast<HostWindow*>(g_object_get_data(G_OBJECT(widget), "tervio-host-window"));
}

// A point belongs to the layer when the view the window would give a touch
// there is one of its own views, not a page.
gboolean aboveLayerContains(GtkWidget* widget, double x, double y) {
    HostWindow* host = aboveLayerHost(widget);
    if (!host || !host->window || !host->aboveFrame || host->closing)
        return FALSE;
    View* hit = host->window->hitTest(Point{x, y}, nullptr);
    if (!hit)
        return FALSE;
    const auto& pages = host->pages;
    return std::find(pages.begin(), pages.end(), hit) == pages.end();
}

void above_layer_init(AboveLayer* layer) {
    (void)layer;
}

void above_layer_class_init(AboveLayerClass* layerClass) {
    GTK_WIDGET_CLASS(layerClass)->contains = aboveLayerContains;
}

void aboveLayerDraw(GtkDrawingArea* area, cairo_t* cr, int width, int height, gpointer data) {
    (void)area;
    (void)width;
    (void)height;
    auto* host = static_cast<HostWindow*>(data);
    if (!host->aboveFrame)
        return;
    cairo_surface_t* source = host->aboveFrame->surface();
    cairo_surface_flush(source);
    cairo_save(cr);
    cairo_scale(cr, 1 / host->scale, 1 / host->scale);
    cairo_set_source_surface(cr, source, 0, 0);
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_NEAREST);
    cairo_paint(cr);
    cairo_restore(cr);
}

} // namespace

void attachAboveLayer(HostWindow& host) {
    host.above = GTK_WIDGET(g_object_new(above_layer_get_type(), nullptr));
    g_object_set_data(G_OBJECT(host.above), "tervio-host-window", &host);
    gtk_widget_set_halign(host.above, GTK_ALIGN_FILL);
    gtk_widget_set_valign(host.above, GTK_ALIGN_FILL);
    gtk_drawing_area_set_draw_func(GTK_DRAWING_AREA(host.above), aboveLayerDraw, &host, nullptr);
    gtk_widget_set_visible(host.above, FALSE);
    gtk_overlay_add_overlay(GTK_OVERLAY(host.overlay), host.above);
    attachPointerControllers(host, host.above);
}

void raiseAboveLayer(HostWindow& host) {
    if (host.above && host.overlay && gtk_widget_get_last_child(host.overlay) != host.above)
        gtk_widget_insert_before(host.above, host.overlay, nullptr);
}

void refreshAboveLayer(HostWindow& host) {
    if (!host.window || !host.above || host.closing)
        return;
    host.pages = pagesOverWindow(host);
    std::shared_ptr<const Bitmap> frame =
        host.pages.empty() ? nullptr : host.window->renderBitmapAbove(host.pages);
    if (frame == host.aboveFrame)
        return;
    host.aboveFrame = frame;
    gtk_widget_set_visible(host.above, frame != nullptr);
    if (frame) {
        raiseAboveLayer(host);
        gtk_widget_queue_draw(host.above);
    }
}

} // namespace platform::host
