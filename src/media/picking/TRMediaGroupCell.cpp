#include "media/picking/TRMediaGroupCell.h"

#include "foundation/image/KSImageNamed.h"
#include "ui/ImageView.h"
#include "ui/Label.h"

TRMediaGroupCell::TRMediaGroupCell(const std::string& reuseIdentifier)
    : TRSimpleCell(platform::TableViewCellStyle::Default, reuseIdentifier) {
    if (auto* image = imageView()) {
        image->setContentMode(platform::ViewContentMode::ScaleAspectFill);
        image->setClipsToBounds(true);
    }
    setThumbnail(nullptr);
}

std::shared_ptr<KSImage> TRMediaGroupCell::placeholder() {
    static auto image = KSImageNamed("icon_emptymedia_thumb");
    return image;
}

platform::Size TRMediaGroupCell::thumbnailSize() {
    auto image = placeholder();
    return image ? platform::Size{image->width(), image->height()} : platform::Size{60, 60};
}

void TRMediaGroupCell::setThumbnail(const std::shared_ptr<KSImage>& image) {
    thumbnail_ = image;
    if (auto* view = imageView())
        view->setImage(image ? image : placeholder());
    setNeedsLayout();
}

void TRMediaGroupCell::layoutSubviews() {
    TRSimpleCell::layoutSubviews();
    auto* image = imageView();
    auto* label = textLabel();
    if (!image || !label)
        return;
    const platform::Size side = thumbnailSize();
    platform::Rect frame = image->frame();
    // The image view fills the row's height at the placeholder's width.
    const double top = (contentView()->bounds().height - side.height) / 2;
    frame = {frame.x, top, std::min(frame.width > 0 ? frame.width : side.width, side.width),
             side.height};
    if (frame.width < side.width) {
        const double gap = side.width - frame.width;
        frame.x += gap / 2;
        platform::Rect text = label->frame();
        label->setFrame({text.x + gap, text.y, text.width - gap, text.height});
    }
    image->setFrame(frame);
}
