/*
 * Shows one photo page as the media browser would, with the photo read back from disk. A landscape
 * is painted, saved as a temporary JPEG and given to the page as a media item. The page loads it
 * in the background, so the code keeps the main queue and the UI clock running until the full
 * image is in. If the file can't be written, the root is left plain black.
 */
#include "app/screens/TRScreenGalleryMedia.h"

#include <memory>
#include <string>

#include "foundation/files/KSTemporaryFiles.h"
#include "foundation/image/KSImageProcess.h"
#include "foundation/image/KSMediaUtility.h"
#include "foundation/log/KSFileLog.h"
#include "media/view/KSMediaPresentView.h"
#include "platform/Dispatch.h"

using namespace platform;

namespace {

// A lake under mountains at sunset, 1600 x 1200 pixels.
std::shared_ptr<KSImage> mediaGalleryLandscape() {
    const double w = 800, h = 600;
    return KSImageProcess::imageOfSizeOpaqueScaleOnDraw(w, h, true, 2, [&](GraphicsContext& c) {
        c.drawLinearGradient(Gradient{{{0, Color::rgb(40, 70, 140)},
                                       {0.55, Color::rgb(250, 170, 110)},
                                       {1, Color::rgb(255, 220, 160)}}},
                             Point{0, 0}, Point{0, h * 0.6}, true, true);
        c.setFillColor(Color::rgb(255, 236, 180));
        c.fillEllipseInRect(Rect{w * 0.58, h * 0.36, 90, 90});
        // Draws one range as a filled shape from its peaks down to the bottom of the picture.
        // Ranges must therefore be drawn from back to front: each covers what lies lower behind
        // it. Peaks are absolute heights and not offsets from the base, so a smaller y is a higher
        // peak.
        auto ridge = [&](const Color& colour, double base, std::initializer_list<Point> peaks) {
            Path path;
            path.moveTo(Point{0, base});
            for (Point p : peaks)
                path.lineTo(p);
            path.lineTo(Point{w, base});
            path.lineTo(Point{w, h});
            path.lineTo(Point{0, h});
            path.close();
            c.setFillColor(colour);
            c.beginPath();
            c.addPath(path);
            c.fillPath();
        };
        ridge(Color::rgb(110, 90, 130), h * 0.52,
              {{w * 0.12, h * 0.30},
               {w * 0.30, h * 0.46},
               {w * 0.45, h * 0.26},
               {w * 0.7, h * 0.5},
               {w * 0.86, h * 0.32}});
        ridge(
            Color::rgb(60, 70, 90), h * 0.62,
            {{w * 0.2, h * 0.45}, {w * 0.38, h * 0.58}, {w * 0.55, h * 0.42}, {w * 0.8, h * 0.6}});
        // The lake: the gradient only below the shore.
        c.saveState();
        c.clipToRect(Rect{0, h * 0.66, w, h * 0.34});
        c.drawLinearGradient(Gradient{{{0, Color::rgb(70, 110, 150)}, {1, Color::rgb(30, 50, 80)}}},
                             Point{0, h * 0.66}, Point{0, h}, true, true);
        // Drops the clip, so that later drawing is not held to the lake.
        c.restoreState();
        c.setFillColor(Color::rgb(255, 225, 170));
        c.fillRect(Rect{w * 0.6, h * 0.7, 90, 3});
        c.fillRect(Rect{w * 0.62, h * 0.76, 60, 3});
    });
}

} // namespace

void TRScreenGalleryMedia::photoPage(View& root, TestDriver& driver) {
    root.setBackgroundColor(Color{0, 0, 0, 1});
    auto path = KSAddNewTemporaryFileInSubDiretoryWithSuggestedName(KSMediaTemporaryDirectoryName,
                                                                    "lake.jpg");
    KSError error;
    if (!path || !KSImageSaveToURL(mediaGalleryLandscape(), {}, KSImageSaveFormatJPEG, *path,
                                   &error, 0.9f)) {
        KSLogError("The gallery's photo was not written: %@", error.localizedDescription());
        return;
    }
    auto page =
        std::make_shared<KSMediaPresentView>(root.bounds(), nullptr, KSMediaPresentStylePage);
    root.addSubview(page);
    page->setMedia(KSMediaItem::initWithFilePath(*path));
    // The thumbnail first, the screen image half a second later.
    for (int i = 0; i < 400 && !page->fullScreenImageLoaded(); ++i) {
        RunLoop::runMainUntil([&] { return page->fullScreenImageLoaded(); }, 0.02);
        driver.advance(0.05);
    }
    driver.settle();
}
