#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "foundation/image/KSMediaUtility.h"
#include "foundation/text/KSURLExtension.h"
#include "media/view/KSMediaPresentView.h"
#include "platform/Device.h"
#include "platform/Dispatch.h"
#include "platform/Screen.h"
#include "support/TestHome.h"
#include "ui/TestDriver.h"
#include "ui/Window.h"

namespace media_view_test {

struct Colour {
    uint8_t r, g, b;
};
inline constexpr Colour kRed{220, 30, 30};
inline constexpr Colour kBlue{30, 60, 220};

inline std::string homeFile(const std::string& name) {
    return tervio::test::testHome() + "/" + name;
}

// A picture of one colour written by our own codecs: JPEG for ".jpg",
// PNG otherwise.
inline std::string writePicture(const std::string& name, uint32_t width, uint32_t height,
                                Colour colour) {
    auto image = std::make_shared<KSImage>(width, height);
    auto& pixels = image->rgba();
    for (size_t i = 0; i < pixels.size(); i += 4) {
        pixels[i] = colour.r;
        pixels[i + 1] = colour.g;
        pixels[i + 2] = colour.b;
        pixels[i + 3] = 255;
    }
    std::string path = homeFile(name);
    bool jpeg = std::filesystem::path(path).extension() == ".jpg";
    KSError error;
    EXPECT_TRUE(KSImageSaveToURL(image, {}, jpeg ? KSImageSaveFormatJPEG : KSImageSaveFormatPNG,
                                 path, &error, 0.9f))
        << error.description();
    return path;
}

// Two seconds of FFmpeg's test pattern, 160 x 120, as MPEG-4 in a
// QuickTime file; then renamed to `name` (which may have no extension).
inline std::string writeVideo(const std::string& name) {
    std::string made = homeFile("made.mov");
    auto result = tervio::test::runCommand(
        "ffmpeg -v error -y -f lavfi -i testsrc=size=160x120:rate=10 -t 2 -c:v mpeg4 " +
        tervio::test::shellQuoted(made));
    EXPECT_EQ(result.status, 0) << result.output;
    std::string path = homeFile(name);
    std::filesystem::rename(made, path);
    return path;
}

inline bool isColour(const std::shared_ptr<KSImage>& image, Colour colour) {
    if (!image || image->pixelWidth() == 0)
        return false;
    const uint8_t* p = image->pixelAt(image->pixelWidth() / 2, image->pixelHeight() / 2);
    auto near = [](int a, int b) { return std::abs(a - b) <= 12; };
    return near(p[0], colour.r) && near(p[1], colour.g) && near(p[2], colour.b);
}

// Wraps the media module's loaders: counts the requests and answers, and
// when holding, keeps the thumbnails' answers until the test lets them go.
// The loads hold the probe: one may still end after its test.
class LoaderProbe : public std::enable_shared_from_this<LoaderProbe> {
public:
    struct Held {
        std::shared_ptr<KSMediaItem> item;
        KSMediaImageCompletion completion;
        std::shared_ptr<KSImage> image;
        KSError error;
    };

    KSMediaPresentLoaders loaders(bool holdThumbnails) {
        auto standard = KSMediaPresentLoaders::standard();
        KSMediaPresentLoaders wrapped;
        auto self = shared_from_this();
        wrapped.thumbnail = [self, standard, holdThumbnails](const auto& item,
                                                             const KSMediaImageCompletion& done) {
            self->count(self->thumbnailRequests);
            standard.thumbnail(
                item, [self, item, done, holdThumbnails](const auto& image, const KSError& error) {
                    // Counted first: a test that sees the answer sees the count.
                    self->count(self->thumbnailAnswers);
                    if (holdThumbnails) {
                        std::lock_guard<std::mutex> lock(self->mutex);
                        self->held.push_back(Held{item, done, image, error});
                    } else {
                        done(image, error);
                    }
                });
        };
        wrapped.screenImage = [self, standard](const auto& item,
                                               const KSMediaImageCompletion& done) {
            self->count(self->screenRequests);
            standard.screenImage(item, [self, done](const auto& image, const KSError& error) {
                self->count(error ? self->screenFailures : self->screenAnswers);
                done(image, error);
            });
        };
        return wrapped;
    }

    int read(const int& counter) {
        std::lock_guard<std::mutex> lock(mutex);
        return counter;
    }
    // The held answer for the item (its loads finish in any order).
    Held takeHeld(const std::shared_ptr<KSMediaItem>& item) {
        std::lock_guard<std::mutex> lock(mutex);
        for (const auto& h : held) {
            if (h.item == item)
                return h;
        }
        ADD_FAILURE() << "no answer held for the item";
        return {};
    }
    size_t heldCount() {
        std::lock_guard<std::mutex> lock(mutex);
        return held.size();
    }

    int thumbnailRequests = 0;
    int thumbnailAnswers = 0;
    int screenRequests = 0;
    int screenAnswers = 0;
    int screenFailures = 0;

private:
    void count(int& counter) {
        {
            std::lock_guard<std::mutex> lock(mutex);
            ++counter;
        }
        // Wakes the main run loop of a test waiting for this answer.
        platform::DispatchQueue::main()->async([] {});
    }

    std::mutex mutex;
    std::vector<Held> held;
};

// A window with a test driver; screen images keep the pictures' own sizes
// (a screen of 3000 x 3000 points at scale 1, so none is reduced).
class MediaViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        savedSize = platform::mainScreenSize();
        savedScale = platform::mainScreenScale();
        window = platform::Window::makeWindow(platform::Size{390, 844}, 2);
        driver = std::make_unique<platform::TestDriver>(window);
        // After the key window, which makes itself the screen.
        platform::setMainScreenSizeScale(platform::Size{3000, 3000}, 1);
    }
    void TearDown() override {
        for (auto& v : shown)
            v->removeFromSuperview();
        shown.clear();
        driver->settle();
        driver.reset();
        window.reset();
        platform::setMainScreenSizeScale(savedSize, savedScale);
    }
    template <typename T> std::shared_ptr<T> show(std::shared_ptr<T> view) {
        window->addSubview(view);
        shown.push_back(view);
        driver->settle();
        return view;
    }
    // Lets time and the background loads run until the condition holds.
    bool waitFor(const std::function<bool()>& done) {
        for (int i = 0; i < 600 && !done(); ++i) {
            platform::RunLoop::runMainUntil(done, 0.02);
            if (!done())
                driver->advance(0.05);
        }
        driver->settle();
        return done();
    }

    std::shared_ptr<platform::Window> window;
    std::unique_ptr<platform::TestDriver> driver;
    std::vector<std::shared_ptr<platform::View>> shown;
    platform::Size savedSize;
    double savedScale = 1;
};

} // namespace media_view_test
