#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ui/WebView.h"

namespace platform {

// The web engine without a display: it records what it is asked to load
// and evaluate, finishes each allowed load on the main queue, answers
// scripts from a table, and follows links the test names through the
// navigation delegate, with a back/forward history. Draws nothing.
class RecordingWebEngine : public WebViewEngine {
public:
    struct Load {
        std::string html;                   // empty for a request
        std::optional<std::string> baseURL; // or the request's URL
        bool isRequest = false;
    };

    explicit RecordingWebEngine(WebView& view) : view_(&view) {}

    void loadHTMLString(const std::string& html,
                        const std::optional<std::string>& baseURL) override;
    void loadRequest(const net::URLRequest& request) override;
    void evaluateJavaScript(const std::string& script,
                            std::function<void(const WebScriptAnswer&)> completion) override;
    bool canGoBack() const override { return index_ > 0; }
    bool canGoForward() const override { return index_ + 1 < int64_t(history_.size()); }
    void goBack() override;
    void goForward() override;
    std::string currentURL() const override;
    void setBackgroundColor(const Color& color) override { background_ = color; }
    void takeSnapshot(std::function<void(std::optional<Bytes> png)> completion) override;
    void detach() override {
        view_ = nullptr;
        *alive_ = false;
    }

    // --- For tests.
    const std::vector<Load>& loads() const { return loads_; }
    const std::vector<std::string>& evaluatedScripts() const { return evaluated_; }
    // Scripts beginning with the prefix answer this (the longest prefix
    // wins); others answer neither text nor number.
    void setAnswerForScriptPrefix(const std::string& prefix, WebScriptAnswer answer);
    // The person follows a link: the delegate decides; an allowed one
    // becomes the page and finishes on the main queue. Answers whether it
    // was allowed.
    bool followLink(const std::string& url,
                    WebNavigationType type = WebNavigationType::LinkActivated);
    const std::optional<Color>& backgroundColor() const { return background_; }

private:
    bool navigate(const std::string& url, WebNavigationType type);
    void finishSoon();

    WebView* view_;
    std::vector<Load> loads_;
    std::vector<std::string> evaluated_;
    std::map<std::string, WebScriptAnswer> answers_;
    std::vector<std::string> history_;
    int64_t index_ = -1;
    std::optional<Color> background_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace platform
