#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "foundation/media/KSMediaFunctions.h"
#include "ui/Button.h"
#include "ui/ImageView.h"
#include "ui/Label.h"
#include "ui/ScrollView.h"
#include "ui/ViewController.h"
#include "uikit/collection/KSCollectionScrollView.h"

class KSMediaPresentView;

// The owner of a media view; both answers are optional.
class KSMediaPresentViewController {
public:
    virtual ~KSMediaPresentViewController() = default;
    // The screen the video player is shown from; none: videos do not play.
    virtual std::shared_ptr<platform::ViewController>
    viewControllerForPresentMediaPlayerOf(KSMediaPresentView& view) {
        (void)view;
        return nullptr;
    }
    virtual void presentImageDidChangeForMediaView(KSMediaPresentView& view) { (void)view; }
};

// The two asynchronous loads a media view starts: the item's 64-point
// thumbnail and its screen-size image (the media module's loaders unless a
// view is given others). Completions may run on any thread, or at once.
struct KSMediaPresentLoaders {
    using Load = std::function<void(const std::shared_ptr<KSMediaItem>& item,
                                    const KSMediaImageCompletion& completion)>;
    Load thumbnail;
    Load screenImage;
    static KSMediaPresentLoaders standard();
};

enum KSMediaPresentStyle : int32_t {
    KSMediaPresentStyleGrid = 1,
    KSMediaPresentStylePage = 2,
    KSMediaPresentStyleFixed = 3,
};

// One media item shown as a grid thumbnail (style 1), a zoomable
// full-screen page (style 2) or a fixed picture in a table cell (style 3).
// The thumbnail and the screen-size image load in the background; every
// result carries the loading tag taken when it was asked for, and the view
// increases its tag whenever it shows something else, so a late result of
// an earlier item is dropped. A cell of the collection views: the zooming
// surface is a scroll view inside it, over the content area (the bounds
// less the content insets); video controls and the selection mark lie
// above it. Main thread only.
class KSMediaPresentView : public KSCollectionScrollCell {
public:
    // Style 1 without a controller.
    explicit KSMediaPresentView(const platform::Rect& frame);
    KSMediaPresentView(const platform::Rect& frame,
                       const std::shared_ptr<KSMediaPresentViewController>& controller,
                       int32_t style);
    ~KSMediaPresentView() override;

    const std::shared_ptr<KSMediaItem>& media() const { return media_; }
    void setMedia(const std::shared_ptr<KSMediaItem>& media);
    // Starts loading again from scratch.
    void reloadImage();

    int32_t style() const { return style_; }
    std::shared_ptr<KSMediaPresentViewController> controller() const { return controller_.lock(); }
    void setController(const std::shared_ptr<KSMediaPresentViewController>& controller) {
        controller_ = controller;
    }
    // < 0: never load the full-screen image; 0: load it at once; > 0: show
    // the thumbnail, then load it after this many seconds.
    double waitDurationForLoadFullscreen() const { return waitDurationForLoadFullscreen_; }
    void setWaitDurationForLoadFullscreen(double seconds) {
        waitDurationForLoadFullscreen_ = seconds;
    }
    bool fullScreenImageLoaded() const { return fullScreenImageLoaded_; }
    uint8_t asynchronizeLoadingTag() const { return loadingTag_; }
    const std::optional<std::string>& tmpPlaybackLinkPath() const { return tmpPlaybackLinkPath_; }
    platform::Size lastLayoutSize() const { return lastLayoutSize_; }
    void setLastLayoutSize(platform::Size size) { lastLayoutSize_ = size; }

    const KSMediaPresentLoaders& loaders() const { return loaders_; }
    void setLoaders(KSMediaPresentLoaders loaders) { loaders_ = std::move(loaders); }

