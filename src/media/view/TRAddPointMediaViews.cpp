/*
 * Connects the add-point screen to the media views without either naming the other's classes. The
 * binding function registers two makers: one builds a photo area around a TRImageContentView, the
 * other a presentation screen for one item. The photo area passes the screen's calls to the view,
 * and a relay carries the view's events back to the screen's callbacks.
 */
#include "media/view/TRAddPointMediaViews.h"

#include "location/ui/TRAddPointSeams.h"
#include "media/picking/TRMediaPickingSeams.h"
#include "media/view/TRImageContentView.h"

namespace {

// Relays the photo cell's reports to the screen's actions.
class TRAddPointPhotoRelay : public TRImageContentViewController {
public:
    explicit TRAddPointPhotoRelay(TRAddPointPhotoAreaActions actions)
        : actions_(std::move(actions)) {}
    void imageViewDidClickAdd(TRImageContentView&) override {
        if (actions_.didClickAdd)
            actions_.didClickAdd();
    }
    void imageViewDidTapImage(TRImageContentView&) override {
        if (actions_.didTapImage)
            actions_.didTapImage();
    }
    std::shared_ptr<platform::ViewController>
    viewControllerForPresentMediaPlayerOf(KSMediaPresentView&) override {
        // Without a presenter callback the null result makes the view's clickPlay return before it
        // plays anything.
        return actions_.playerPresenter ? actions_.playerPresenter() : nullptr;
    }

private:
    TRAddPointPhotoAreaActions actions_;
};

// Owns both the view and its relay; if the relay were not held here it would be destroyed at once
// and the view's reports would reach nobody.
class TRAddPointMediaPhotoArea : public TRAddPointPhotoArea {
public:
    // Members are initialised in declaration order, so relay_ must stay declared before view_,
    // whose constructor takes it.
    TRAddPointMediaPhotoArea(const platform::Rect& frame, const std::string& title,
                             const platform::EdgeInsets& insets,
                             TRAddPointPhotoAreaActions actions)
        : relay_(std::make_shared<TRAddPointPhotoRelay>(std::move(actions))),
          view_(std::make_shared<TRImageContentView>(frame, title, relay_)) {
        view_->setContentInset(insets);
    }
    std::shared_ptr<platform::View> view() override { return view_; }
    std::shared_ptr<KSMediaItem> media() const override { return view_->media(); }
    void setMedia(const std::shared_ptr<KSMediaItem>& media) override { view_->setMedia(media); }
    double bestHeightThatFitsWidth(double width) override {
        return view_->bestHeightThatFitsWidth(width);
    }
    void setEditingAnimated(bool editing, bool animated) override {
        view_->setEditingAnimated(editing, animated);
    }

private:
    // The view holds its controller weakly.
    std::shared_ptr<TRAddPointPhotoRelay> relay_;
    std::shared_ptr<TRImageContentView> view_;
};

} // namespace

// The makers capture nothing, so they depend on no object's lifetime.
void TRAddPointBindMediaViews() {
    TRAddPointSetPhotoAreaMaker([](const platform::Rect& frame, const std::string& title,
                                   const platform::EdgeInsets& insets,
                                   TRAddPointPhotoAreaActions actions) {
        return std::make_shared<TRAddPointMediaPhotoArea>(frame, title, insets,
                                                          std::move(actions));
    });
    TRAddPointSetMediaPresenterMaker(
        [](const std::shared_ptr<KSMediaItem>& media) -> std::shared_ptr<platform::ViewController> {
            // The bound maker is looked up on each call, so media picking may be bound after this
            // function has run. A missing maker or item gives no screen.
            const auto& maker = TRMediaPickingPresentationScreenMakerBound();
            if (!maker || !media)
                return nullptr;
            return maker({media}, 0);
        });
}
