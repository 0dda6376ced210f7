// The web views' engine on a display: a WebKitWebView laid over the drawing
// area of the window that shows the view, at the view's frame; a view not
// in a shown window gets a window of its own, so its page still draws.
#include "host/HostApplication.h"

#if TERVIO_HOST_HAS_WEBKIT
#include "host/GtkWebKitLibrary.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "foundation/log/KSFileLog.h"
#include "host/GtkHostInternal.h"
#include "platform/Clock.h"
#include "platform/Dispatch.h"

namespace platform::host {

namespace {

class GtkWebEngine;

// Holds each engine from its constructor to its destructor, so that placement and the overlay's
// position signal can find it. The pointers are borrowed. The vector is allocated once and not
// freed, so an engine destroyed late at exit still finds a list to leave.
std::vector<GtkWebEngine*>& gtkWebEngines() {
    static auto* engines = new std::vector<GtkWebEngine*>;
    return *engines;
}

// WebKit kinds without a case of their own come out as Other.
WebNavigationType gtkWebNavigationType(WebKitNavigationType type) {
    switch (type) {
    case WEBKIT_NAVIGATION_TYPE_LINK_CLICKED:
        return WebNavigationType::LinkActivated;
    case WEBKIT_NAVIGATION_TYPE_FORM_SUBMITTED:
        return WebNavigationType::FormSubmitted;
    case WEBKIT_NAVIGATION_TYPE_BACK_FORWARD:
        return WebNavigationType::BackForward;
    case WEBKIT_NAVIGATION_TYPE_RELOAD:
        return WebNavigationType::Reload;
    case WEBKIT_NAVIGATION_TYPE_FORM_RESUBMITTED:
        return WebNavigationType::FormResubmitted;
    default:
        return WebNavigationType::Other;
    }
}

// Domain, code and message come from the GError when there is one. Without it the domain is
// WebKitNetworkError, the code 0 and the description the address, or empty text when that is null
// too. The caller still owns error.
KSError gtkWebError(const GError* error, const char* uri) {
    KSError made(error ? g_quark_to_string(error->domain) : "WebKitNetworkError",
                 error ? error->code : 0, platform::Dictionary{});
    made.setUserInfoValue(KSLocalizedDescriptionKey,
                          std::string(error ? error->message : (uri ? uri : "")));
    return made;
}

// Callbacks of asynchronous calls outlive neither the engine nor the view:
// they hold this token.
struct GtkWebCall {
    // An answer is unwanted in two cases: the token went with its engine, or it still exists but
    // holds false because detach ran.
    std::weak_ptr<bool> alive;
    // evaluateJavaScript fills this one and leaves snapped empty; takeSnapshot does the reverse.
    std::function<void(const WebScriptAnswer&)> answered;
    std::function<void(std::optional<Bytes>)> snapped;
};

// Ties one WebView to one WebKitWebView. Loads go straight to WebKit, whose signals come back
// through the static handlers with the engine as their data; place works out where the page lies.
// After detach the engine may live on without a view, so the handlers test view_ before using it.
class GtkWebEngine : public WebViewEngine {
public:
    GtkWebEngine(WebView& view, const WebViewConfiguration& configuration) : view_(&view) {
        WebKitUserContentManager* content = webkit_user_content_manager_new();
        for (const WebUserScript& script : configuration.userScripts) {
            WebKitUserScript* user = webkit_user_script_new(
                script.source.c_str(),
                script.mainFrameOnly ? WEBKIT_USER_CONTENT_INJECT_TOP_FRAME
                                     : WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                script.atDocumentEnd ? WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_END
                                     : WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START,
                nullptr, nullptr);
            webkit_user_content_manager_add_script(content, user);
            webkit_user_script_unref(user);
        }
        // The content manager can be set only while the web view is constructed, hence
        // g_object_new with the property. The web view takes its own reference, so the local one
        // is dropped next.
        web_ = GTK_WIDGET(
            g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", content, nullptr));
        g_object_unref(content);
        // Turns the floating reference into one the engine owns. Leaving a parent drops that
        // parent's reference, and without this one the first unparent would destroy the page.
        g_object_ref_sink(web_);
        gtk_widget_set_halign(web_, GTK_ALIGN_START);
        gtk_widget_set_valign(web_, GTK_ALIGN_START);
        g_signal_connect(web_, "decide-policy", G_CALLBACK(decidePolicy), this);
        g_signal_connect(web_, "load-changed", G_CALLBACK(loadChanged), this);
        g_signal_connect(web_, "load-failed", G_CALLBACK(loadFailed), this);
        gtkWebEngines().push_back(this);
    }

    ~GtkWebEngine() override {
        *alive_ = false;
        auto& engines = gtkWebEngines();
        engines.erase(std::remove(engines.begin(), engines.end(), this), engines.end());
        // The handlers carry this engine as a plain pointer, so they go before the load is
        // stopped: a stopped load can be reported as failed, and that report must not reach an
        // engine being torn down.
        g_signal_handlers_disconnect_by_data(web_, this);
        webkit_web_view_stop_loading(WEBKIT_WEB_VIEW(web_));
        unparent();
        if (stage_)
            gtk_window_destroy(GTK_WINDOW(stage_));
        g_object_unref(web_);
    }

    // WebKit keeps no history item for a page given as text: the engine
    // keeps it, below the pages followed from it.
    void loadHTMLString(const std::string& html,
                        const std::optional<std::string>& baseURL) override {
        // goBack passes references into html_ itself. Page copies both before the assignment, so
        // html still names the same text when it is handed to WebKit below.
        html_ = Page{html, baseURL};
        loadingHTML_ = true;
        webkit_web_view_load_html(WEBKIT_WEB_VIEW(web_), html.c_str(),
                                  baseURL ? baseURL->c_str() : nullptr);
    }

    void loadRequest(const net::URLRequest& request) override {
        // A page loaded by address has no text page beneath it, so going back from here uses
        // WebKit's history alone.
        html_.reset();
        WebKitURIRequest* uri = webkit_uri_request_new(request.url().c_str());
        webkit_web_view_load_request(WEBKIT_WEB_VIEW(web_), uri);
        g_object_unref(uri);
    }

    void evaluateJavaScript(const std::string& script,
                            std::function<void(const WebScriptAnswer&)> completion) override {
        // The record now belongs to evaluated, which deletes it whether or not the engine still
        // lives.
        auto* call = new GtkWebCall{alive_, std::move(completion), nullptr};
        webkit_web_view_evaluate_javascript(WEBKIT_WEB_VIEW(web_), script.c_str(),
                                            gssize(script.size()), nullptr, nullptr, nullptr,
                                            evaluated, call);
    }

    bool canGoBack() const override {
        return webkit_web_view_can_go_back(WEBKIT_WEB_VIEW(web_)) || backToHTML();
    }
    bool canGoForward() const override {
        return webkit_web_view_can_go_forward(WEBKIT_WEB_VIEW(web_));
    }
    // WebKit's own history comes first, the text page last. With text page T, then links to A and
    // B, the first call goes from B to A by WebKit; at A WebKit has nothing older, so the second
    // call loads T again.
    void goBack() override {
        if (webkit_web_view_can_go_back(WEBKIT_WEB_VIEW(web_)))
            webkit_web_view_go_back(WEBKIT_WEB_VIEW(web_));
        else if (backToHTML())
            loadHTMLString(html_->html, html_->baseURL);
    }
    void goForward() override { webkit_web_view_go_forward(WEBKIT_WEB_VIEW(web_)); }
    std::string currentURL() const override {
        const char* uri = webkit_web_view_get_uri(WEBKIT_WEB_VIEW(web_));
        return uri ? uri : "";
    }

    void setBackgroundColor(const Color& color) override {
        GdkRGBA rgba{float(color.red), float(color.green), float(color.blue), float(color.alpha)};
        webkit_web_view_set_background_color(WEBKIT_WEB_VIEW(web_), &rgba);
    }

    // A page not in a shown window is put in a window of its own first:
    // only a page with a size draws.
    void takeSnapshot(std::function<void(std::optional<Bytes> png)> completion) override {
        auto* call = new GtkWebCall{alive_, nullptr, std::move(completion)};
        if (!gtk_widget_get_parent(web_))
            stageForPictures();
        // The wait runs on a timer even when the page already has a size, so the completion is not
        // called from inside takeSnapshot.
        waitForSize(call);
    }

    // Often called while GTK allocates the window, when the page's size
    // cannot change: placed once that is over.
    void placementChanged() override { placeWebViewsSoon(); }
    // Cuts the view off while the engine object remains. Answers still on their way are dropped,
    // place does nothing, and further navigations are refused because view_ is null.
    void detach() override {
        view_ = nullptr;
        *alive_ = false;
        unparent();
    }

    // The page follows the view: the window that shows it, its frame there,
    // and whether it can be seen at all.
    void place() {
        if (!view_)
            return;
        Window* window = view_->window();
        HostWindow* host = window ? hostWindowOf(window) : nullptr;
        Rect frame = view_->convertRectToView(view_->bounds(), nullptr);
        // Position and size are rounded separately, halves away from zero: x 10.5 gives 11 and
        // width 99.4 gives 99. A width of 0.3 rounds to 0 and is raised to 1, so the page is not
        // given an empty size.
        int x = int(std::lround(frame.x));
        int y = int(std::lround(frame.y));
        int w = std::max(1, int(std::lround(frame.width)));
        int h = std::max(1, int(std::lround(frame.height)));
        if (host && host->overlay) {
            // Reparenting happens only when the view has moved to another window; on later calls
            // the page stays put and just its rectangle changes.
            if (gtk_widget_get_parent(web_) != host->overlay) {
                unparent();
                // The mark on the overlay keeps the handler to one connection per overlay, however
                // many pages are laid on it. childPosition then finds the right engine by widget.
                if (!g_object_get_data(G_OBJECT(host->overlay), "tervio-web-views")) {
                    g_object_set_data(G_OBJECT(host->overlay), "tervio-web-views", host);
                    g_signal_connect(host->overlay, "get-child-position", G_CALLBACK(childPosition),
                                     nullptr);
                }
                gtk_overlay_add_overlay(GTK_OVERLAY(host->overlay), web_);
                gtk_overlay_set_clip_overlay(GTK_OVERLAY(host->overlay), web_, TRUE);
                // A newly added overlay child lies over the earlier ones, so the layer for views
                // above the page has to be raised again.
                raiseAboveLayer(*host);
            }
            if (stage_) {
                // The page has already left this window through unparent above, so destroying it
                // does not take the page along.
                gtk_window_destroy(GTK_WINDOW(stage_));
                stage_ = nullptr;
            }
            // The overlay asks for the place (childPosition).
            placed_ = GdkRectangle{x, y, w, h};
            gtk_widget_set_size_request(web_, w, h);
            // A view that only moved leaves the size request unchanged, which alone would start no
            // new layout. This makes the overlay ask childPosition again and pick up placed_.
            gtk_widget_queue_allocate(host->overlay);
        } else if (stage_) {
            gtk_window_set_default_size(GTK_WINDOW(stage_), w, h);
            gtk_widget_set_size_request(web_, w, h);
        }
        gtk_widget_set_visible(web_, isShown());
        // The window's views above the page come and go with it.
        if (host)
            refreshAboveLayer(*host);
    }

    // Shown over that window's drawing.
    const View* pageOver(const HostWindow& host) const {
        // The visible flag is the one place set last, so the answer follows the latest placement,
        // not changes made to the view since.
        if (!view_ || !host.overlay || gtk_widget_get_parent(web_) != host.overlay ||
            !gtk_widget_get_visible(web_))
            return nullptr;
        return view_;
    }

private:
    struct Page {
        std::string html;
        std::optional<std::string> baseURL;
    };

    // The page left was the text page, with nothing older before it.
    bool backToHTML() const { return html_ && !showingHTML_; }

    void stageForPictures() {
        stage_ = gtk_window_new();
        gtk_window_set_decorated(GTK_WINDOW(stage_), FALSE);
        gtk_widget_set_margin_start(web_, 0);
        gtk_widget_set_margin_top(web_, 0);
        gtk_window_set_child(GTK_WINDOW(stage_), web_);
        place();
        gtk_window_present(GTK_WINDOW(stage_));
    }

    // State of one wait for a page size. The timer owns it between ticks, and it carries the call
    // record until that goes to WebKit or is deleted.
    struct SizeWait {
        GtkWebEngine* engine;
        GtkWebCall* call;
        int ticks;
    };

    void waitForSize(GtkWebCall* call) { g_timeout_add(20, sizeTick, new SizeWait{this, call, 0}); }

    static gboolean sizeTick(gpointer data) {
        std::unique_ptr<SizeWait> wait(static_cast<SizeWait*>(data));
        auto living = wait->call->alive.lock();
        // Tested before the engine pointer is used, since that pointer dangles once the engine is
        // destroyed.
        if (!living || !*living) {
            delete wait->call;
            return G_SOURCE_REMOVE;
        }
        GtkWidget* web = wait->engine->web_;
        // At 20 ms a tick, 250 ticks make about 5 seconds. The 250th tick asks for the picture
        // even without a width, so the caller still gets an answer, possibly an empty one.
        if (gtk_widget_get_width(web) <= 0 && ++wait->ticks < 250) {
            // Hands the state back to the timer for the next tick; otherwise the unique_ptr would
            // free it on return.
            wait.release();
            return G_SOURCE_CONTINUE;
        }
        webkit_web_view_get_snapshot(WEBKIT_WEB_VIEW(web), WEBKIT_SNAPSHOT_REGION_VISIBLE,
                                     WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr, snapped, wait->call);
        return G_SOURCE_REMOVE;
    }

    static gboolean childPosition(GtkOverlay* overlay, GtkWidget* widget, GdkRectangle* allocation,
                                  gpointer data) {
        (void)overlay;
        (void)data;
        for (GtkWebEngine* engine : gtkWebEngines()) {
            // FALSE for a widget that is no engine's page leaves its placement to GTK's default.
            if (engine->web_ == widget) {
                *allocation = engine->placed_;
                return TRUE;
            }
        }
        return FALSE;
    }

    // One hidden or fully transparent view anywhere up the chain hides the page, as the page is a
    // separate widget that does not inherit this from the views. An alpha of 0.5 still counts as
    // shown. view_ must not be null here.
    bool isShown() const {
        if (!view_->window())
            return false;
        for (const View* v = view_; v; v = v->superview()) {
            if (v->isHidden() || v->alpha() <= 0)
                return false;
        }
        return true;
    }

    void unparent() {
        GtkWidget* parent = gtk_widget_get_parent(web_);
        if (!parent)
            return;
        // An overlay child and a window's child are removed by different calls, so the parent's
        // type decides.
        if (GTK_IS_OVERLAY(parent))
            gtk_overlay_remove_overlay(GTK_OVERLAY(parent), web_);
        else if (GTK_IS_WINDOW(parent))
            gtk_window_set_child(GTK_WINDOW(parent), nullptr);
    }

    static gboolean decidePolicy(WebKitWebView* web, WebKitPolicyDecision* decision,
                                 WebKitPolicyDecisionType type, gpointer data) {
        auto* engine = static_cast<GtkWebEngine*>(data);
        // Response decisions carry no navigation action, so the cast below would not fit them.
        // FALSE leaves them to WebKit's default.
        if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE)
            return FALSE;
        WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
            WEBKIT_NAVIGATION_POLICY_DECISION(decision));
        WebKitURIRequest* request = webkit_navigation_action_get_request(action);
        const char* uri = webkit_uri_request_get_uri(request);
        WebNavigationAction asked{
            net::URLRequest(uri ? uri : ""),
            gtkWebNavigationType(webkit_navigation_action_get_navigation_type(action)),
            type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION};
        // With no view left to ask, the navigation is refused.
        bool allowed = engine->view_ && engine->view_->shouldStartNavigation(asked);
        if (allowed && type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
            // One page, no second window: a new-window link opens here.
            webkit_policy_decision_ignore(decision);
            webkit_web_view_load_request(web, request);
            return TRUE;
        }
        if (allowed)
            webkit_policy_decision_use(decision);
        else
            webkit_policy_decision_ignore(decision);
        return TRUE;
    }

