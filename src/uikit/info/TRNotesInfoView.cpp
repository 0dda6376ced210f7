/*
 * Wraps an item's notes in a page with a style sheet and an empty marker element, loads it, and
 * turns the marker's position into the row's height. Setting notes resets the stored height and
 * starts a load; the finished navigation starts a script that answers later, and that answer
 * stores the height and tells the container. A layout pass at a clearly different width measures
 * again. Each navigation passes the owner's veto first and the file scope rules second, and those
 * rules read the base URL stored with the notes.
 */
#include "uikit/info/TRNotesInfoView.h"

#include <cmath>
#include <fstream>
#include <sstream>
#include <utility>
#include <vector>

#include "foundation/log/KSFileLog.h"
#include "foundation/runtime/KSDevice.h"
#include "foundation/text/KSStringEncoding.h"
#include "foundation/text/KSURLExtension.h"
#include "platform/Bundle.h"
#include "platform/Format.h"
#include "ui/Application.h"
#include "uikit/extension/KSUIKitExtension.h"
#include "uikit/extension/KSWebPageFileScope.h"
#include "uikit/scheme/TRUIResourceManager.h"

namespace {

// Pages with form fields would otherwise zoom in when a field takes focus.
constexpr const char* kNotesViewportTags =
    "<meta name=\"viewport\" content=\"user-scalable=no\"><meta name=\"viewport\" "
    "content=\"user-scalable=no, initial-scale=1.0, minimum-scale=1.0, maximum-scale=1.0\">";

platform::WebUserScript notesWebUserScript(const KSUserScript& script) {
    // The injection time becomes a flag: true for the document's end, false for anything else.
    return platform::WebUserScript{
        script.source, script.injectionTime == KSUserScript::InjectionTime::AtDocumentEnd,
        script.forMainFrameOnly};
}

double notesHeightLimit() {
    return KSDevice::currentDeviceUIIsForIPhoneOrIPodTouch() ? TRNotesInfoView::kPhoneHeightLimit
                                                             : TRNotesInfoView::kTabletHeightLimit;
}

} // namespace

TRNotesInfoView::~TRNotesInfoView() {
    // The delegate handed to the web view points into this row, and notesView() lets others hold
    // the web view longer than the row lives. Clearing it keeps a late navigation callback from
    // reaching a destroyed row.
    if (notesView_)
        notesView_->setNavigationDelegate(nullptr);
}

void TRNotesInfoView::defaultInit() {
    // The base runs first, so the margins set afterwards are the ones that stay.
    TRInfoView::defaultInit();
    setUpNotesView();
}

void TRNotesInfoView::setUpNotesView() {
    // Starts from the current margins, so left and right keep their values and only top and bottom
    // change.
    platform::EdgeInsets insets = margin();
    insets.top = 4;
    insets.bottom = 0;
    setMargin(insets);
    lastDetectedHeight_ = 0;
    lastLayoutBoundsWidth_ = 0;
    hasValidContent_ = false;
    customStyleFontSize_ = 0;
    setUserInteractionEnabled(true);
}

// The web view is made for the first notes shown: most items have none, and
// the first web view of a run loads the web engine, the largest library the
// program uses.
platform::WebView& TRNotesInfoView::notesWebView() {
    if (notesView_)
        return *notesView_;
    platform::WebViewConfiguration configuration;
    configuration.userScripts.push_back(
        notesWebUserScript(KSWKUserScript::noUserScalableUserScript()));
    notesView_ = std::make_shared<platform::WebView>(bounds(), std::move(configuration));
    // This shared pointer shares ownership with the row but points at its delegate base. Wrapping
    // the raw pointer in a new one would give the row a second owner count and destroy it twice.
    notesView_->setNavigationDelegate(std::shared_ptr<platform::WebViewNavigationDelegate>(
        sharedView(), static_cast<platform::WebViewNavigationDelegate*>(this)));
    notesView_->setPageBackgroundColor(
        TRUIResourceManager::currentScheme().commonOpaqueBarBGColor());
    addSubview(notesView_);
    return *notesView_;
}

