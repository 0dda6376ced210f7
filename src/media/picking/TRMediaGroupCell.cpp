/*
 * Shows an album row whose picture area is sized by the placeholder image. setThumbnail stores the
 * picture and asks for layout, and layoutSubviews then corrects the frames that the base cell has
 * set.
 */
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
    // Puts the placeholder in place, so a new cell has a picture before any thumbnail is set.
    setThumbnail(nullptr);
}

std::shared_ptr<KSImage> TRMediaGroupCell::placeholder() {
    // Looked up once and shared by all cells. If the image is missing, thumbnailSize falls back to
    // 60 by 60.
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
    const platform::Rect natural = image->frame();
    platform::Rect text = label->frame();
    // The gap and the right edge are read from the base layout before any frame changes, since the
    // new text frame is worked out from them.
    const double gap = text.x - natural.maxX();
    const double textRight = text.maxX();
    // The column is the placeholder's, whatever size the thumbnail has.
    const double width = std::min(natural.width > 0 ? natural.width : side.width, side.width);
    const double top = (contentView()->bounds().height - side.height) / 2;
    platform::Rect frame{natural.x, top, width, side.height};
    text.x = natural.x + side.width + gap;
    if (width < side.width) {
        const double narrower = side.width - width;
        frame.x += narrower / 2;
        text.x += narrower;
    }
    // The label keeps its old right edge; the max stops its width from going negative in a narrow
    // cell.
    text.width = std::max(0.0, textRight - text.x);
    image->setFrame(frame);
    label->setFrame(text);
}
