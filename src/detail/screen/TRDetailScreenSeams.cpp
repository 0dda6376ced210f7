/*
 * Keeps the hooks bound for the detail screen in one process-wide state and hands them back on
 * request. Setters replace a slot under the shared mutex, and getters copy it out under the same
 * mutex, except the step cell one, which returns a reference without locking and so relies on
 * binding being finished first. The image content maker is the one hook called here rather than
 * returned, with a plain fallback.
 */
#include "detail/screen/TRDetailScreenSeams.h"

#include <mutex>

#include "foundation/media/KSMediaItem.h"
#include "ui/View.h"

namespace {

// Keeps the media and measures like an empty photo row; drawn by nothing,
// so a build without the media views still opens every item.
class TRDetailPlainImageContent : public TRDetailImageContent {
public:
    explicit TRDetailPlainImageContent(const platform::Rect& frame)
        : view_(std::make_shared<platform::View>(frame)) {}
    std::shared_ptr<platform::View> view() override { return view_; }
    std::shared_ptr<KSMediaItem> mediaItem() const override { return media_; }
    void setMediaItem(const std::shared_ptr<KSMediaItem>& media) override { media_ = media; }
    bool hasMediaContent() const override { return media_ && media_->hasContent(); }
    // The width plays no part: 320 and 1024 both give 44, with or without media.
    double bestHeightThatFitsWidth(double width) override {
        (void)width;
        return 44;
    }

private:
    std::shared_ptr<platform::View> view_;
    std::shared_ptr<KSMediaItem> media_;
};

struct TRDetailSeamState {
    std::mutex lock;
    TRDetailImageContentMaker imageContentMaker;
    TRDetailStepCellBinding stepCellBinding;
    std::shared_ptr<TRDetailAppShell> appShell;
    TRDetailToolBarBinding toolBarBinding;
    TRDetailStyleEditingBinding styleEditingBinding;
    std::shared_ptr<TRDetailTrackRecorder> trackRecorder;
};

TRDetailSeamState& detailSeamState() {
    // Never deleted, so the reference TRDetailStepCellBindingBound hands out stays valid even
    // during static destruction.
    static auto* state = new TRDetailSeamState;
    return *state;
}

} // namespace

void TRDetailSetImageContentMaker(TRDetailImageContentMaker maker) {
    auto& state = detailSeamState();
    std::lock_guard guard(state.lock);
    state.imageContentMaker = std::move(maker);
}

std::shared_ptr<TRDetailImageContent>
TRDetailMakeImageContent(const platform::Rect& frame, const std::optional<std::string>& title) {
    // The maker is copied under the lock and called after its release. std::mutex is not
    // recursive, so a maker that used one of the locking functions here would otherwise deadlock.
    TRDetailImageContentMaker maker;
    {
        auto& state = detailSeamState();
        std::lock_guard guard(state.lock);
        maker = state.imageContentMaker;
    }
    if (maker) {
        if (auto content = maker(frame, title))
            return content;
    }
    // Reached when no maker is bound or the bound one returns null, so the result is never null;
    // the title is dropped in this case.
    return std::make_shared<TRDetailPlainImageContent>(frame);
}

void TRDetailSetStepCellBinding(TRDetailStepCellBinding binding) {
    auto& state = detailSeamState();
    std::lock_guard guard(state.lock);
    state.stepCellBinding = std::move(binding);
}

const TRDetailStepCellBinding& TRDetailStepCellBindingBound() {
    // Bound once at start-up, before any screen asks.
    return detailSeamState().stepCellBinding;
}

void TRDetailSetAppShell(std::shared_ptr<TRDetailAppShell> shell) {
    auto& state = detailSeamState();
    std::lock_guard guard(state.lock);
    state.appShell = std::move(shell);
}

// Null until a shell is bound. The returned pointer keeps that shell alive even if another
// replaces it meanwhile.
std::shared_ptr<TRDetailAppShell> TRDetailAppShellBound() {
    auto& state = detailSeamState();
    std::lock_guard guard(state.lock);
    return state.appShell;
}

void TRDetailSetTrackRecorder(std::shared_ptr<TRDetailTrackRecorder> recorder) {
    auto& state = detailSeamState();
    std::lock_guard guard(state.lock);
    state.trackRecorder = std::move(recorder);
}

std::shared_ptr<TRDetailTrackRecorder> TRDetailTrackRecorderBound() {
    auto& state = detailSeamState();
    std::lock_guard guard(state.lock);
    return state.trackRecorder;
}

void TRDetailSetToolBarBinding(TRDetailToolBarBinding binding) {
    auto& state = detailSeamState();
    std::lock_guard guard(state.lock);
    state.toolBarBinding = std::move(binding);
}

TRDetailToolBarBinding TRDetailToolBarBindingBound() {
    auto& state = detailSeamState();
    std::lock_guard guard(state.lock);
    return state.toolBarBinding;
}

void TRDetailSetStyleEditingBinding(TRDetailStyleEditingBinding binding) {
    auto& state = detailSeamState();
    std::lock_guard guard(state.lock);
    state.styleEditingBinding = std::move(binding);
}

// Returns a copy, so a later rebinding leaves the caller's callbacks unchanged. Before any binding
// its functions are empty, and calling an empty std::function throws, so test each one first.
TRDetailStyleEditingBinding TRDetailStyleEditingBindingBound() {
    auto& state = detailSeamState();
    std::lock_guard guard(state.lock);
    return state.styleEditingBinding;
}
