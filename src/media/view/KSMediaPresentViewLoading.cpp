/*
 * Loads the picture of a media view and runs its video controls and playback. Setting an item or
 * reloading leads to one loading pass, which chooses between the item's stored thumbnail, a
 * thumbnail load and the screen-size image by the wait duration and the style. Asynchronous
 * results hop to the main queue and count only while the tag they carry is still the view's own,
 * so a change of item must raise the tag before it starts a load. Playback hands a URL to the
 * application's opener, sometimes through a temporary link whose path the view keeps until the
 * link is removed.
 */
#include <filesystem>

#include "foundation/files/KSTemporaryFiles.h"
#include "foundation/format/KSMeasurementFormatter.h"
#include "foundation/image/KSImageNamed.h"
#include "foundation/image/KSVideo.h"
#include "foundation/log/KSFileLog.h"
#include "foundation/text/KSURLExtension.h"
#include "media/view/KSMediaPresentView.h"
#include "platform/Dispatch.h"
#include "ui/Application.h"
#include "ui/UIClock.h"
#include "uikit/extension/KSUIButtonExtension.h"

using platform::Rect;

namespace {

constexpr double kMediaThumbnailPoints = 64;
// The bar under video thumbnails stretches right of its camera mark.
constexpr KSImageCapInsets kMediaVideoBarCaps{1, 20, 1, 1};

// Whether the item names anything a picture can come from.
bool mediaHasPictureSource(const KSMediaItem& item) {
    // A stored thumbnail is enough: an item with neither file nor asset still passes and shows
    // that picture.
    return item.fileURL() || item.originalAsset() || item.thumbnail();
}

} // namespace

// Both wrappers pass the completion on unchanged, on whatever thread the module calls it; the view
// brings results back to the main queue itself.
KSMediaPresentLoaders KSMediaPresentLoaders::standard() {
    KSMediaPresentLoaders loaders;
    loaders.thumbnail = [](const std::shared_ptr<KSMediaItem>& item,
                           const KSMediaImageCompletion& completion) {
        KSMediaItemLoadThumbnailAsync(item, true, completion, kMediaThumbnailPoints);
    };
    loaders.screenImage = [](const std::shared_ptr<KSMediaItem>& item,
                             const KSMediaImageCompletion& completion) {
        KSMediaItemLoadScreenImageAsync(item, completion);
    };
    return loaders;
}

// ---- loading ----

void KSMediaPresentView::setMedia(const std::shared_ptr<KSMediaItem>& media) {
    if (media != media_) {
        // The tag goes up before the load starts, so the new load carries the new value and those
        // of the old item no longer match.
        ++loadingTag_;
        media_ = media;
        fullScreenImageLoaded_ = false;
        loadThumbnailAndFullscreen();
        return;
    }
    // Setting the same item again only fills gaps, and the tag stays, so a result already on its
    // way still counts. With a wait of -1 it loads if no thumbnail is stored; with 0, or with 2
    // and a thumbnail present, it loads only while the screen-size image is missing and the item
    // is not a video.
    double wait = waitDurationForLoadFullscreen_;
    if (wait != 0 && !(media_ && media_->thumbnail()))
        loadThumbnailAndFullscreen();
    else if (wait >= 0 && !fullScreenImageLoaded_ && !(media_ && media_->isVideo()))
        loadThumbnailAndFullscreen();
}

void KSMediaPresentView::reloadImage() {
    ++loadingTag_;
    fullScreenImageLoaded_ = false;
    loadThumbnailAndFullscreen();
}

// Raising the tag cuts off results still under way; the item and its picture are left in place.
void KSMediaPresentView::prepareForReuse() {
    ++loadingTag_;
    // In the other styles a delayed load may stay pending; when it fires it finds a different tag
    // and returns.
    if (style_ == KSMediaPresentStylePage)
        platform::UIClock::cancelPreviousPerformRequests(this);
}

// With the owner dropped, clickPlay gets no screen and stops early, and loads still running fail
// the tag check.
void KSMediaPresentView::containerWillDestroy() {
    controller_.reset();
    ++loadingTag_;
}

