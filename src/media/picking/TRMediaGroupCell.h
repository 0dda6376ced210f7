#pragma once

#include <memory>

#include "foundation/image/KSImage.h"
#include "uikit/cells/TRSimpleCell.h"

// One album in the album list: its name and its thumbnail, or the
// placeholder while it has none. An image narrower than the placeholder
// keeps the text column where the placeholder would put it.
class TRMediaGroupCell : public TRSimpleCell {
public:
    static constexpr const char* kReuseIdentifier = "media.group";

    explicit TRMediaGroupCell(const std::string& reuseIdentifier = kReuseIdentifier);

    // The bundle's "icon_emptymedia_thumb"; its size is the thumbnail size.
    static std::shared_ptr<KSImage> placeholder();
    static platform::Size thumbnailSize();

    const std::shared_ptr<KSImage>& thumbnail() const { return thumbnail_; }
    void setThumbnail(const std::shared_ptr<KSImage>& image);

    void layoutSubviews() override;
    std::string className() const override { return "TRMediaGroupCell"; }

private:
    std::shared_ptr<KSImage> thumbnail_;
};