    static void loadChanged(WebKitWebView* web, WebKitLoadEvent event, gpointer data) {
        (void)web;
        auto* engine = static_cast<GtkWebEngine*>(data);
        if (event == WEBKIT_LOAD_STARTED)
            engine->failed_ = false;
        if (event == WEBKIT_LOAD_COMMITTED) {
            // Only a commit changes which page is showing. Text load: loadingHTML_ is true, so
            // showingHTML_ becomes true. A link followed from it: loadingHTML_ is already false,
            // so showingHTML_ turns false and backToHTML begins to hold.
            engine->showingHTML_ = engine->loadingHTML_;
            engine->loadingHTML_ = false;
        }
        // WebKit reports a load as finished after a failure too; failed_ keeps the view from
        // hearing both outcomes.
        if (event == WEBKIT_LOAD_FINISHED && !engine->failed_ && engine->view_)
            engine->view_->didFinishNavigation();
    }

    static gboolean loadFailed(WebKitWebView* web, WebKitLoadEvent event, const char* uri,
                               GError* error, gpointer data) {
        (void)web;
        (void)event;
        auto* engine = static_cast<GtkWebEngine*>(data);
        engine->failed_ = true;
        if (engine->view_)
            engine->view_->didFailNavigation(gtkWebError(error, uri));
        // FALSE lets WebKit go on with its default handling of the failure.
        return FALSE;
    }