void KSMediaPresentView::loadThumbnailAndFullscreen() {
    // A delayed load of an earlier pass is registered under this view too; it goes before this
    // pass schedules its own.
    platform::UIClock::cancelPreviousPerformRequests(this);
    if (!media_ || !mediaHasPictureSource(*media_)) {
        setPresentImage(nullptr);
        return;
    }
    double wait = waitDurationForLoadFullscreen_;
    if (wait == 0) {
        // A library item without its asset does not qualify here and takes the asynchronous path
        // below.
        if (style_ == KSMediaPresentStyleFixed &&
            (!media_->isFromAssetLibrary() || media_->originalAsset())) {
            // A table cell shows its picture at once, as it is laid out.
            auto image = KSMediaItemScreenImage(media_, nullptr);
            setPresentImage(image ? image : defaultThumbnail());
            // Set even when only the black default is shown, so setting the same item again does
            // not repeat this blocking load.
            fullScreenImageLoaded_ = true;
            return;
        }
        // Clears the previous item's picture, which would otherwise stay up until the load ends,
        // or for good if it fails.
        setPresentImage(nullptr);
        startLoadFullScreenWithTag(std::nullopt);
        return;
    }
    if (auto thumbnail = media_->thumbnail()) {
        setPresentImage(thumbnail);
        // With a wait of 0.5 the thumbnail shows now and the screen-size load starts half a second
        // later; with -1, or for a video, the thumbnail is final.
        if (wait > 0 && !media_->isVideo())
            scheduleFullScreenLoad(loadingTag_);
        return;
    }
    setPresentImage(nullptr);
    // Tag and item are captured as they are now, since media_ may have changed when the result
    // arrives. The weak reference keeps a slow load from prolonging the view's life.
    uint8_t tag = loadingTag_;
    auto item = media_;
    auto self = weakSelf();
    loaders_.thumbnail(item,
                       [self, tag, item](const std::shared_ptr<KSImage>& image, const KSError&) {
                           platform::DispatchQueue::main()->async([self, tag, item, image] {
                               if (auto view = self.lock())
                                   view->didLoadThumbnail(tag, item, image);
                           });
                       });
}

void KSMediaPresentView::didLoadThumbnail(uint8_t tag, const std::shared_ptr<KSMediaItem>& item,
                                          const std::shared_ptr<KSImage>& image) {
    if (tag != loadingTag_)
        return;
    // A failed load stores the black default in the item as its thumbnail, so a later pass shows
    // that instead of asking the loader again.
    auto shown = image ? image : defaultThumbnail();
    item->setThumbnail(shown);
    setPresentImage(shown);
    if (waitDurationForLoadFullscreen_ > 0 && !item->isVideo())
        scheduleFullScreenLoad(loadingTag_);
}

// The tag is checked when the delay ends, not when it is set, so an item changed in the meantime
// starts no load.
void KSMediaPresentView::scheduleFullScreenLoad(uint8_t tag) {
    auto self = weakSelf();
    platform::UIClock::performAfterDelay(this, "", waitDurationForLoadFullscreen_, [self, tag] {
        if (auto view = self.lock())
            view->startLoadFullScreenWithTag(tag);
    });
}

// Without a tag the load starts unconditionally, as for a wait of 0; a delayed start passes the
// tag it was scheduled with. The request itself carries the tag current at its start.
void KSMediaPresentView::startLoadFullScreenWithTag(std::optional<uint8_t> tag) {
    if (tag && *tag != loadingTag_)
        return;
    uint8_t current = loadingTag_;
    auto self = weakSelf();
    loaders_.screenImage(
        media_, [self, current](const std::shared_ptr<KSImage>& image, const KSError& error) {
            // On failure the picture already shown stays and fullScreenImageLoaded_ remains false,
            // so a later pass may try again.
            if (error || !image)
                return;
            platform::DispatchQueue::main()->async([self, current, image] {
                if (auto view = self.lock())
                    view->didLoadFullScreen(current, image);
            });
        });
}

void KSMediaPresentView::didLoadFullScreen(uint8_t tag, const std::shared_ptr<KSImage>& image) {
    if (tag != loadingTag_)
        return;
    setPresentImage(image);
    fullScreenImageLoaded_ = true;
}

// ---- video ----

void KSMediaPresentView::showVideoControls() {
    if (style_ == KSMediaPresentStyleGrid) {
        if (!videoBarBackground_) {
            auto bar = KSImageNamed("libKSResources.bundle/media_icon_videobg");
            videoBarBackground_ = std::make_shared<platform::ImageView>(Rect{});
            videoBarBackground_->setImage(KSUIImageView::resizableImage(bar, kMediaVideoBarCaps));
            videoBarBackground_->setContentMode(platform::ViewContentMode::ScaleToFill);
            insertSubviewAboveSubview(videoBarBackground_, scrollView_.get());
            videoBarLabel_ = std::make_shared<platform::Label>(Rect{});
            videoBarLabel_->setTextAlignment(platform::TextAlignment::Right);
            videoBarLabel_->setTextColor(platform::Color{1, 1, 1, 1});
            videoBarLabel_->setFont(platform::Font::systemFont(12));
            insertSubviewAboveSubview(videoBarLabel_, videoBarBackground_.get());
        }
        updateVideoBarText();
    } else if (!playButton_) {
        playButton_ = platform::Button::buttonWithType(platform::ButtonType::Custom);
        auto image = KSImageNamed("libKSResources.bundle/media_button_play");
        playButton_->setImageForState(image, platform::ControlStateNormal);
        // The button takes its size from the image; without one its bounds are not set here.
        if (image)
            playButton_->setBounds(Rect{0, 0, image->width(), image->height()});
        // setEnableVideoPlay may have been called before the button existed, so the remembered
        // state is applied here.
        playButton_->setEnabled(videoPlayEnabled_);
        playButton_->addTargetActionForControlEvents(
            this, [this](platform::Control&, const platform::Event*) { clickPlay(); },
            platform::ControlEventTouchUpInside);
        // The selection shade, if already made, has to stay above the button.
        if (selectedBackground_)
            insertSubviewBelowSubview(playButton_, selectedBackground_.get());
        else
            addSubview(playButton_);
    }
    layoutOverlays();
}

