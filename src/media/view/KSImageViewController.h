#pragma once

#include <memory>
#include <string>

#include "ui/Button.h"
#include "ui/GestureRecognizers.h"
#include "ui/ImageView.h"
#include "ui/Label.h"
#include "ui/ScrollView.h"
#include "uikit/navigation/TRBGViewController.h"

class KSImageViewController;

// A delegate that takes the viewer's back button itself.
class KSImageViewControllerDelegate : public KSViewControllerDelegate {
public:
    virtual void viewControllerDidClickBack(KSImageViewController& controller) = 0;
};

// A plain viewer of one image: a bar with the title and a back button over
// a zoomable picture. A double tap zooms in around the finger, or back out
// when zoomed in; a single tap does nothing. Back goes to the delegate when
// it takes it (KSImageViewControllerDelegate), else the viewer dismisses
// itself.
class KSImageViewController : public KSViewController {
public:
    static constexpr double kBarHeight = 44;
    static constexpr double kMaximumZoomScale = 4;

    KSImageViewController(std::string title, std::shared_ptr<KSImage> image);

    const std::shared_ptr<KSImage>& image() const { return m_image; }
    const std::string& imageTitle() const { return m_title; }

    const std::shared_ptr<platform::View>& navigationBar() const { return navigationBar_; }
    // The bar's title (what the navigation item shows).
    const std::shared_ptr<platform::Label>& aNavigationItem() const { return aNavigationItem_; }
    const std::shared_ptr<platform::Button>& backButton() const { return backButton_; }
    const std::shared_ptr<platform::ScrollView>& scrollView() const { return scrollView_; }
    const std::shared_ptr<platform::ImageView>& imageView() const { return imageView_; }
    const std::shared_ptr<platform::TapGestureRecognizer>& singleTapGestureRecognizer() const {
        return singleTap_;
    }
    const std::shared_ptr<platform::TapGestureRecognizer>& doubleTapGestureRecognizer() const {
        return doubleTap_;
    }

    void loadView() override;
    void viewDidLoad() override;
    void clickBack();
    std::string className() const override { return "KSImageViewController"; }

private:
    class ZoomDelegate;
    class ViewerView;
    void layoutViewer();
    void handleSingleTap(platform::GestureRecognizer& recognizer);
    void handleDoubleTap(platform::GestureRecognizer& recognizer);

    std::string m_title;
    std::shared_ptr<KSImage> m_image;
    std::shared_ptr<ZoomDelegate> zoomDelegate_;
    std::shared_ptr<platform::View> navigationBar_;
    std::shared_ptr<platform::Label> aNavigationItem_;
    std::shared_ptr<platform::Button> backButton_;
    std::shared_ptr<platform::ScrollView> scrollView_;
    std::shared_ptr<platform::ImageView> imageView_;
    std::shared_ptr<platform::TapGestureRecognizer> singleTap_;
    std::shared_ptr<platform::TapGestureRecognizer> doubleTap_;
};
