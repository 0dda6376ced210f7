#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "foundation/net/URLSession.h"
#include "platform/Color.h"
#include "ui/WebView.h"
#include "uikit/screen/TRBasicViewController.h"

class TRFullScreenWebViewController;

class TRFullScreenWebViewControllerDelegate {
public:
    virtual ~TRFullScreenWebViewControllerDelegate() = default;
    // YES lets the navigation go on.
    virtual bool fullScreenWebViewControllerWebViewNavigationTypeShouldStartLoadWithRequest(
        TRFullScreenWebViewController& controller, platform::WebView& webView,
        platform::WebNavigationType navigationType, const net::URLRequest& request) = 0;
};

// One web page full screen: an HTML text (a note, a page from a template)
// with the preview style sheet and a layout hook in front, or a request.
// Links followed inside the page get back and forward buttons and a button
// that brings the screen's own content back; a delegate may veto every
// navigation. Local files outside the base URL's folder are never opened
// from a link. Made with std::make_shared; main thread only.
class TRFullScreenWebViewController : public TRBasicViewController,
                                      public platform::WebViewNavigationDelegate {
public:
    static constexpr int64_t kReloadToolViewID = 73;
    static constexpr int64_t kGoBackToolViewID = 74;
    static constexpr int64_t kGoForwardToolViewID = 75;
    static constexpr const char* kNotePreviewFolderName = "com.kesora.tervio.notehtmlpreview";

    TRFullScreenWebViewController();
    ~TRFullScreenWebViewController() override;
    // The title replaces the default one when given.
    static std::shared_ptr<TRFullScreenWebViewController> viewControllerWithTitleDelegate(
        const std::optional<std::string>& title,
        const std::shared_ptr<TRFullScreenWebViewControllerDelegate>& delegate);

    // --- Content.
    void setHTMLString(const std::optional<std::string>& html);
    void setHTMLStringWithBaseURL(const std::optional<std::string>& html,
                                  const std::optional<std::string>& baseURL);
    void setHTMLStringWithBaseURLInsertStyle(const std::optional<std::string>& html,
                                             const std::optional<std::string>& baseURL,
                                             bool insertStyle);
    void setHTMLStringBaseURLInsertStyleInsertLayoutDetectJS(
        const std::optional<std::string>& html, const std::optional<std::string>& baseURL,
        bool insertStyle, bool insertLayoutDetectJS);
    void setRequest(const std::optional<net::URLRequest>& request);
    // A file URL is kept only when something exists at its path.
    void setBaseURL(const std::optional<std::string>& baseURL);
    const std::optional<net::URLRequest>& request() const { return request_; }
    const std::optional<std::string>& originalHTMLString() const { return originalHTMLString_; }
    const std::optional<std::string>& baseURL() const { return baseURL_; }

    // --- Flags and look.
    bool showNavigationButtons() const { return showNavigationButtons_; }
    void setShowNavigationButtons(bool show);
    bool scalePageToFit() const { return scalePageToFit_; }
    void setScalePageToFit(bool scale) { scalePageToFit_ = scale; }
    const platform::Color& backgroundColor() const { return backgroundColor_; }
    void setBackgroundColor(const platform::Color& color);
    std::shared_ptr<TRFullScreenWebViewControllerDelegate> delegate() const {
        return delegate_.lock();
    }
    void setDelegate(const std::shared_ptr<TRFullScreenWebViewControllerDelegate>& delegate) {
        delegate_ = delegate;
    }

    // --- State.
    bool isViewingOriginalHTMLString() const { return isViewingOriginalHTMLString_; }
    // 0 undetermined, 1 the page has no layout hook, 2 it has one.
    int64_t layoutStatus() const { return layoutStatus_; }
    platform::Size lastLayoutSize() const { return lastLayoutSize_; }
    const std::shared_ptr<platform::WebView>& webView() const { return webView_; }

    void reloadOriginalContent();
    void updateEnableOfToolButtons();

    // --- Screen.
    void loadContentView() override;
    void viewDidLoad() override;
    bool layoutSubviews() override;
    void insertOrUpdateAllSubviewsForContainer(KSContainerView& container) override;
    void didSelectToolView(TRToolView& toolView) override;
    bool enableAdjustsScrollViewInsets() const override { return false; }
    bool needLayoutWithKeyboard() const override { return true; }
    std::string className() const override { return "TRFullScreenWebViewController"; }

    // --- The web view's navigation delegate.
    bool webViewShouldStartNavigation(platform::WebView& webView,
                                      const platform::WebNavigationAction& action) override;
    void webViewDidFinishNavigation(platform::WebView& webView) override;

private:
    void detectLayoutOfSize(platform::Size size, bool afterLoad);
    bool isFileNavigationOutsideContent(const std::string& url) const;

    std::optional<net::URLRequest> request_;
    std::optional<std::string> originalHTMLString_;
    std::optional<std::string> baseURL_;
    bool showNavigationButtons_ = true;
    bool scalePageToFit_ = true;
    bool isViewingOriginalHTMLString_ = false;
    int64_t layoutStatus_ = 0;
    platform::Size lastLayoutSize_;
    platform::Color backgroundColor_ = platform::Color::whiteColor();
    std::weak_ptr<TRFullScreenWebViewControllerDelegate> delegate_;
    std::shared_ptr<platform::WebView> webView_;
};
