#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "foundation/image/KSImage.h"
#include "platform/photos/PhotoLibrary.h"

// An album of the photo library as the pickers list it.
class KSMediaItemGroup {
public:
    using AssetCollection = platform::photos::AssetCollection;

    KSMediaItemGroup() = default;
    // The collection; with one, also its identifier, title and the count the
    // library estimates (the library's "not found" value for smart albums).
    explicit KSMediaItemGroup(std::shared_ptr<const AssetCollection> collection);

    const std::shared_ptr<const AssetCollection>& originalCollection() const {
        return originalCollection_;
    }
    const std::optional<std::string>& localID() const { return localID_; }
    void setLocalID(std::optional<std::string> id) { localID_ = std::move(id); }
    const std::optional<std::string>& name() const { return name_; }
    void setName(std::optional<std::string> name) { name_ = std::move(name); }
    // Filled by the album picker.
    const std::shared_ptr<KSImage>& thumbnail() const { return thumbnail_; }
    void setThumbnail(std::shared_ptr<KSImage> image) { thumbnail_ = std::move(image); }
    uint64_t subitemCount() const { return subitemCount_; }
    void setSubitemCount(uint64_t count) { subitemCount_ = count; }

private:
    std::shared_ptr<const AssetCollection> originalCollection_;
    std::optional<std::string> localID_;
    std::optional<std::string> name_;
    std::shared_ptr<KSImage> thumbnail_;
    uint64_t subitemCount_ = 0;
};
