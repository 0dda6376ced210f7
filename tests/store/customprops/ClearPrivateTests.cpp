// Clearing a private property applies the class again to every member that
// had a value, so rules on the value follow.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "model/feature/TRUserFeatureClass.h"
#include "model/feature/TRUserFeatureClassRule.h"
#include "model/item/TRUserPlacemark.h"
#include "platform/Format.h"
#include "store/dao/PropsTestSupport.h"

using namespace tervio::test;
using platform::Value;

namespace {

constexpr uint64_t kClassID = 30001;

// Two members are bound to a class whose rule shows them while their depth is above 2. They differ
// only in show_on_map, so a test can tell the ids of changed items from those of shown ones.
class ClearPrivateTest : public PropsStoreTest {
protected:
    void SetUp() override {
        PropsStoreTest::SetUp();
        addItem(kClassID, kTypeFeatureClass);
        // The object shares its id with the stored class row, but its styles and rules exist only
        // in memory. A test that has the store read the class must write them there first.
        featureClass_->setItemID(kClassID);
        // Shown (bit 2) only while the depth is above 2.
        featureClass_->baseStyleValues() = {{120, Value(false)}};
        auto rule = std::make_shared<TRUserFeatureClassRule>();
        rule->setExpressionWithString(std::string_view("[depth] > 2"));
        rule->styleValues() = {{120, Value(true)}};
        featureClass_->rules().push_back(rule);
        // Passing the class id makes the property private to the class.
        depth_ = addProperty("depth", TRPropertyValueTypeInt32, kClassID);
        shownID_ = addMember(true);
        hiddenID_ = addMember(false);
        for (uint64_t itemID : {shownID_, hiddenID_}) {
            // The value has to be stored before the class is applied, because the rule reads it.
            // With 5 > 2 the rule holds, and the display mode goes from 1 to 3.
            setValue(itemID, depth_, DTValue::int32ValueOf(5));
            update([&](TRUserDataDAO& dao, KSError* error) {
                return dao
                    .updateItemOfIDUsingfeatureClassBindingfeatureClassRemoveOriginalTagsApplyTitleOnProgressChangedStyleChangedByValuesQuit(
                        itemID, featureClass_, false, false, false, {}, nullptr, nullptr, nullptr,
                        error);
            });
        }
    }

    uint64_t addMember(bool shown) {
        auto placemark = std::make_shared<TRUserPlacemark>();
        placemark->setTitle(std::string("Post"));
        // Starts with bit 2 unset, so a later 3 shows that the rule has been applied.
        placemark->setDisplayMode(1);
        update([&](TRUserDataDAO& dao, KSError* error) {
            return dao.addItemToParentOfID(placemark, 1, error);
        });
        // Writes the binding straight into the row, so the class has no effect on the styles until
        // SetUp applies it.
        exec(KSFormat("UPDATE t_item SET feature_class_id = %llu, show_on_map = %d WHERE id = %llu",
                      (unsigned long long)kClassID, shown ? 1 : 0,
                      (unsigned long long)placemark->itemID()));
        return placemark->itemID();
    }

    // "id:display_mode:value" per member, read by python3's sqlite3.
    std::string members() {
        // The percent signs are doubled because the script passes through KSFormat first; python
        // then sees "%d:%d:%s". The class's own row is excluded because it holds a default value
        // of the same property in the same table.
        return pythonOverStore(KSFormat(
            "c = sqlite3.connect(path)\n"
            "rows = c.execute('SELECT t_item.id, display_mode, l.value IS NULL FROM t_item, "
            "t_property_lkp l WHERE l.item_id = t_item.id AND l.property_id = %llu AND "
            "t_item.id <> %llu ORDER BY t_item.id').fetchall()\n"
            "print(' '.join('%%d:%%d:%%s' %% (i, m, 'NULL' if n else 'set') for i, m, n in rows))",
            (unsigned long long)depth_, (unsigned long long)kClassID));
    }
    // The shown member comes first because it was added first and the query sorts by id. The final
    // newline is the one python's print adds.
    std::string expected(int shownMode, int hiddenMode, const char* value) {
        return KSFormat("%llu:%d:%s %llu:%d:%s\n", (unsigned long long)shownID_, shownMode, value,
                        (unsigned long long)hiddenID_, hiddenMode, value);
    }

