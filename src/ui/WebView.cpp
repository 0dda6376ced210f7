/*
 * Hands page work to an engine picked once in the constructor, and puts the engine's navigation
 * questions and reports to the delegate. Layout, window and frame changes are passed on through
 * placementChanged(). A snapshot that comes back from the engine is decoded and kept, and
 * drawRect() paints it over the background.
 */
#include "ui/WebView.h"

#include <utility>

#include "foundation/image/KSImageCodec.h"
#include "foundation/image/KSImageProcess.h"
#include "platform/graphics/GraphicsContext.h"
#include "ui/RecordingWebEngine.h"

namespace platform {

namespace {

WebView::EngineMaker& webViewEngineMaker() {
    // Made on the heap and never deleted, so a web view made during process exit still finds it.
    static auto* maker = new WebView::EngineMaker;
    return *maker;
}

} // namespace

void WebView::setEngineMaker(EngineMaker maker) {
    webViewEngineMaker() = std::move(maker);
}

bool WebView::hasHostEngine() {
    return bool(webViewEngineMaker());
}

WebView::WebView(const Rect& frame, WebViewConfiguration configuration)
    : View(frame), configuration_(std::move(configuration)) {
    // No maker set, or a maker that returns null, both lead to the recording engine. After this
    // engine_ is never null, and the other methods use it unchecked.
    if (auto& maker = webViewEngineMaker())
        engine_ = maker(*this, configuration_);
    if (!engine_)
        engine_ = std::make_unique<RecordingWebEngine>(*this);
}

// The flag goes down before detach(), so a snapshot answer that arrives during the teardown leaves
// the view alone.
WebView::~WebView() {
    *alive_ = false;
    engine_->detach();
}

void WebView::loadHTMLString(const std::string& html, const std::optional<std::string>& baseURL) {
    engine_->loadHTMLString(html, baseURL);
}

void WebView::loadRequest(const net::URLRequest& request) {
    engine_->loadRequest(request);
}

void WebView::evaluateJavaScript(const std::string& script,
                                 std::function<void(const WebScriptAnswer&)> completion) {
    engine_->evaluateJavaScript(script, std::move(completion));
}

void WebView::setPageBackgroundColor(const Color& color) {
    setBackgroundColor(color);
    engine_->setBackgroundColor(color);
}

void WebView::setScrollEnabled(bool enabled) {
    if (enabled == scrollEnabled_)
        return;
    scrollEnabled_ = enabled;
    engine_->setScrollEnabled(enabled);
}

void WebView::takeSnapshot(std::function<void(std::optional<Bytes> png)> completion) {
    // The weak pointer fails once the members are gone; the flag covers the time the destructor
    // runs.
    std::weak_ptr<bool> alive = alive_;
    engine_->takeSnapshot(
        [this, alive, completion = std::move(completion)](std::optional<Bytes> png) {
            auto living = alive.lock();
            if (living && *living && png) {
                snapshot_ = KSImageCodecDecodeData(*png, nullptr);
                setNeedsDisplay();
            }
            // Called even when the view is gone or there is no image, and last, since it moves the
            // bytes the decoder reads.
            if (completion)
                completion(std::move(png));
        });
}

bool WebView::shouldStartNavigation(const WebNavigationAction& action) {
    // The local shared pointer holds the delegate through the call. With no delegate every
    // navigation is allowed.
    auto delegate = navigationDelegate();
    return !delegate || delegate->webViewShouldStartNavigation(*this, action);
}

void WebView::didFinishNavigation() {
    if (auto delegate = navigationDelegate())
        delegate->webViewDidFinishNavigation(*this);
}

void WebView::didFailNavigation(const KSError& error) {
    if (auto delegate = navigationDelegate())
        delegate->webViewDidFailNavigation(*this, error);
}

void WebView::layoutSubviews() {
    View::layoutSubviews();
    engine_->placementChanged();
}

void WebView::didMoveToWindow() {
    View::didMoveToWindow();
    engine_->placementChanged();
}

void WebView::frameDidChange(const Rect& oldFrame) {
    View::frameDidChange(oldFrame);
    engine_->placementChanged();
}

void WebView::drawRect(const Rect& rect) {
    (void)rect;
    GraphicsContext* context = GraphicsContext::current();
    if (!context || !snapshot_)
        return;
    KSImageProcess::drawImageInRect(*context, *snapshot_, bounds());
}

} // namespace platform
