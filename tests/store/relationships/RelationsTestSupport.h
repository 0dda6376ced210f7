#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "model/feature/TRUserFeatureClass.h"
#include "model/property/TRPropertyRelationItem.h"
#include "store/dao/PropsTestSupport.h"

namespace tervio::test {

// Two stored feature classes and their members, read back the way callers
// hand them to the store: with their private fields as relations.
class RelationsStoreTest : public PropsStoreTest {
protected:
    std::shared_ptr<TRUserFeatureClass> loadClass(uint64_t classID) {
        KSError error;
        auto featureClass = std::dynamic_pointer_cast<TRUserFeatureClass>(
            dao()->itemOfIDWithDetail(classID, true, &error));
        EXPECT_TRUE(featureClass) << error.description();
        return featureClass;
    }

    // The class's field of that name.
    static std::shared_ptr<TRPropertyItem> field(const TRUserFeatureClass& featureClass,
                                                 const std::string& name) {
        auto relation = featureClass.firstPrivatePropertyNamed(name);
        EXPECT_TRUE(relation) << name;
        return relation ? relation->property() : nullptr;
    }

    void setText(uint64_t itemID, uint64_t propertyID, const std::string& text) {
        setValue(itemID, propertyID, DTValue::stringValueOf(text));
    }

    // Items are stored shown; the tests show only the ones they name.
    void hideItems() { exec("UPDATE t_item SET show_on_map = 0"); }
    void setShown(uint64_t itemID) {
        exec("UPDATE t_item SET show_on_map = 1 WHERE id = " + std::to_string(itemID));
    }

    // What python3's sqlite3 prints for one query: rows as "a,b" joined by
    // blanks (NULL as "-", blobs as hex).
    std::string rows(const std::string& sql) {
        return pythonOverStore(
            "c = sqlite3.connect(path)\n"
            "f = lambda v: '-' if v is None else (v.hex() if isinstance(v, bytes) else str(v))\n"
            "print(' '.join(','.join(f(v) for v in r) for r in c.execute('''" +
            sql + "''').fetchall()))");
    }
};

} // namespace tervio::test
