/*
 * Keeps two process-wide makers behind one mutex and builds the add-point screen's photo area and
 * photo presentation screen through them. A setter replaces a maker under the lock; a Make
 * function copies the maker under the same lock and calls the copy after releasing it. If no maker
 * yields a photo area, the caller gets a plain one; without a presenter maker it gets null.
 */
#include "location/ui/TRAddPointSeams.h"

#include <mutex>

#include "foundation/media/KSMediaItem.h"
#include "ui/View.h"

namespace {

// Keeps the media and measures like the photo row wants it; draws nothing.
class TRAddPointPlainPhotoArea : public TRAddPointPhotoArea {
public:
    explicit TRAddPointPlainPhotoArea(const platform::Rect& frame)
        : view_(std::make_shared<platform::View>(frame)) {}
    std::shared_ptr<platform::View> view() override { return view_; }
    std::shared_ptr<KSMediaItem> media() const override { return media_; }
    void setMedia(const std::shared_ptr<KSMediaItem>& media) override { media_ = media; }
    // Square once there is media, so a 320 wide table gives 320; an empty row keeps a fixed 88.
    double bestHeightThatFitsWidth(double width) override { return media_ ? width : 88; }

private:
    std::shared_ptr<platform::View> view_;
    std::shared_ptr<KSMediaItem> media_;
};

struct TRAddPointSeamState {
    std::mutex lock;
    TRAddPointPhotoAreaMaker photoAreaMaker;
    TRAddPointMediaPresenterMaker presenterMaker;
};

TRAddPointSeamState& addPointSeamState() {
    static auto* state = new TRAddPointSeamState; // lives for the whole process
    return *state;
}

} // namespace

void TRAddPointSetPhotoAreaMaker(TRAddPointPhotoAreaMaker maker) {
    auto& state = addPointSeamState();
    std::lock_guard guard(state.lock);
    state.photoAreaMaker = std::move(maker);
}

std::shared_ptr<TRAddPointPhotoArea> TRAddPointMakePhotoArea(const platform::Rect& frame,
                                                             const std::string& title,
                                                             const platform::EdgeInsets& insets,
                                                             TRAddPointPhotoAreaActions actions) {
    TRAddPointPhotoAreaMaker maker;
    {
        auto& state = addPointSeamState();
        std::lock_guard guard(state.lock);
        // Copied so that the call below runs without the lock: std::mutex is not recursive, and a
        // maker that itself set a maker would deadlock.
        maker = state.photoAreaMaker;
    }
    // A maker may also return null, which leads to the plain area too. That one takes no actions,
    // so it never reports a click or a tap.
    if (maker)
        if (auto area = maker(frame, title, insets, std::move(actions)))
            return area;
    return std::make_shared<TRAddPointPlainPhotoArea>(frame);
}

void TRAddPointSetMediaPresenterMaker(TRAddPointMediaPresenterMaker maker) {
    auto& state = addPointSeamState();
    std::lock_guard guard(state.lock);
    state.presenterMaker = std::move(maker);
}

std::shared_ptr<platform::ViewController>
TRAddPointMakeMediaPresenter(const std::shared_ptr<KSMediaItem>& media) {
    TRAddPointMediaPresenterMaker maker;
    {
        auto& state = addPointSeamState();
        std::lock_guard guard(state.lock);
        maker = state.presenterMaker;
    }
    return maker ? maker(media) : nullptr;
}
