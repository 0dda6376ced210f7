#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "foundation/net/URLSession.h"
#include "ui/WebView.h"
#include "uikit/info/TRInfoView.h"

class TRNotesInfoView;

// The owner of a notes row (the row's delegate) may veto what the page
// loads; a delegate that is not one lets everything through to the row's
// own rules.
class TRNotesInfoViewDelegate {
public:
    virtual ~TRNotesInfoViewDelegate() = default;
    // NO cancels the navigation.
    virtual bool notesInfoViewWebViewNavigationTypeShouldStartLoadWithRequest(
        TRNotesInfoView& infoView, platform::WebView& webView,
        platform::WebNavigationType navigationType, const net::URLRequest& request) = 0;
};

// An item's notes (HTML) in a web view with the preview style sheet, as
// tall as the page once it has loaded, up to 256 points on a phone and 468
// elsewhere, scrolling beyond. Notes come from imported files: the page may
// follow local files only below its base URL's folder or in the bundle and
// load nothing else by itself; a tapped web link opens outside the program
// and the page stays. Made through viewWithID; main thread only.
class TRNotesInfoView : public TRInfoView, public platform::WebViewNavigationDelegate {
public:
    static constexpr const char* kDetectorHeightID = "__detectorHeight__";
    static constexpr double kPhoneHeightLimit = 256;
    static constexpr double kTabletHeightLimit = 468;

    using TRInfoView::TRInfoView;
    ~TRNotesInfoView() override;

    // Margins top 4 and bottom 0. The web view (without user scaling, on the
    // bar background) comes with the first notes.
    void defaultInit() override;

    // New non-empty notes load with the style sheet and the height marker;
    // the same notes again change nothing. Empty notes clear the page and,
    // with the flag and notes before, report the height change. Loaded notes
    // report their height when measured.
    void setNotesBaseURLDetectHeightChange(const std::optional<std::string>& notes,
                                           const std::optional<std::string>& baseURL,
                                           bool detectHeightChange);
    // The preview style sheet of the bundle; nil when it cannot be read.
    virtual std::optional<std::string> styleForHTMLPreview();

    // Takes effect with the next new notes.
    uint64_t customStyleFontSize() const { return customStyleFontSize_; }
    void setCustomStyleFontSize(uint64_t size) { customStyleFontSize_ = size; }
    int64_t minHeight() const { return minHeight_; }
    void setMinHeight(int64_t height) { minHeight_ = height; }
    bool hasValidContent() const { return hasValidContent_; }
    bool isLoaded() const { return isLoaded_; }
    // Nil until notes were shown.
    const std::shared_ptr<platform::WebView>& notesView() const { return notesView_; }
    double lastDetectedHeight() const { return lastDetectedHeight_; }
    double lastLayoutBoundsWidth() const { return lastLayoutBoundsWidth_; }
    const std::optional<std::string>& currentContentString() const { return currentContentString_; }

    double heightThatFitsRowWidth(double width) override;
    // The block hears the page's height, limited, or 0 without a loaded
    // page; nothing when the page does not answer with a number.
    void caculateContentHeightForWebView(std::function<void(int64_t height)> block,
                                         platform::WebView& webView);
    void layoutSubviews() override;

    bool webViewShouldStartNavigation(platform::WebView& webView,
                                      const platform::WebNavigationAction& action) override;
    void webViewDidFinishNavigation(platform::WebView& webView) override;

    std::string className() const override { return "TRNotesInfoView"; }

protected:
    // A text resource of the bundle, its encoding detected.
    static std::optional<std::string> styleSheetResource(const std::string& name);
    // Margins; the instruction row sets its own after.
    void setUpNotesView();

private:
    platform::WebView& notesWebView();
    void measureAndReport();

    uint64_t customStyleFontSize_ = 0;
    int64_t minHeight_ = 0;
    bool hasValidContent_ = false;
    bool isLoaded_ = false;
    std::shared_ptr<platform::WebView> notesView_;
    double lastDetectedHeight_ = 0;
    double lastLayoutBoundsWidth_ = 0;
    std::optional<std::string> currentContentString_;
    std::optional<std::string> baseURL_;
};
