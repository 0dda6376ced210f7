#pragma once

#include <optional>
#include <string>

// A temporary home for what a screen writes while its picture is made (its
// store, its settings, a recording's recovery store): TERVIO_HOME points
// into a new folder named with the prefix for the object's life, and the
// folder is removed when the process ends; the person's home is back when
// the picture is done.
class TRScreenGalleryTemporaryHome {
public:
    explicit TRScreenGalleryTemporaryHome(const std::string& prefix);
    ~TRScreenGalleryTemporaryHome();
    TRScreenGalleryTemporaryHome(const TRScreenGalleryTemporaryHome&) = delete;
    TRScreenGalleryTemporaryHome& operator=(const TRScreenGalleryTemporaryHome&) = delete;

    bool ready() const { return !folder_.empty(); }

private:
    std::string folder_;
    std::optional<std::string> saved_;
};
