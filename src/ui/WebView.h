#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/image/KSImage.h"
#include "foundation/net/URLSession.h"
#include "platform/Color.h"
#include "platform/KSError.h"
#include "platform/Value.h"
#include "ui/View.h"

namespace platform {

class WebView;

// Why a page asks to go somewhere (the platform's navigation types).
enum class WebNavigationType {
    LinkActivated = 0,
    FormSubmitted = 1,
    BackForward = 2,
    Reload = 3,
    FormResubmitted = 4,
    Other = -1,
};

struct WebNavigationAction {
    net::URLRequest request;
    WebNavigationType navigationType = WebNavigationType::Other;
    bool mainFrame = true;
};

// What a script evaluation answered: a text, a number, or neither
// (undefined, an object, a thrown error: then `error` says why).
struct WebScriptAnswer {
    std::optional<std::string> text;
    std::optional<double> number;
    std::optional<KSError> error;
};

// A script the page runs by itself on every load: at the end of the
// document (else at its start), in the main frame only (else in all).
struct WebUserScript {
    std::string source;
    bool atDocumentEnd = true;
    bool mainFrameOnly = true;
};

// Fixed when the web view is made.
struct WebViewConfiguration {
    std::vector<WebUserScript> userScripts;
};

// The navigation delegate: every navigation asks it first; loads report
// their end.
class WebViewNavigationDelegate {
public:
    virtual ~WebViewNavigationDelegate() = default;
    // False cancels the navigation.
    virtual bool webViewShouldStartNavigation(WebView& webView,
                                              const WebNavigationAction& action) = 0;
    virtual void webViewDidFinishNavigation(WebView& webView) { (void)webView; }
    virtual void webViewDidFailNavigation(WebView& webView, const KSError& error) {
        (void)webView;
        (void)error;
    }
};

// The page engine behind one web view. The window host supplies one on
// WebKit when there is a display; otherwise a recording engine serves.
class WebViewEngine {
public:
    virtual ~WebViewEngine() = default;
    virtual void loadHTMLString(const std::string& html,
                                const std::optional<std::string>& baseURL) = 0;
    virtual void loadRequest(const net::URLRequest& request) = 0;
    virtual void evaluateJavaScript(const std::string& script,
                                    std::function<void(const WebScriptAnswer&)> completion) = 0;
    virtual bool canGoBack() const = 0;
    virtual bool canGoForward() const = 0;
    virtual void goBack() = 0;
    virtual void goForward() = 0;
    virtual std::string currentURL() const = 0;
    virtual void setBackgroundColor(const Color& color) = 0;
    // The visible page as PNG bytes; nothing when it cannot be drawn.
    virtual void takeSnapshot(std::function<void(std::optional<Bytes> png)> completion) = 0;
    // Whether the person may scroll the page inside the view.
    virtual void setScrollEnabled(bool enabled) { (void)enabled; }
    // The view's place, size or visibility may have changed.
    virtual void placementChanged() {}
    // The view is going: no more calls into it.
    virtual void detach() {}
};

// A web page in a view: HTML with a base URL or a request, user scripts,
// navigation decisions, script evaluation, back and forward, a background
// colour and a snapshot. Drawn headless as its background with the last
// snapshot over it; on a display the window host lays the real page over
// the view's frame. Main thread only.
class WebView : public View {
public:
    using EngineMaker = std::function<std::unique_ptr<WebViewEngine>(
        WebView& view, const WebViewConfiguration& configuration)>;
    // The maker of the engines of web views made from now on; an empty one
    // brings back the recording engine.
    static void setEngineMaker(EngineMaker maker);
    static bool hasHostEngine();

    explicit WebView(const Rect& frame, WebViewConfiguration configuration = {});
    ~WebView() override;

    const WebViewConfiguration& configuration() const { return configuration_; }
    WebViewEngine& engine() { return *engine_; }

    // Not retained.
    std::shared_ptr<WebViewNavigationDelegate> navigationDelegate() const {
        return navigationDelegate_.lock();
    }
    void setNavigationDelegate(const std::shared_ptr<WebViewNavigationDelegate>& delegate) {
        navigationDelegate_ = delegate;
    }

    void loadHTMLString(const std::string& html, const std::optional<std::string>& baseURL);
    void loadRequest(const net::URLRequest& request);
    void evaluateJavaScript(const std::string& script,
                            std::function<void(const WebScriptAnswer&)> completion);
    bool canGoBack() const { return engine_->canGoBack(); }
    bool canGoForward() const { return engine_->canGoForward(); }
    void goBack() { engine_->goBack(); }
    void goForward() { engine_->goForward(); }
    std::string currentURL() const { return engine_->currentURL(); }
    void setPageBackgroundColor(const Color& color);
    // On at first.
    bool isScrollEnabled() const { return scrollEnabled_; }
    void setScrollEnabled(bool enabled);
    // The snapshot also becomes what the view draws headless.
    void takeSnapshot(std::function<void(std::optional<Bytes> png)> completion);
    const std::shared_ptr<KSImage>& snapshotImage() const { return snapshot_; }

    // Called by engines.
    bool shouldStartNavigation(const WebNavigationAction& action);
    void didFinishNavigation();
    void didFailNavigation(const KSError& error);

    void layoutSubviews() override;
    void didMoveToWindow() override;
    void frameDidChange(const Rect& oldFrame) override;
    void drawRect(const Rect& rect) override;
    std::string className() const override { return "WebView"; }

private:
    WebViewConfiguration configuration_;
    std::unique_ptr<WebViewEngine> engine_;
    std::weak_ptr<WebViewNavigationDelegate> navigationDelegate_;
    std::shared_ptr<KSImage> snapshot_;
    bool scrollEnabled_ = true;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace platform
