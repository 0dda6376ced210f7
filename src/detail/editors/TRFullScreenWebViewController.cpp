/*
 * Shows one web page, fed either by HTML text or by a request, and keeps that source so that the
 * reload button can return to it after links were followed. The content setters store the source
 * and load it at once if the view exists; otherwise viewDidLoad loads it. Each navigation passes
 * the delegate and then the check for local files. When a page has finished, a script call hands
 * it the view's size, and the answer sets layoutStatus_, which decides whether later size changes
 * are passed on too.
 */
#include "detail/editors/TRFullScreenWebViewController.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <utility>

#include "detail/editors/TREditorsLocalized.h"
#include "foundation/files/KSTemporaryFiles.h"
#include "foundation/log/KSFileLog.h"
#include "foundation/text/KSStringEncoding.h"
#include "foundation/text/KSURLExtension.h"
#include "platform/Bundle.h"
#include "uikit/extension/KSWebPageFileScope.h"
#include "uikit/toolbar/TRToolBarView.h"
#include "uikit/toolbar/TRToolViewContainer.h"

namespace {

// KSDetectLayout looks for the page's KSLayoutWithContainer when it is called, not when it is
// defined, so this script can stand in front of the page that defines the hook. It answers 'VALID'
// after calling the hook and 'NOTEXIST' without one; detectLayoutOfSize compares with the first
// word.
constexpr const char* kWebPageLayoutDetectScript =
    "<script>function KSDetectLayout(w,h){if (typeof(KSLayoutWithContainer) == 'function'){ "
    "KSLayoutWithContainer(w,h); return 'VALID';}else{return 'NOTEXIST';}}</script>\n";

// Pages sized to the view, not zoomed by the person.
constexpr const char* kWebPageViewportScript =
    "var meta = document.createElement('meta');"
    "meta.setAttribute('name', 'viewport');"
    "meta.setAttribute('content', 'width=device-width, user-scalable=no');"
    "document.getElementsByTagName('head')[0].appendChild(meta);";

// The preview style sheet of the bundle, its text encoding found on reading.
std::string webPagePreviewStyleSheet() {
    auto path = platform::Bundle::main()->pathForResourceOfType(
        "Template/DefaultHTMLPreviewStyle_fs", "css");
    // Without the resource the style element is still written, but empty.
    if (!path)
        return {};
    std::ifstream in(*path, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return KSString::stringWithCString(bytes.str().c_str()).value_or("");
}

// The size goes out in whole points: 390 by 663.6 becomes KSDetectLayout(390, 664).
std::string webPageLayoutCall(platform::Size size) {
    return KSFormat("KSDetectLayout(%.0f, %.0f)", size.width, size.height);
}

} // namespace

TRFullScreenWebViewController::TRFullScreenWebViewController() {
    setTitle(TREditorsLocalizedString("Detail_Title_Notes_HTMLPreview"));
}

TRFullScreenWebViewController::~TRFullScreenWebViewController() {
    // webView() hands the view out, so it may outlive the screen and must not keep it as delegate.
    if (webView_)
        webView_->setNavigationDelegate(nullptr);
    // The preview folder goes with the screen, so nothing that has to outlast it belongs there.
    KSFileRemoveTemporarySubDiretory(kNotePreviewFolderName, nullptr);
}

std::shared_ptr<TRFullScreenWebViewController>
TRFullScreenWebViewController::viewControllerWithTitleDelegate(
    const std::optional<std::string>& title,
    const std::shared_ptr<TRFullScreenWebViewControllerDelegate>& delegate) {
    auto screen = std::make_shared<TRFullScreenWebViewController>();
    // The constructor has already set the localized default, which stays when no title is given;
    // an empty string does replace it.
    if (title)
        screen->setTitle(*title);
    screen->setDelegate(delegate);
    return screen;
}

// ---- Content

void TRFullScreenWebViewController::setHTMLString(const std::optional<std::string>& html) {
    setHTMLStringBaseURLInsertStyleInsertLayoutDetectJS(html, std::nullopt, true, true);
}

void TRFullScreenWebViewController::setHTMLStringWithBaseURL(
    const std::optional<std::string>& html, const std::optional<std::string>& baseURL) {
    setHTMLStringBaseURLInsertStyleInsertLayoutDetectJS(html, baseURL, true, true);
}

void TRFullScreenWebViewController::setHTMLStringWithBaseURLInsertStyle(
    const std::optional<std::string>& html, const std::optional<std::string>& baseURL,
    bool insertStyle) {
    setHTMLStringBaseURLInsertStyleInsertLayoutDetectJS(html, baseURL, insertStyle, true);
}

// The other HTML setters end here. With both flags the stored text is the style element, then the
// detect script, then the HTML. originalHTMLString() returns this composed text, so passing it
// back in would put the prefix in front twice.
void TRFullScreenWebViewController::setHTMLStringBaseURLInsertStyleInsertLayoutDetectJS(
    const std::optional<std::string>& html, const std::optional<std::string>& baseURL,
    bool insertStyle, bool insertLayoutDetectJS) {
    std::optional<std::string> composed = html;
    // Null or empty HTML gets no prefix and stays as it is; reloadOriginalContent then loads an
    // empty text.
    if (html && !html->empty()) {
        std::string prefix;
        if (insertStyle)
            prefix = "<style type='text/css'>" + webPagePreviewStyleSheet() + "</style>";
        if (insertLayoutDetectJS)
            prefix += kWebPageLayoutDetectScript;
        composed = prefix + *html;
    }
    // A request left over would win over the text in reloadOriginalContent. The base URL too has
    // to be settled before the reload below, which passes it on.
    request_.reset();
    originalHTMLString_ = std::move(composed);
    setBaseURL(baseURL);
    if (isViewLoaded())
        reloadOriginalContent();
}

// The counterpart of the HTML setters: text and base URL are dropped, so one kind of source
// replaces the other. A null request leaves no source at all, and an empty page is loaded.
void TRFullScreenWebViewController::setRequest(const std::optional<net::URLRequest>& request) {
    originalHTMLString_.reset();
    baseURL_.reset();
    request_ = request;
    if (isViewLoaded())
        reloadOriginalContent();
}

void TRFullScreenWebViewController::setBaseURL(const std::optional<std::string>& baseURL) {
    baseURL_ = baseURL;
    if (baseURL_ && KSURL::isFileURL(*baseURL_)) {
        // With the error code the check doesn't throw, and a path that can't be examined counts as
        // not existing. URLs of other schemes are kept unchecked. Nothing is reloaded here.
        std::error_code error;
        if (!std::filesystem::exists(KSURL::path(*baseURL_), error))
            baseURL_.reset();
    }
}

void TRFullScreenWebViewController::reloadOriginalContent() {
    if (!webView_)
        return;
    if (request_)
        webView_->loadRequest(*request_);
    else
        webView_->loadHTMLString(originalHTMLString_.value_or(""), baseURL_);
    // Set again with each load of the screen's own content; webViewShouldStartNavigation clears it
    // at the first accepted navigation that is not of type Other.
    isViewingOriginalHTMLString_ = true;
}

// ---- Flags and look

void TRFullScreenWebViewController::setShowNavigationButtons(bool show) {
    if (show == showNavigationButtons_)
        return;
    showNavigationButtons_ = show;
    // Before the web view and the footer exist the flag alone is enough, because
    // insertOrUpdateAllSubviewsForContainer reads it when it fills the footer.
    if (!webView_ || !footerView())
        return;
    auto& tools = *footerView()->toolContainer();
    if (show) {
        tools.addOrFindButtonOfViewIDWithStyle(kGoBackToolViewID, TRButtonToolStyleImageOnly);
        tools.addOrFindButtonOfViewIDWithStyle(kGoForwardToolViewID, TRButtonToolStyleImageOnly);
        updateEnableOfToolButtons();
    } else {
        tools.removeButtonOfViewID(kGoBackToolViewID);
        tools.removeButtonOfViewID(kGoForwardToolViewID);
    }
}

void TRFullScreenWebViewController::setBackgroundColor(const platform::Color& color) {
    // Kept for loadContentView as well, which applies it to a web view made later.
    backgroundColor_ = color;
    if (webView_)
        webView_->setPageBackgroundColor(color);
}

void TRFullScreenWebViewController::updateEnableOfToolButtons() {
    if (!showNavigationButtons_ || !webView_ || !footerView())
        return;
    auto& tools = *footerView()->toolContainer();
    tools.setButtonOfViewIDEnable(kGoBackToolViewID, webView_->canGoBack());
    tools.setButtonOfViewIDEnable(kGoForwardToolViewID, webView_->canGoForward());
}

// ---- Screen

void TRFullScreenWebViewController::loadContentView() {
    TRBasicViewController::loadContentView();
    // A second call keeps the web view, and with it the page and its history.
    if (webView_)
        return;
    // The configuration is handed over when the web view is made, so setScalePageToFit has to be
    // called before this point to have an effect.
    platform::WebViewConfiguration configuration;
    if (scalePageToFit_)
        configuration.userScripts.push_back({kWebPageViewportScript, true, true});
    webView_ = std::make_shared<platform::WebView>(platform::Rect{0, 0, 320, 460},
                                                   std::move(configuration));
    // The pointer shares the screen's ownership but points at its delegate base, so the screen has
    // to be owned by a shared_ptr by now.
    webView_->setNavigationDelegate(std::shared_ptr<platform::WebViewNavigationDelegate>(
        sharedScreen(), static_cast<platform::WebViewNavigationDelegate*>(this)));
    webView_->setPageBackgroundColor(backgroundColor_);
    setContentView(webView_);
}

void TRFullScreenWebViewController::viewDidLoad() {
    reloadOriginalContent();
    TRBasicViewController::viewDidLoad();
}

bool TRFullScreenWebViewController::layoutSubviews() {
    bool laidOut = TRBasicViewController::layoutSubviews();
    // Pages without the hook, or not yet asked, are left alone. Comparing with the last size told
    // keeps repeated layout passes from running the script again.
    if (webView_ && layoutStatus_ == 2) {
        platform::Size size{webView_->bounds().width, webView_->bounds().height};
        if (size.width != lastLayoutSize_.width || size.height != lastLayoutSize_.height)
            detectLayoutOfSize(size, false);
    }
    return laidOut;
}

void TRFullScreenWebViewController::insertOrUpdateAllSubviewsForContainer(
    KSContainerView& container) {
    // The cast below relies on this check: the container is the footer's own tool container.
    if (!footerView() || footerView()->toolContainer().get() != &container)
        return;
    auto& tools = static_cast<TRToolViewContainer&>(container);
    auto* parent = parentViewController();
    // The first child of a parent controller has nothing to go back to and gets a close button.
    // Other screens get a back button if there is a title for it, or else a spacer in its place.
    if (parent && !parent->childViewControllers().empty() &&
        parent->childViewControllers().front().get() == this) {
        tools.addOrFindButtonOfViewIDWithStyleTitle(kCloseToolViewID, TRButtonToolStyleImageOnly,
                                                    std::nullopt);
    } else if (auto back = titleForBackOperationButton(); back && !back->empty()) {
        tools.addOrFindButtonOfViewIDWithStyleTitle(kBackToolViewID,
                                                    TRButtonToolStyleImageLeftOfTitle, *back);
    } else {
        tools.addOrFindButtonOfViewID(TRButtonToolView::kSpacerViewID);
    }
    if (!webView_)
        return;
    tools.addOrFindButtonOfViewIDWithStyle(kReloadToolViewID, TRButtonToolStyleImageOnly);
    if (showNavigationButtons_) {
        tools.addOrFindButtonOfViewIDWithStyle(kGoBackToolViewID, TRButtonToolStyleImageOnly);
        tools.addOrFindButtonOfViewIDWithStyle(kGoForwardToolViewID, TRButtonToolStyleImageOnly);
        tools.setButtonOfViewIDEnable(kGoBackToolViewID, webView_->canGoBack());
        tools.setButtonOfViewIDEnable(kGoForwardToolViewID, webView_->canGoForward());
    }
}

void TRFullScreenWebViewController::didSelectToolView(TRToolView& toolView) {
    switch (toolView.viewID()) {
    case kReloadToolViewID:
        // This loads the screen's own content again, not the page a link has led to.
        reloadOriginalContent();
        break;
    case kGoBackToolViewID:
        if (webView_)
            webView_->goBack();
        break;
    case kGoForwardToolViewID:
        if (webView_)
            webView_->goForward();
        break;
    default:
        TRBasicViewController::didSelectToolView(toolView);
        break;
    }
}

// ---- Navigation

// A note comes from an imported file: its links may not read the
// machine's other files, only those beside the page's own content.
bool TRFullScreenWebViewController::isFileNavigationOutsideContent(const std::string& url) const {
    if (!KSURL::isFileURL(url))
        return false;
    // A request is measured by its own URL, HTML text by its base URL. If no folder comes out of
    // that, every file URL is refused.
    auto folder = KSWebPageFileScope::folderOfURL(
        request_ ? std::optional<std::string>(request_->url()) : baseURL_);
    return !folder || !KSWebPageFileScope::fileURLLiesInFolders(url, {*folder});
}

bool TRFullScreenWebViewController::webViewShouldStartNavigation(
    platform::WebView& webView, const platform::WebNavigationAction& action) {
    // The delegate is asked first. A refusal here or by the file check below returns before any
    // state changes, so the page on show keeps its layout status.
    if (auto delegate = delegate_.lock();
        delegate &&
        !delegate->fullScreenWebViewControllerWebViewNavigationTypeShouldStartLoadWithRequest(
            *this, webView, action.navigationType, action.request))
        return false;
    if (isFileNavigationOutsideContent(action.request.url())) {
        KSLog("Web page: refused the local file %@", action.request.url());
        return false;
    }
    // The person is leaving the screen's own content. Status 0 stops layoutSubviews from sending
    // sizes until the new page has answered in webViewDidFinishNavigation.
    if (isViewingOriginalHTMLString_ &&
        action.navigationType != platform::WebNavigationType::Other) {
        layoutStatus_ = 0;
        isViewingOriginalHTMLString_ = false;
        reloadAllToolViews();
    }
    return true;
}

void TRFullScreenWebViewController::webViewDidFinishNavigation(platform::WebView& webView) {
    detectLayoutOfSize(platform::Size{webView.bounds().width, webView.bounds().height}, true);
}

// Tells the page its size through its layout hook; the answer says whether
// it has one.
void TRFullScreenWebViewController::detectLayoutOfSize(platform::Size size, bool afterLoad) {
    if (!webView_)
        return;
    // Noted before the answer arrives, so a layout pass in between doesn't send the same size
    // again.
    lastLayoutSize_ = size;
    // The answer may come after the screen is gone, so the callback must not hold it.
    std::weak_ptr<TRFullScreenWebViewController> weak =
        std::static_pointer_cast<TRFullScreenWebViewController>(sharedScreen());
    webView_->evaluateJavaScript(webPageLayoutCall(size),
                                 [weak, afterLoad](const platform::WebScriptAnswer& answer) {
                                     auto self = weak.lock();
                                     if (!self)
                                         return;
                                     // After a resize the answer can only lower the status:
                                     // anything but 'VALID', a failed call included, sets 1 and
                                     // ends further size calls. The tool buttons are left as they
                                     // are.
                                     if (!afterLoad) {
                                         if (answer.text.value_or("") != "VALID")
                                             self->layoutStatus_ = 1;
                                         return;
                                     }
                                     self->updateEnableOfToolButtons();
                                     // No text after a load means the question was not answered,
                                     // so the status stays as it was.
                                     if (!KSExpect(answer.text.has_value()))
                                         return;
                                     self->layoutStatus_ = *answer.text == "VALID" ? 2 : 1;
                                 });
}