std::optional<std::string> TRNotesInfoView::styleSheetResource(const std::string& name) {
    auto path = platform::Bundle::main()->pathForResourceOfType(name, "css");
    if (!path)
        return std::nullopt;
    std::ifstream in(*path, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::stringstream bytes;
    bytes << in.rdbuf();
    return KSString::stringWithCString(bytes.str().c_str());
}

std::optional<std::string> TRNotesInfoView::styleForHTMLPreview() {
    return styleSheetResource("Template/DefaultHTMLPreviewStyle");
}

void TRNotesInfoView::setNotesBaseURLDetectHeightChange(const std::optional<std::string>& notes,
                                                        const std::optional<std::string>& baseURL,
                                                        bool detectHeightChange) {
    if (notes && !notes->empty()) {
        // Only the text is compared, so a call that changes just the base URL or the flag ends
        // here.
        if (currentContentString_ == notes)
            return;
        currentContentString_ = notes;
        hasValidContent_ = true;
        lastLayoutBoundsWidth_ = 0;
        lastDetectedHeight_ = 0;
        std::string page = *notes;
        if (auto style = styleForHTMLPreview()) {
            std::string sheet = *style;
            // Goes after the sheet because the later of two equally specific rules wins in CSS.
            // Size 0 adds nothing and leaves the sheet's own size; 18 adds a body rule of 18px.
            if (customStyleFontSize_ != 0)
                sheet += KSFormat("\nbody{font-size: %ldpx;}\n", long(customStyleFontSize_));
            // The empty element stands after the notes, so its top offset is the height of what
            // comes before it. caculateContentHeightForWebView looks it up by the same ID.
            page = KSFormat("<style type=\"text/css\">%@</style>\n%@\n<div id=\"%@\"></div>", sheet,
                            *notes, std::string(kDetectorHeightID));
        }
        // Runs after the wrapping, so the tags lead the page whether or not a style sheet was
        // found.
        if (page.find("<input") != std::string::npos)
            page = kNotesViewportTags + page;
        // Stored before the load, because webViewShouldStartNavigation judges navigations against
        // it.
        baseURL_ = baseURL;
        notesWebView().loadHTMLString(page, baseURL);
        return;
    }
    // Read before the reset below, which would make it false every time.
    bool hadNotes = currentContentString_.has_value();
    lastDetectedHeight_ = 0;
    currentContentString_.reset();
    hasValidContent_ = false;
    lastLayoutBoundsWidth_ = bounds().width;
    baseURL_ = baseURL;
    // Clears an existing page, but does not create a web view just to show nothing.
    if (notesView_)
        notesView_->loadHTMLString("", baseURL);
    if (detectHeightChange && hadNotes)
        handleHeightChange();
}

double TRNotesInfoView::heightThatFitsRowWidth(double width) {
    if (width <= 0)
        return 0;
    // Before a measurement the detected height is 0, so the minimum applies. With a minimum of 44,
    // a measured 180 gives 180 and a measured 20 gives 44.
    if (!currentContentString_ || !hasValidContent_)
        return double(minHeight_);
    return std::max(lastDetectedHeight_, double(minHeight_));
}

void TRNotesInfoView::caculateContentHeightForWebView(std::function<void(int64_t height)> block,
                                                      platform::WebView& webView) {
    // Here the block runs before the method returns; with a loaded page it runs when the script
    // answers.
    if (!hasValidContent_ || !isLoaded_) {
        if (block)
            block(0);
        return;
    }
    // The answer may come after the row is gone, so the callback holds the row weakly and then
    // does nothing.
    std::weak_ptr<platform::View> weak = sharedView();
    webView.evaluateJavaScript(
        KSFormat("document.getElementById('%@').offsetTop;", std::string(kDetectorHeightID)),
        [weak, block = std::move(block)](const platform::WebScriptAnswer& answer) {
            auto self = std::static_pointer_cast<TRNotesInfoView>(weak.lock());
            if (!self || !answer.number || !std::isfinite(*answer.number))
                return;
            double height = *answer.number;
            double limit = notesHeightLimit();
            // On a phone a page of 300 turns scrolling on and reports 256; one of 200 turns it off
            // and reports 200.
            bool scrolls = height > limit;
            self->notesView_->setScrollEnabled(scrolls);
            if (scrolls)
                height = limit;
            if (block)
                block(int64_t(height));
        });
}

// Stores the measured height and tells the container.
void TRNotesInfoView::measureAndReport() {
    if (!notesView_)
        return;
    std::weak_ptr<platform::View> weak = sharedView();
    caculateContentHeightForWebView(
        [weak](int64_t height) {
            auto self = std::static_pointer_cast<TRNotesInfoView>(weak.lock());
            if (!self)
                return;
            // Height and width are stored before the report, so a container that asks for the
            // row's height during handleHeightChange gets the new value.
            self->lastDetectedHeight_ = double(height);
            self->lastLayoutBoundsWidth_ = self->bounds().width;
            self->handleHeightChange();
        },
        *notesView_);
}

void TRNotesInfoView::layoutSubviews() {
    TRInfoView::layoutSubviews();
    if (notesView_)
        notesView_->setFrame(bounds());
    // Another width wraps the text differently, so 320 to 375 measures again, while 320 to 320.5
    // is ignored.
    if (isLoaded_ && hasValidContent_ && std::fabs(bounds().width - lastLayoutBoundsWidth_) > 1) {
        // Stored now rather than on the answer, so further layout passes at this width do not
        // start the script again while it is pending.
        lastLayoutBoundsWidth_ = bounds().width;
        measureAndReport();
    }
}

// ---- Navigation

bool TRNotesInfoView::webViewShouldStartNavigation(platform::WebView& webView,
                                                   const platform::WebNavigationAction& action) {
    // The owner is held for the length of the call. With no owner, or one that is not a notes
    // delegate, the cast gives null and the decision falls to the switch below.
    auto owner = delegate();
    if (auto* notesDelegate = dynamic_cast<TRNotesInfoViewDelegate*>(owner.get());
        notesDelegate &&
        !notesDelegate->notesInfoViewWebViewNavigationTypeShouldStartLoadWithRequest(
            *this, webView, action.navigationType, action.request))
        return false;
    const std::string& url = action.request.url();
    // Notes come from imported files: a link or a script of theirs must not
    // read the machine's other files or pull a page into the program.
    switch (KSWebPageFileScope::notePageNavigation(action.navigationType, url, baseURL_)) {
    case KSWebPageFileScope::NotePageNavigation::Load:
        return true;
    // The link goes to the system and the navigation is cancelled, so the notes stay on screen.
    case KSWebPageFileScope::NotePageNavigation::OpenOutside:
        platform::Application::shared().openURL(url);
        return false;
    case KSWebPageFileScope::NotePageNavigation::Refuse:
        break;
    }
    // Logs refused file URLs and refused navigations of type Other; other refusals are silent.
    if (KSURL::isFileURL(url) || action.navigationType == platform::WebNavigationType::Other)
        KSLog("Notes: refused %@", url);
    return false;
}

void TRNotesInfoView::webViewDidFinishNavigation(platform::WebView& webView) {
    (void)webView;
    // Clearing the notes also loads a page, an empty one. Its finish arrives with no valid content
    // and must not be measured.
    if (!hasValidContent_)
        return;
    // Must precede the measurement, which reports 0 for a page not marked as loaded.
    isLoaded_ = true;
    measureAndReport();
}