    const std::shared_ptr<platform::ImageView>& presentImageView() const { return imageView_; }
    // The picture shown, or nil.
    std::shared_ptr<KSImage> presentImage() const { return imageView_->image(); }
    const std::shared_ptr<platform::ScrollView>& zoomingView() const { return scrollView_; }
    const std::shared_ptr<platform::Button>& videoPlayButton() const { return playButton_; }
    const std::shared_ptr<platform::Label>& videoBarLabel() const { return videoBarLabel_; }
    const std::shared_ptr<platform::ImageView>& videoBarBackground() const {
        return videoBarBackground_;
    }
    const std::shared_ptr<platform::ImageView>& selectedIcon() const { return selectedIcon_; }
    const std::shared_ptr<platform::View>& selectedBackground() const {
        return selectedBackground_;
    }

    platform::EdgeInsets contentInset() const { return contentInset_; }
    void setContentInset(const platform::EdgeInsets& insets);
    // Origin (0, 0), the bounds less the content insets, never negative.
    platform::Rect contentBounds() const;

    // The zoom of the picture (style 2) and its limits.
    double zoomScale() const { return scrollView_->zoomScale(); }
    double minimumZoomScale() const { return scrollView_->minimumZoomScale(); }
    double maximumZoomScale() const { return scrollView_->maximumZoomScale(); }

    void setEnableVideoPlay(bool enabled);
    void setSelected(bool selected) { setSelected(selected, false); }
    void setSelected(bool selected, bool animated) override;
    void prepareForReuse() override;
    void containerWillDestroy() override;

    // Plays the item's video through the program's URL opener (the
    // desktop's player); what the play button does.
    void clickPlay();
    // Removes the temporary link of the last playback.
    void handleStopPlay();

    // A 64 x 64 black image, shown when a load yields nothing.
    static std::shared_ptr<KSImage> defaultThumbnail();

    void layoutSubviews() override;
    void frameDidChange(const platform::Rect& oldFrame) override;
    std::string className() const override { return "KSMediaPresentView"; }

protected:
    // Called after every picture change; the base does nothing.
    virtual void handleThumbnailDidChange() {}
    void setPresentImage(const std::shared_ptr<KSImage>& image);

private:
    class ZoomDelegate;
    void initMediaView(int32_t style);
    void loadThumbnailAndFullscreen();
    void scheduleFullScreenLoad(uint8_t tag);
    void startLoadFullScreenWithTag(std::optional<uint8_t> tag);
    void didLoadThumbnail(uint8_t tag, const std::shared_ptr<KSMediaItem>& item,
                          const std::shared_ptr<KSImage>& image);
    void didLoadFullScreen(uint8_t tag, const std::shared_ptr<KSImage>& image);
    double updateZoomScales();
    void layoutImageView();
    void centreImageView();
    void handleDoubleTap(platform::GestureRecognizer& recognizer);
    void showVideoControls();
    void removeVideoControls();
    void layoutOverlays();
    void updateVideoBarText();
    void presentPlayerForURL(const std::string& url);
    std::weak_ptr<KSMediaPresentView> weakSelf();

    std::shared_ptr<KSMediaItem> media_;
    int32_t style_ = KSMediaPresentStyleGrid;
    std::weak_ptr<KSMediaPresentViewController> controller_;
    bool fullScreenImageLoaded_ = false;
    uint8_t loadingTag_ = 0;
    double waitDurationForLoadFullscreen_ = -1;
    std::optional<std::string> tmpPlaybackLinkPath_;
    platform::Size lastLayoutSize_;
    platform::EdgeInsets contentInset_;
    bool videoPlayEnabled_ = true;
    KSMediaPresentLoaders loaders_;

    std::shared_ptr<ZoomDelegate> zoomDelegate_;
    std::shared_ptr<platform::ScrollView> scrollView_;
    std::shared_ptr<platform::ImageView> imageView_;
    std::shared_ptr<platform::TapGestureRecognizer> doubleTap_;
    std::shared_ptr<platform::Button> playButton_;
    std::shared_ptr<platform::Label> videoBarLabel_;
    std::shared_ptr<platform::ImageView> videoBarBackground_;
    std::shared_ptr<platform::ImageView> selectedIcon_;
    std::shared_ptr<platform::View> selectedBackground_;
};