    static void evaluated(GObject* object, GAsyncResult* result, gpointer data) {
        std::unique_ptr<GtkWebCall> call(static_cast<GtkWebCall*>(data));
        GError* error = nullptr;
        JSCValue* value =
            webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(object), result, &error);
        WebScriptAnswer answer;
        // Strings and numbers are the two results passed on: 1 + 1 answers number 2. Another
        // result, such as true or an object, leaves the answer with no text, number or error set.
        if (value && jsc_value_is_string(value)) {
            gchar* text = jsc_value_to_string(value);
            answer.text = text ? text : "";
            g_free(text);
        } else if (value && jsc_value_is_number(value)) {
            answer.number = jsc_value_to_double(value);
        } else if (error) {
            answer.error = gtkWebError(error, nullptr);
        }
        if (value)
            g_object_unref(value);
        if (error)
            g_error_free(error);
        // The completion runs last, after the GLib objects are freed, and no engine member is
        // touched after it, so it may destroy the engine.
        auto living = call->alive.lock();
        if (living && *living && call->answered)
            call->answered(answer);
    }

    static void snapped(GObject* object, GAsyncResult* result, gpointer data) {
        std::unique_ptr<GtkWebCall> call(static_cast<GtkWebCall*>(data));
        GError* error = nullptr;
        GdkTexture* texture =
            webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(object), result, &error);
        // Stays empty when WebKit gives no texture; the completion is still called and learns of
        // the failure that way.
        std::optional<Bytes> png;
        if (texture) {
            GBytes* bytes = gdk_texture_save_to_png_bytes(texture);
            gsize size = 0;
            auto* start = static_cast<const uint8_t*>(g_bytes_get_data(bytes, &size));
            // Copies the picture out, because start points into bytes, which is released next.
            png = Bytes(start, start + size);
            g_bytes_unref(bytes);
            g_object_unref(texture);
        } else {
            KSLog("Web page snapshot failed: %@",
                  std::string(error ? error->message : "no picture"));
        }
        if (error)
            g_error_free(error);
        auto living = call->alive.lock();
        if (living && *living && call->snapped)
            call->snapped(std::move(png));
    }

    // Borrowed, and null after detach.
    WebView* view_;
    GtkWidget* web_ = nullptr;
    // The page's own window while it has no place in a shown one; null otherwise.
    GtkWidget* stage_ = nullptr;
    bool failed_ = false;
    GdkRectangle placed_{0, 0, 1, 1};
    std::optional<Page> html_;
    // Set when a text page is requested and cleared by the next commit, which moves it into
    // showingHTML_.
    bool loadingHTML_ = false;
    bool showingHTML_ = false;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

