/*
 * Checks what ties items to each other and to feature classes: links built from matching field
 * values, items released from or bound to a class, and values listed under conditions. The tests
 * insert rows with fixed IDs, run one operation inside an update or query runner, and compare
 * table contents as text. In that text commas part the columns and blanks the rows, NULL reads
 * "-", and field values appear in hex, so "a" is 61. Whole results are compared, so a surplus row
 * fails a test as surely as a missing one.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "map/tiled/TRMapDownloadTiledMap.h"
#include "store/relationships/RelationsTestSupport.h"
#include "store/traversal/TRUserItemTraversal.h"

using namespace tervio::test;

namespace {

// The link type the builder writes here. Types 1, 2 and 3 appear in the tests as links that a
// build or a clearing of this type must leave alone.
constexpr uint32_t kLogical = 4;

// Class 10001 (members 10002 "a", 10003 "b", 10004 "c") and class 10010
// (members 10011 "a", 10012 "b", 10013 "a") keyed by their "Code" fields.
class LinksTest : public RelationsStoreTest {
protected:
    void SetUp() override {
        RelationsStoreTest::SetUp();
        addItem(10001, kTypeFeatureClass);
        addItem(10010, kTypeFeatureClass);
        // Both classes call their field "Code", but these are two definitions with separate IDs,
        // and each value must be stored under its own class's one.
        uint64_t code = addProperty("Code", TRPropertyValueTypeText, 10001);
        uint64_t targetCode = addProperty("Code", TRPropertyValueTypeText, 10010);
        // "a" matches two targets, "b" one and "c" none, so a full build makes three links: 10002
        // to 10011 and 10013, and 10003 to 10012.
        const char* codes[] = {"a", "b", "c"};
        const char* targetCodes[] = {"a", "b", "a"};
        for (uint64_t i = 0; i < 3; ++i) {
            addItem(10002 + i, kTypePlacemark, 10001);
            setText(10002 + i, code, codes[i]);
            addItem(10011 + i, kTypePlacemark, 10010);
            setText(10011 + i, targetCode, targetCodes[i]);
        }
        // Belongs to neither class, so it can serve as the outside end of a link.
        addItem(10020, kTypePlacemark); // no class
    }

    // Builds links between the two classes by their "Code" fields and returns the runner's answer.
    // linkCount receives the number of links built; with reverse set they run from the target
    // items to the class items.
    bool build(bool clearLinksToTarget, bool reverse, uint64_t* linkCount,
               KSQuitFlag* quit = nullptr) {
        auto featureClass = loadClass(10001);
        auto target = loadClass(10010);
        // Stands in when the test passes no flag of its own, so the runner has a valid flag that
        // is never raised.
        KSQuitFlag noQuit{false};
        KSError error;
        bool answer = TRUserDataDAO::updateWithQuitBlock(
            quit ? quit : &noQuit, &error,
            [&](TRUserDataDAO& dao, KSQuitFlag* runnerQuit, KSError* blockError) {
                return dao
                    .buildLinkRelationshipOfTypeFromFeatureClassToTargetFeatureClassWithPropertyAndTargetPropertyClearLinksToTargetReverseLinkDirectionOnProgressLinkCountQuit(
                        kLogical, featureClass, target, field(*featureClass, "Code"),
                        field(*target, "Code"), clearLinksToTarget, reverse, {}, linkCount,
                        runnerQuit, blockError);
            });
        // A false answer is accepted only from a test that passed its own quit flag; for the
        // others it fails here, with the error text.
        EXPECT_TRUE(answer || quit) << error.description();
        return answer;
    }
    void addLink(uint32_t type, uint64_t from, uint64_t to) {
        update([&](TRUserDataDAO& dao, KSError* error) {
            return dao.addLinkWithTypeFromItemOfIDToItemOfID(type, from, to, error);
        });
    }
    // Sorted by type and both ends, so the text does not depend on the order in which links were
    // written.
    std::string links() {
        return rows("SELECT type, from_item_id, to_item_id FROM t_link ORDER BY type, "
                    "from_item_id, to_item_id");
    }
};

TEST_F(LinksTest, BuildingTwiceLeavesOneLinkPerMatchingPair) {
    uint64_t count = 0;
    ASSERT_TRUE(build(false, false, &count));
    EXPECT_EQ(count, 3u);
    // The second build replaces the links of the first: it again reports 3, not 0 for links
    // already present, and the table does not grow to six rows.
    ASSERT_TRUE(build(false, false, &count));
    EXPECT_EQ(count, 3u);
    EXPECT_EQ(links(), "4,10002,10011 4,10002,10013 4,10003,10012\n");
}

// The builder takes its link ids as one block: the ids, their order and the
// sequence left behind are those of one add per pair, and a block whose last
// id would be the largest row id is refused whole (single adds would have
// failed at that id too), the sequence untouched.
TEST_F(LinksTest, BuiltLinksTakeTheIdsOfOneAddPerPair) {
    // Row 5 of t_sequence holds the next link ID. Starting from 700, three built links take 700 to
    // 702, the single add then gets 703, and 704 is left for the next one.
    exec("REPLACE INTO t_sequence (id, sequence) VALUES (5, 700)");
    uint64_t count = 0;
    ASSERT_TRUE(build(false, false, &count));
    EXPECT_EQ(rows("SELECT id, from_item_id, to_item_id FROM t_link ORDER BY id"),
              "700,10002,10011 701,10002,10013 702,10003,10012\n");
    addLink(1, 10020, 10011);
    EXPECT_EQ(rows("SELECT id FROM t_link WHERE type = 1"), "703\n");
    EXPECT_EQ(rows("SELECT sequence FROM t_sequence WHERE id = 5"), "704\n");

    // Three pairs need three IDs. Starting at ...804 they take ...804 to ...806 and leave ...807,
    // the largest 64-bit signed value, as the next. Starting at ...805 the last would be ...807
    // itself, so nothing is written and the sequence keeps its start.
    const TRUserDataDAO::LinkPairList pairs{{10002, 10011}, {10003, 10012}, {10004, 10013}};
    struct Case {
        const char* start;
        bool written;
    } cases[] = {{"9223372036854775804", true}, {"9223372036854775805", false}};
    for (const Case& c : cases) {
        // Removes the links of the previous case, so that the count below belongs to this one.
        exec("DELETE FROM t_link WHERE type = 2");
        exec(std::string("REPLACE INTO t_sequence (id, sequence) VALUES (5, ") + c.start + ")");
        KSError error;
        EXPECT_EQ(TRUserDataDAO::updateWithBlock(
                      &error,
                      [&](TRUserDataDAO& dao, KSError* e) {
                          return dao.addLinksWithTypeFromItemIDsToItemIDs(2, pairs, e);
                      }),
                  c.written)
            << c.start;
        EXPECT_EQ(rows("SELECT count(*) FROM t_link WHERE type = 2"), c.written ? "3\n" : "0\n");
        EXPECT_EQ(rows("SELECT sequence FROM t_sequence WHERE id = 5"),
                  c.written ? "9223372036854775807\n" : std::string(c.start) + "\n");
        if (!c.written)
            EXPECT_EQ(error.code(), TRUserDataDAOErrorSequenceExhausted);
    }
}

TEST_F(LinksTest, ReverseDirectionRunsFromTheTargetItems) {
    uint64_t count = 0;
    ASSERT_TRUE(build(false, false, &count));
    ASSERT_TRUE(build(false, true, &count));
    // Counts what this build made, not the six links that now lie between the two classes.
    EXPECT_EQ(count, 3u);
    // The forward links stay: only links of the built direction are renewed.
    EXPECT_EQ(links(), "4,10002,10011 4,10002,10013 4,10003,10012 4,10011,10002 "
                       "4,10012,10003 4,10013,10002\n");
}

TEST_F(LinksTest, ClearFlagAlsoDropsOtherLinksEndingAtTheTargetClass) {
    addLink(kLogical, 10020, 10012); // into the target class from elsewhere
    addLink(kLogical, 10012, 10020); // out of it: kept
    addLink(1, 10020, 10011);        // another type: kept
    uint64_t count = 0;
    // The link from 10020 to 10012 goes although 10020 is not in the source class, because it has
    // the built type and ends at a target item. Direction and type both matter, so the other two
    // stay.
    ASSERT_TRUE(build(true, false, &count));
    EXPECT_EQ(links(), "1,10020,10011 4,10002,10011 4,10002,10013 4,10003,10012 "
                       "4,10012,10020\n");
}

TEST_F(LinksTest, QuitFlagSetBeforeBuildingAnswersNoAndChangesNothing) {
    // This link is one the build would renew. Finding it alone afterwards shows both that nothing
    // was cleared and that the two other matching pairs were not added.
    addLink(kLogical, 10002, 10011);
    // The flag is raised before the runner starts, so the build has to notice it without having
    // made any progress.
    KSQuitFlag quit{true};
    uint64_t count = 0;
    EXPECT_FALSE(build(false, false, &count, &quit));
    EXPECT_EQ(links(), "4,10002,10011\n");
}

TEST_F(LinksTest, CountingCountsLinksInsideTheClassTwiceClearingOnce) {
    uint64_t count = 0;
    ASSERT_TRUE(build(false, false, &count));
    addLink(1, 10002, 10003); // inside the class
    addLink(3, 10020, 10004); // from outside
    addLink(2, 10011, 10012); // between other items: stays
    auto featureClass = loadClass(10001);
    std::map<uint32_t, uint64_t> counts;
    TRUserDataDAO::queryWithBlock([&](TRUserDataDAO& dao) {
        counts = dao.linkTypeWithCountInfosOfItemsAssociatedFeatureClass(featureClass);
    });
    // Links are counted per class item they touch. The type 1 link has both ends in the class and
    // counts twice; the type 3 link and the three built ones touch it with one end, giving 1 and
    // 3. The type 2 link touches no member and does not appear.
    EXPECT_EQ(counts, (std::map<uint32_t, uint64_t>{{1, 2}, {3, 1}, {4, 3}}));

    // Starts at 99 so that a count that was never written cannot pass for a real result.
    uint64_t removed = 99;
    update([&](TRUserDataDAO& dao, KSError* error) {
        // Type 0 stands for links of every type. Five rows go, three built ones and one each of
        // types 1 and 3: clearing counts rows, so the inner link counts once here, whereas the
        // counts above add up to six.
        return dao.clearLinkRelationshipsOfTypeFromFeatureClassLinkCountQuit(
            0, featureClass, &removed, nullptr, error);
    });
    EXPECT_EQ(removed, 5u);
    EXPECT_EQ(links(), "2,10011,10012\n");
}

TEST_F(LinksTest, ClearingOneTypeLeavesTheOthers) {
    addLink(kLogical, 10002, 10011);
    // Runs into the class while the link before it runs out of it. Clearing takes both directions,
    // hence two removed, and leaves the type 1 link between the same items as the first.
    addLink(kLogical, 10011, 10003);
    addLink(1, 10002, 10011);
    auto featureClass = loadClass(10001);
    uint64_t removed = 0;
    update([&](TRUserDataDAO& dao, KSError* error) {
        return dao.clearLinkRelationshipsOfTypeFromFeatureClassLinkCountQuit(
            kLogical, featureClass, &removed, nullptr, error);
    });
    EXPECT_EQ(removed, 2u);
    EXPECT_EQ(links(), "1,10002,10011\n");
}

// ---- Releasing items, binding checks, listing values

class ReleaseTest : public RelationsStoreTest {
protected:
    // The classes for downloaded and GIS layer items come from the map code and have to be
    // registered before a test loads a layer through the store.
    void SetUp() override {
        RelationsStoreTest::SetUp();
        TRMapRegisterDownloadAndGISLayerItemClasses();
    }
};

TEST_F(ReleaseTest, ReleasingAGISLayerMakesMembersValuesPublicAndKeepsStylesAndTags) {
    // The members' values meet three fates on release. "a" of 10401 moves to the public "Code";
    // "b" of 10402 gives way to the public value "pub" (707562) that the item already has; and the
    // script value of "Sum" is dropped, as is the value of the layer itself.
    addItem(10001, kTypeFeatureClass);
    TRUserDataDAO::PropertyList publicProperties;
    uint64_t publicCode =
        addProperty("Code", TRPropertyValueTypeText, 0, nullptr, &publicProperties);
    uint64_t code = addProperty("Code", TRPropertyValueTypeText, 10001);
    DTValue script = DTValue::javascriptStringValueOf("1");
    uint64_t sum = addProperty("Sum", TRPropertyValueTypeScript, 10001, &script);
    addItem(10400, kTypeGISLayer, 10001);
    addItem(10401, kTypePlacemark, 10001, 10400);
    addItem(10402, kTypePlacemark, 10001, 10400);
    setText(10400, code, "layer"); // a stray value of the layer itself
    setText(10401, code, "a");
    setValue(10401, sum, script);
    setText(10402, code, "b");
    setText(10402, publicCode, "pub");
    // Tag and style rows hang on the item and not on its class, so the release must not touch
    // them.
    exec("INSERT INTO t_tag (id, tag, order_idx) VALUES (1, 'field', 1)");
    exec("INSERT INTO t_tag_lkp (item_id, tag_id, order_idx) VALUES (10401, 1, 1)");
    exec("INSERT INTO t_feature_style_lkp (item_id, style, value) VALUES (10401, 110, '1')");

    auto layer = dao()->itemOfIDWithDetail(10400, false, nullptr);
    ASSERT_TRUE(layer);
    update([&](TRUserDataDAO& dao, KSError* error) {
        return dao.removeFeatureClassOfItem(layer, error);
    });

    // The class is cleared on the layer and on both members, although only the layer was passed
    // in.
    EXPECT_EQ(rows("SELECT id, feature_class_id FROM t_item WHERE id >= 10400 ORDER BY id"),
              "10400,- 10401,- 10402,-\n");
    EXPECT_EQ(rows("SELECT l.item_id, p.name, p.feature_class_id, l.value FROM t_property_lkp l "
                   "JOIN t_property p ON p.id = l.property_id WHERE l.item_id >= 10400 ORDER BY "
                   "l.item_id, p.id"),
              "10401,Code,-,61 10402,Code,-,707562\n");
    EXPECT_EQ(rows("SELECT item_id, tag_id FROM t_tag_lkp"), "10401,1\n");
    EXPECT_EQ(rows("SELECT item_id, style, value FROM t_feature_style_lkp WHERE item_id = 10401"),
              "10401,110,1\n");
    // The class keeps its fields and defaults.
    EXPECT_EQ(countOf("SELECT COUNT(*) FROM t_property_lkp WHERE item_id = 10001"), 2u);
}

// With categories as the only containers a selected layer is a leaf: its
// own class counts, its members are not visited.
TEST_F(ReleaseTest, UsedClassesOfASelectedLayerAreTheLayersOwn) {
    addItem(10001, kTypeFeatureClass);
    addItem(10002, kTypeFeatureClass);
    addItem(10400, kTypeGISLayer, 10001);
    // Bound to a different class than its layer on purpose: if the traversal went into the layer,
    // 10002 would turn up in the result.
    addItem(10401, kTypePlacemark, 10002, 10400);
    std::vector<uint64_t> found;
    TRUserDataDAO::queryWithBlock([&](TRUserDataDAO& dao) {
        for (const auto& featureClass : dao.relatedFeatureClassesWithTraversal(
                 TRUserItemTraversal::traversalWithSubItemIDsInUserDataDAO({10400},
                                                                           dao.shared_from_this())))
            found.push_back(featureClass->itemID());
    });
    EXPECT_EQ(found, (std::vector<uint64_t>{10001}));
}

// No public "Code" exists beforehand, so releasing 10002 has to create one for its value "a". The
// definition of the class stays for 10003, whose value "b" (62) still belongs to it.
TEST_F(ReleaseTest, ReleasingOneItemLeavesTheOtherMembers) {
    addItem(10001, kTypeFeatureClass);
    uint64_t code = addProperty("Code", TRPropertyValueTypeText, 10001);
    addItem(10002, kTypePlacemark, 10001);
    addItem(10003, kTypePlacemark, 10001);
    setText(10002, code, "a");
    setText(10003, code, "b");
    auto item = dao()->itemOfIDWithDetail(10002, false, nullptr);
    ASSERT_TRUE(item);
    update([&](TRUserDataDAO& dao, KSError* error) {
        return dao.removeFeatureClassOfItem(item, error);
    });
    EXPECT_EQ(rows("SELECT id, feature_class_id FROM t_item WHERE id IN (10002, 10003) ORDER "
                   "BY id"),
              "10002,- 10003,10001\n");
    EXPECT_EQ(rows("SELECT l.item_id, p.feature_class_id, l.value FROM t_property_lkp l JOIN "
                   "t_property p ON p.id = l.property_id WHERE l.item_id IN (10002, 10003) "
                   "ORDER BY l.item_id"),
              "10002,-,61 10003,10001,62\n");
}

TEST_F(ReleaseTest, BindingAnItemThatCannotTakeClassesAnswersNoWithoutError) {
    addItem(10001, kTypeFeatureClass);
    // Type 1 is a category, which cannot be bound to a class.
    addItem(10100, 1);
    auto featureClass = loadClass(10001);
    auto category = dao()->itemOfIDWithDetail(10100, false, nullptr);
    ASSERT_TRUE(featureClass && category);
    KSError error;
    // Starts as true so that the false checked below must come from the call. The block itself
    // returns true, so the runner's own result is kept apart from the refusal, and the empty error
    // shows that a refusal is an answer and not a failure.
    bool answer = true;
    TRUserDataDAO::updateWithBlock(&error, [&](TRUserDataDAO& dao, KSError* blockError) {
        answer = dao.associateItemWithFeatureClassStyleChangedByValues(category, featureClass,
                                                                       nullptr, blockError);
        return true;
    });
    EXPECT_FALSE(answer);
    EXPECT_FALSE(error);
}

// Binding a layer walks its members in id order. The first member holds no
// value of another class; the second's values move to the stored public
// "Tag" and to a new public "Note", and the third's "Note" value joins that
// same new definition instead of a second one.
TEST_F(ReleaseTest, BindingALayerMovesOtherClassValuesToOnePublicPropertyEach) {
    addItem(10001, kTypeFeatureClass);
    addItem(10002, kTypeFeatureClass);
    uint64_t publicTag = addProperty("Tag", TRPropertyValueTypeText);
    // The default of the class's "Code" field. No member has a value for that field, so after
    // binding each of the three holds "none", 6e6f6e65 in hex.
    DTValue none = DTValue::stringValueOf("none");
    addProperty("Code", TRPropertyValueTypeText, 10001, &none);
    uint64_t otherTag = addProperty("Tag", TRPropertyValueTypeText, 10002);
    uint64_t otherNote = addProperty("Note", TRPropertyValueTypeText, 10002);
    addItem(10400, kTypeGISLayer);
    addItem(10401, kTypePlacemark, 0, 10400);
    addItem(10402, kTypePlacemark, 10002, 10400);
    addItem(10403, kTypePlacemark, 10002, 10400);
    setText(10402, otherTag, "t");
    setText(10402, otherNote, "n");
    setText(10403, otherNote, "m");
    // A point class and a layer of points: only a layer of the class's
    // geometry takes it.
    exec("UPDATE t_item SET subtype = 1 WHERE id IN (10001, 10400)");
    // Class and layer are loaded after the UPDATE, because objects loaded before it would still
    // carry the old subtype and could fail the geometry check.
    auto featureClass = loadClass(10001);
    auto layer = dao()->itemOfIDWithDetail(10400, false, nullptr);
    ASSERT_TRUE(featureClass && layer);

    update([&](TRUserDataDAO& dao, KSError* error) {
        return dao.associateItemWithFeatureClassStyleChangedByValues(layer, featureClass, nullptr,
                                                                     error);
    });

    EXPECT_EQ(rows("SELECT id, feature_class_id FROM t_item WHERE id >= 10400 ORDER BY id"),
              "10400,10001 10401,10001 10402,10001 10403,10001\n");
    // Exactly one public "Note" may exist: the one made for 10402 has to be found again when 10403
    // is handled in the same run.
    EXPECT_EQ(rows("SELECT COUNT(*) FROM t_property WHERE name = 'Note' AND feature_class_id IS "
                   "NULL"),
              "1\n");
    // The third column is 0 for a public property, and the fourth is 1 only for the "Tag"
    // definition made at the start. So "10402,Tag,0,1,74" says that the value "t" went to the
    // existing definition, while "Note" shows 0 there because its definition is new. The layer's
    // own row is left out by the bound on item_id.
    EXPECT_EQ(rows("SELECT l.item_id, p.name, ifnull(p.feature_class_id, 0), p.id = " +
                   std::to_string(publicTag) +
                   ", l.value FROM t_property_lkp l JOIN t_property p ON p.id = "
                   "l.property_id WHERE l.item_id > 10400 ORDER BY l.item_id, p.name"),
              "10401,Code,10001,0,6e6f6e65 10402,Code,10001,0,6e6f6e65 10402,Note,0,0,6e "
              "10402,Tag,0,1,74 10403,Code,10001,0,6e6f6e65 10403,Note,0,0,6d\n");
}

TEST_F(ReleaseTest, BindingAPointTakesThePublicValueIntoTheClassAndGivesDefaults) {
    addItem(10001, kTypeFeatureClass);
    uint64_t publicDepth = addProperty("Depth", TRPropertyValueTypeInt32);
    DTValue seven = DTValue::int32ValueOf(7);
    DTValue pole = DTValue::stringValueOf("pole");
    addProperty("Depth", TRPropertyValueTypeInt32, 10001, &seven);
    addProperty("Kind", TRPropertyValueTypeText, 10001, &pole);
    addItem(10002, kTypePlacemark);
    // The public value 4 must win over the class default 7. It ends up under the class's "Depth"
    // as 04000000, the little-endian bytes of a 32-bit 4, and no public row remains. "Kind" has no
    // earlier value and takes its default "pole".
    setValue(10002, publicDepth, DTValue::int32ValueOf(4));
    auto featureClass = loadClass(10001);
    auto placemark = dao()->itemOfIDWithDetail(10002, false, nullptr);
    ASSERT_TRUE(featureClass && placemark);

    // A line class refuses a point.
    featureClass->setPreferType(TRFeatureClassPreferTypeLine);
    KSError error;
    bool answer = true;
    TRUserDataDAO::updateWithBlock(&error, [&](TRUserDataDAO& dao, KSError* blockError) {
        answer = dao.associateItemWithFeatureClassStyleChangedByValues(placemark, featureClass,
                                                                       nullptr, blockError);
        return true;
    });
    EXPECT_FALSE(answer);
    EXPECT_FALSE(error);
    // The refused attempt must leave no trace, since the same loaded placemark is used again
    // below.
    EXPECT_EQ(rows("SELECT feature_class_id FROM t_item WHERE id = 10002"), "-\n");

    // The type changes on the loaded object only and is not saved, so the geometry check goes by
    // the object passed in and not by the stored class row.
    featureClass->setPreferType(TRFeatureClassPreferTypePoint);
    update([&](TRUserDataDAO& dao, KSError* blockError) {
        return dao.associateItemWithFeatureClassStyleChangedByValues(placemark, featureClass,
                                                                     nullptr, blockError);
    });
    EXPECT_EQ(rows("SELECT feature_class_id FROM t_item WHERE id = 10002"), "10001\n");
    EXPECT_EQ(rows("SELECT p.name, p.feature_class_id, l.value FROM t_property_lkp l JOIN "
                   "t_property p ON p.id = l.property_id WHERE l.item_id = 10002 ORDER BY p.id"),
              "Depth,10001,04000000 Kind,10001,706f6c65\n");
}

TEST_F(ReleaseTest, ListingValuesFiltersByDisplayTextsAndVisibility) {
    addItem(10001, kTypeFeatureClass);
    uint64_t kind = addProperty("Kind", TRPropertyValueTypeText, 10001);
    uint64_t size = addProperty("Size", TRPropertyValueTypeInt32, 10001);
    addItem(10400, kTypeGISLayer, 10001);
    addItem(10002, kTypePlacemark, 10001);        // shown pole
    addItem(10003, kTypePlacemark, 10001);        // hidden tower
    addItem(10004, kTypePlacemark, 10001);        // shown, no kind
    addItem(10005, kTypePlacemark, 10001, 10400); // hidden itself, in a shown layer
    // Hides all items first and then shows three, so the order of these steps matters. 10005 stays
    // hidden itself but lies in the shown layer 10400.
    hideItems();
    for (uint64_t item : {10400, 10002, 10004})
        setShown(item);
    setText(10002, kind, "pole");
    setText(10003, kind, "tower");
    // A null value matches neither "pole" nor "tower", so 10004 is missing from both results even
    // though it is shown.
    setValue(10004, kind, DTValue());
    setText(10005, kind, "tower");
    setValue(10002, size, DTValue::int32ValueOf(3));
    setValue(10003, size, DTValue::int32ValueOf(4));
    auto featureClass = loadClass(10001);
    // An item passes when the display text of its "Kind" is one of the listed texts.
    std::map<std::string, std::set<std::string>> conditions{{"Kind", {"pole", "tower"}}};

    struct Case {
        bool mustBeVisible;
        std::vector<uint64_t> itemIDs;
    };
    // Without the visibility rule the three items with a matching kind are listed. With it 10003
    // drops out, being hidden and in no layer, whereas 10005 stays because its layer is shown.
    for (const Case& c : {Case{false, {10002, 10003, 10005}}, Case{true, {10002, 10005}}}) {
        std::optional<std::map<uint64_t, std::vector<DTValue>>> result;
        TRUserDataDAO::queryWithBlock([&](TRUserDataDAO& dao) {
            result =
                dao.itemIDAndValuesOfCustomPropertyNamesAssociatedFeatureClassAndCustomPropertyConditionsMustBeVisibleOnProgressQuit(
                    {"Size", "Missing"}, featureClass, conditions, c.mustBeVisible, {}, nullptr);
        });
        ASSERT_TRUE(result);
        std::vector<uint64_t> ids;
        // The map is ordered by item ID, so the IDs can be compared with a list in rising order.
        for (const auto& entry : *result)
            ids.push_back(entry.first);
        EXPECT_EQ(ids, c.itemIDs) << c.mustBeVisible;
        // Values come in the order of the requested names, and an unknown name keeps its place
        // with a null: 3 for "Size", then null for "Missing".
        ASSERT_EQ(result->at(10002).size(), 2u);
        EXPECT_EQ(result->at(10002)[0], DTValue::int32ValueOf(3));
        EXPECT_TRUE(result->at(10002)[1].isNull());
    }
    // Without a feature class the answer is no map at all, which callers can tell from an empty
    // map, where nothing matched.
    std::optional<std::map<uint64_t, std::vector<DTValue>>> none;
    TRUserDataDAO::queryWithBlock([&](TRUserDataDAO& dao) {
        none =
            dao.itemIDAndValuesOfCustomPropertyNamesAssociatedFeatureClassAndCustomPropertyConditionsMustBeVisibleOnProgressQuit(
                {"Size"}, nullptr, conditions, false, {}, nullptr);
    });
    EXPECT_FALSE(none);
}

} // namespace
