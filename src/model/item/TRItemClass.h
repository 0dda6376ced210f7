#pragma once

#include <memory>

class KSImage;
class KSMediaItem;
class TRItem;

// The class object of an item class: what the type registry and the row
// reader need of a class without an instance (its name, its superclass and
// how to make an empty instance). Every item class has exactly one, answered
// by its static classObject() and, for an instance, by itemClass().
struct TRItemClass {
    const char* name = "";
    const TRItemClass* superclass = nullptr;
    // A new empty instance; null for abstract classes.
    std::shared_ptr<TRItem> (*make)() = nullptr;
    // How the class frames a media thumbnail for its icon (width and height
    // in points); null takes the superclass's.
    std::shared_ptr<KSImage> (*preparedMediaThumbnailForSize)(std::shared_ptr<KSImage> image,
                                                              double width,
                                                              double height) = nullptr;

    // The class itself or one of its superclasses.
    bool isSubclassOfClass(const TRItemClass& other) const {
        for (const TRItemClass* c = this; c; c = c->superclass) {
            if (c == &other)
                return true;
        }
        return false;
    }

    // The framing of the class or its nearest superclass that has one.
    std::shared_ptr<KSImage> preparedMediaThumbnail(std::shared_ptr<KSImage> image, double width,
                                                    double height) const;
    // The media's 60-point thumbnail framed by the class at 60 x 60; a black
    // 60 x 60 image when the media gives none.
    std::shared_ptr<KSImage> thumbnailOfMediaItem(const std::shared_ptr<KSMediaItem>& media) const;
};

// The factory of a concrete class, for the descriptors.
template <typename T> std::shared_ptr<TRItem> TRItemClassMake() {
    return std::make_shared<T>();
}