guint gGtkWebPlaceSource = 0;

gboolean gtkWebPlaceIdle(gpointer data) {
    (void)data;
    // Cleared before placing, so that a request made during the pass schedules another one instead
    // of being lost.
    gGtkWebPlaceSource = 0;
    placeWebViews();
    return G_SOURCE_REMOVE;
}

// Does nothing itself; being due is enough to end a blocking wait in runHostLoopUntil.
gboolean gtkWebLoopTick(gpointer data) {
    (void)data;
    return G_SOURCE_CONTINUE;
}

} // namespace

// Only registers the maker. No WebKit function is called here, so the library stays unopened until
// an engine is made.
void installWebViewEngine() {
    WebView::setEngineMaker([](WebView& view, const WebViewConfiguration& configuration) {
        return std::unique_ptr<WebViewEngine>(new GtkWebEngine(view, configuration));
    });
}

void placeWebViews() {
    // Walks the live list, so place must not create or destroy an engine.
    for (GtkWebEngine* engine : gtkWebEngines())
        engine->place();
}

std::vector<const View*> pagesOverWindow(const HostWindow& host) {
    std::vector<const View*> pages;
    for (GtkWebEngine* engine : gtkWebEngines()) {
        if (const View* page = engine->pageOver(host))
            pages.push_back(page);
    }
    return pages;
}