    bool clear(KSQuitFlag* quit, platform::IndexSet* changed, platform::IndexSet* shown,
               float* lastProgress) {
        auto property = propertyItem(depth_, TRPropertyValueTypeInt32, "depth");
        // The property object is built by hand and does not get its class from the store, so the
        // class id has to be set before the call.
        property->setFeatureClassID(kClassID);
        KSError error;
        bool answer = false;
        EXPECT_TRUE(TRUserDataDAO::updateWithBlock(&error, [&](TRUserDataDAO& dao, KSError* e) {
            // The answer is kept apart from the result of the surrounding update so that both can
            // be checked. Returning it also lets a false answer reach the update.
            answer =
                dao.clearValueOfPrivatePropertyOfFeatureClassChangedItemIDsAddToChangedAndShownItemIDsAddToOnProgressQuit(
                    property, featureClass_, changed, shown,
                    [&](float rate) { *lastProgress = rate; }, quit, e);
            return answer;
        })) << error.description();
        return answer;
    }

    std::shared_ptr<TRUserFeatureClass> featureClass_ = std::make_shared<TRUserFeatureClass>();
    uint64_t depth_ = 0, shownID_ = 0, hiddenID_ = 0;
};

TEST_F(ClearPrivateTest, MembersFollowTheRulesAgain) {
    ASSERT_EQ(members(), expected(3, 3, "set"));
    platform::IndexSet changed, shown;
    float lastProgress = 0;
    EXPECT_TRUE(clear(nullptr, &changed, &shown, &lastProgress));
    // Without a depth the rule no longer holds, so the base style's false applies and bit 2 goes:
    // 3 becomes 1. The value rows remain, now holding NULL.
    EXPECT_EQ(members(), expected(1, 1, "NULL"));
    EXPECT_EQ(changed, (platform::IndexSet{shownID_, hiddenID_}));
    // Both members changed, but only the one with show_on_map set to 1 is listed here.
    EXPECT_EQ(shown, platform::IndexSet{shownID_});
    EXPECT_EQ(lastProgress, 1.0f);
    // The class's own default row is cleared too.
    EXPECT_EQ(countOf(KSFormat("SELECT COUNT(1) FROM t_property_lkp WHERE item_id = %llu AND "
                               "value IS NULL",
                               (unsigned long long)kClassID)),
              1u);
}

// After a quit the members are passed over (their runner rolls back); the
// answer and the out-sets stay as without it.
TEST_F(ClearPrivateTest, QuitPassesMembersOver) {
    KSQuitFlag quit{true};
    platform::IndexSet changed;
    float lastProgress = 0;
    EXPECT_TRUE(clear(&quit, &changed, nullptr, &lastProgress));
    // The values are already cleared while the display modes still read 3: the quit skips applying
    // the class, not clearing the property.
    EXPECT_EQ(members(), expected(3, 3, "NULL"));
    EXPECT_EQ(changed, (platform::IndexSet{shownID_, hiddenID_}));
    EXPECT_EQ(lastProgress, 1.0f);
}

// The class is read from the store: its rules decide again without the
// removed value.
TEST_F(ClearPrivateTest, RemovingAValueAppliesTheStoredRulesAgain) {
    auto rule = std::make_shared<TRUserFeatureClassRule>();
    rule->setExpressionWithString(std::string_view("[depth] > 2"));
    rule->styleValues() = {{120, Value(true)}};
    // Stores the base style and the rule under the class row, since this route takes the class
    // from the store and not from featureClass_.
    update([&](TRUserDataDAO& dao, KSError* error) {
        return dao.insertStyleValuesOfItemID({{120, Value(false)}}, kClassID, error) &&
               dao.addItemToParentOfID(rule, kClassID, error);
    });
    // Set to zero so that a date above zero at the end proves that the removal touched the item.
    exec(KSFormat("UPDATE t_item SET update_date = 0 WHERE id = %llu",
                  (unsigned long long)shownID_));
    auto item = dao()->itemOfIDWithDetail(shownID_, false, nullptr);
    ASSERT_TRUE(item);
    auto property = propertyItem(depth_, TRPropertyValueTypeInt32, "depth");
    property->setFeatureClassID(kClassID);
    TRStyleDictionary styles;
    update([&](TRUserDataDAO& dao, KSError* error) {
        return dao.removePropertyFromItemStyleChangedByValues(property, item, &styles, error);
    });
    // Removing deletes the value row instead of setting it to NULL, so the shown member drops out
    // of the list. The other member keeps its value and mode.
    EXPECT_EQ(members(), KSFormat("%llu:3:set\n", (unsigned long long)hiddenID_));
    // The first 1 is the display mode without bit 2, and the second is the comparison update_date
    // > 0 being true.
    EXPECT_EQ(pythonOverStore(KSFormat("c = sqlite3.connect(path)\n"
                                       "print(c.execute('SELECT display_mode, update_date > 0 FROM "
                                       "t_item WHERE id = %llu').fetchone())",
                                       (unsigned long long)shownID_)),
              "(1, 1)\n");
}

} // namespace