void KSMediaPresentView::removeVideoControls() {
    for (auto* view : {static_cast<platform::View*>(playButton_.get()),
                       static_cast<platform::View*>(videoBarLabel_.get()),
                       static_cast<platform::View*>(videoBarBackground_.get())}) {
        if (view)
            view->removeFromSuperview();
    }
    // Dropping the references makes the next showVideoControls build fresh views, since it tests
    // these pointers.
    playButton_.reset();
    videoBarLabel_.reset();
    videoBarBackground_.reset();
}

void KSMediaPresentView::updateVideoBarText() {
    if (!videoBarLabel_ || !media_)
        return;
    // The measured duration is stored in the item, so once it is above zero later refreshes skip
    // opening the file.
    if (media_->duration() <= 0 && media_->isFromFile() && media_->fileURL())
        media_->setDuration(int32_t(KSMediaDurationOfURL(*media_->fileURL())));
    videoBarLabel_->setText(
        KSMeasurementFormatter::stringFromDurationInSecondsWithFormatShortFormat(
            double(media_->duration()), 1, false)
            .value_or(""));
}

void KSMediaPresentView::setEnableVideoPlay(bool enabled) {
    videoPlayEnabled_ = enabled;
    if (playButton_)
        playButton_->setEnabled(enabled);
}

// The screen serves only as a permission: without one nothing plays, but it is not itself used to
// show the video. An earlier playback link is removed first, even when the call then ends early.
void KSMediaPresentView::clickPlay() {
    handleStopPlay();
    auto owner = controller();
    auto screen = owner ? owner->viewControllerForPresentMediaPlayerOf(*this) : nullptr;
    if (!screen || !media_ || !media_->isVideo())
        return;
    if (media_->isFromAssetLibrary()) {
        auto asset = media_->originalAsset();
        if (!asset)
            return;
        auto self = weakSelf();
        platform::photos::VideoRequestOptions options;
        options.networkAccessAllowed = true;
        platform::photos::PhotoLibrary::shared()->requestAVAsset(
            *asset, options,
            [self](const std::optional<platform::photos::AVAsset>& video, const KSError&) {
                auto url = video ? video->url : std::nullopt;
                // The library may answer on another thread, while the opener and the view's state
                // belong to the main one.
                platform::DispatchQueue::main()->async([self, url] {
                    if (auto view = self.lock())
                        url ? view->presentPlayerForURL(*url) : view->handleStopPlay();
                });
            });
        return;
    }
    if (!media_->fileURL())
        return;
    std::filesystem::path path = KSURL::path(*media_->fileURL());
    if (path.empty())
        return;
    std::string url = *media_->fileURL();
    // A file "clip.mp4" opens directly. A file "clip" with no suggested extension is linked as
    // "clip.mov", and the link is opened in its place.
    if (!path.has_extension()) {
        // Players choose their decoder by the extension: link the file under
        // its name with the extension the item suggests.
        std::string name =
            path.filename().string() + "." + media_->suggestedExtName().value_or("mov");
        // The link of an earlier item shown in this view goes first.
        handleStopPlay();
        KSError error;
        auto link = KSFileCreateTemporaryLinkInSubDiretoryWithFileName(
            path.string(), KSMediaTemporaryDirectoryName, name, &error);
        if (!link) {
            KSLogError("No playback link for %@: %@", path.string(), error.localizedDescription());
            return;
        }
        tmpPlaybackLinkPath_ = *link;
        url = KSURL::fileURLWithPath(*link);
    }
    presentPlayerForURL(url);
}

// After a successful open the link stays, as the player still needs the file; only a refused open
// removes it here.
void KSMediaPresentView::presentPlayerForURL(const std::string& url) {
    auto self = weakSelf();
    platform::Application::shared().openURL(url, [self](bool opened) {
        if (opened)
            return;
        if (auto view = self.lock())
            view->handleStopPlay();
    });
}

void KSMediaPresentView::handleStopPlay() {
    if (!tmpPlaybackLinkPath_)
        return;
    // The error code overload reports a failed removal without throwing, and the path is forgotten
    // either way.
    std::error_code ignored;
    std::filesystem::remove(*tmpPlaybackLinkPath_, ignored);
    tmpPlaybackLinkPath_.reset();
}