// Many calls before the loop is next idle lead to a single pass, as the source id stays set until
// that pass starts.
void placeWebViewsSoon() {
    if (!gGtkWebPlaceSource)
        gGtkWebPlaceSource = g_idle_add(gtkWebPlaceIdle, nullptr);
}

// Runs the loop until done holds or the time is up, and returns the last value of done. The
// condition is tested before the first turn, so with seconds at 0 it is tested once and no turn is
// run.
bool runHostLoopUntil(const std::function<bool()>& done, double seconds) {
    attachMainQueueSource();
    // GLib's loop wakes at least this often, so the deadline is kept.
    guint tick = g_timeout_add(20, gtkWebLoopTick, nullptr);
    double deadline = monotonicSeconds() + seconds;
    bool finished = done();
    while (!finished && monotonicSeconds() < deadline) {
        g_main_context_iteration(nullptr, TRUE);
        // Main queue work and redrawing are done on each turn before done is tested, so the
        // condition sees their effects.
        RunLoop::drainMain();
        refreshAllWindows();
        finished = done();
    }
    g_source_remove(tick);
    return finished;
}

} // namespace platform::host

#else

#include "host/GtkHostInternal.h"

namespace platform::host {

// Without WebKit no engine maker is set, and there are no pages to place or list.
void installWebViewEngine() {}
void placeWebViews() {}
void placeWebViewsSoon() {}
std::vector<const View*> pagesOverWindow(const HostWindow& host) {
    (void)host;
    return {};
}
// Here the condition is tested once, without waiting or running the loop.
bool runHostLoopUntil(const std::function<bool()>& done, double seconds) {
    (void)seconds;
    return done();
}

} // namespace platform::host

#endif
