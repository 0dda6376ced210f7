/*
 * Loads and followed links pass through navigate, which asks the view before it touches the
 * history; goBack and goForward ask in the same way before they move index_. An allowed move ends
 * in finishSoon, so the view hears of the finish from a later turn of the main queue and not
 * inside the call that began it. Queued finishes and script answers watch alive_ weakly and do
 * nothing once detach has cleared it or the engine is gone.
 */
#include "ui/RecordingWebEngine.h"

#include <utility>

#include "platform/Dispatch.h"

namespace platform {

void RecordingWebEngine::loadHTMLString(const std::string& html,
                                        const std::optional<std::string>& baseURL) {
    // Recorded before the view is asked, so a load that is refused still shows in loads().
    loads_.push_back(Load{html, baseURL, false});
    navigate(baseURL.value_or("about:blank"), WebNavigationType::Other);
}

void RecordingWebEngine::loadRequest(const net::URLRequest& request) {
    loads_.push_back(Load{{}, request.url(), true});
    navigate(request.url(), WebNavigationType::Other);
}

bool RecordingWebEngine::followLink(const std::string& url, WebNavigationType type) {
    return navigate(url, type);
}

// A new page: the delegate decides, the history forgets what lay ahead.
bool RecordingWebEngine::navigate(const std::string& url, WebNavigationType type) {
    if (!view_)
        return false;
    WebNavigationAction action{net::URLRequest(url), type, true};
    if (!view_->shouldStartNavigation(action))
        return false;
    // With pages A, B, C and index_ 1, the resize to 2 drops C and the new page takes place 2. In
    // an empty history index_ is -1, so the resize to 0 changes nothing.
    history_.resize(size_t(index_ + 1));
    history_.push_back(url);
    index_ = int64_t(history_.size()) - 1;
    finishSoon();
    return true;
}

void RecordingWebEngine::goBack() {
    if (!canGoBack() || !view_)
        return;
    if (!view_->shouldStartNavigation(WebNavigationAction{
            net::URLRequest(history_[size_t(index_ - 1)]), WebNavigationType::BackForward, true}))
        return;
    --index_;
    finishSoon();
}

void RecordingWebEngine::goForward() {
    if (!canGoForward() || !view_)
        return;
    if (!view_->shouldStartNavigation(WebNavigationAction{
            net::URLRequest(history_[size_t(index_ + 1)]), WebNavigationType::BackForward, true}))
        return;
    ++index_;
    finishSoon();
}

std::string RecordingWebEngine::currentURL() const {
    return index_ >= 0 ? history_[size_t(index_)] : std::string();
}

void RecordingWebEngine::finishSoon() {
    // The plain view pointer is used only while the flag still reads true, which detach ends.
    WebView* view = view_;
    std::weak_ptr<bool> alive = alive_;
    DispatchQueue::main()->async([view, alive] {
        if (auto living = alive.lock(); living && *living)
            view->didFinishNavigation();
    });
}

void RecordingWebEngine::setAnswerForScriptPrefix(const std::string& prefix,
                                                  WebScriptAnswer answer) {
    answers_[prefix] = std::move(answer);
}

void RecordingWebEngine::evaluateJavaScript(
    const std::string& script, std::function<void(const WebScriptAnswer&)> completion) {
    evaluated_.push_back(script);
    WebScriptAnswer answer;
    size_t longest = 0;
    for (const auto& [prefix, scripted] : answers_) {
        // The script "getTitle()" takes the answer for "getTitle" over the one for "get". An empty
        // prefix matches too, as the weakest choice.
        if (script.starts_with(prefix) && prefix.size() >= longest) {
            longest = prefix.size();
            answer = scripted;
        }
    }
    if (!completion)
        return;
    std::weak_ptr<bool> alive = alive_;
    DispatchQueue::main()->async([alive, answer, completion = std::move(completion)] {
        if (auto living = alive.lock(); living && *living)
            completion(answer);
    });
}

void RecordingWebEngine::takeSnapshot(std::function<void(std::optional<Bytes> png)> completion) {
    // Uses nothing of the engine, so the empty answer arrives even after detach.
    if (completion)
        DispatchQueue::main()->async(
            [completion = std::move(completion)] { completion(std::nullopt); });
}

} // namespace platform
