/*
 * Makes style editor test items in memory, and writes one under the user root category when asked.
 * The placemark and shape builders touch no store, so a test wraps their result in the storing
 * call when it needs a database row.
 */
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "model/item/TRUserCategory.h"
#include "model/item/TRUserPlacemark.h"
#include "model/shape/TRUserShapes.h"
#include "platform/KSError.h"
#include "store/dao/TRUserDataDAO.h"

// Items for the style editor tests: a placemark, a shape over four points,
// and putting one into the real store.
struct StyleItemBuilders {
    // A failed write is reported with the store's error text but does not stop the test. The same
    // pointer comes back either way, so calls can be chained.
    template <typename T> static std::shared_ptr<T> stored(std::shared_ptr<T> item) {
        KSError error;
        EXPECT_TRUE(TRUserDataDAO::updateWithBlock(&error, [&](TRUserDataDAO& dao, KSError* e) {
            return dao.addItemToParentOfID(item, TRUserCategoryIDUserRoot, e);
        })) << error.description();
        return item;
    }
    static std::shared_ptr<TRUserPlacemark> placemark(bool icon = true, bool label = true) {
        auto place = std::make_shared<TRUserPlacemark>(TRLocationCoordinate{51.5, -0.12},
                                                       TRCoordinateTypeReal,
                                                       TRAnnotationTypeUserPlacemark);
        place->setTitle(std::string("Mill"));
        place->setNeedDisplayIconOnMap(icon);
        place->setNeedDisplayTextOnMap(label);
        return place;
    }
    template <typename T> static std::shared_ptr<T> shape(uint32_t displayMode) {
        // The last point differs from the first, so the coordinates themselves do not close the
        // shape.
        std::vector<TRLocationCoordinate> points{
            {51.50, -0.12}, {51.51, -0.12}, {51.52, -0.11}, {51.50, -0.10}};
        auto item = std::make_shared<T>();
        item->setCoordinateList(std::make_shared<TRCoordinateList>(
            points.data(), TRCoordinateTypeReal, 2, uint32_t(points.size())));
        item->setDisplayMode(displayMode);
        return item;
    }
};
