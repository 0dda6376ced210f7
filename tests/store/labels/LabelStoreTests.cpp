// On-map labels of items in a real store: the texts of expressions over
// stored items, and labels asked from many threads while runners write.
#include <atomic>
#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "geometry/coordlist/TRCoordinateList.h"
#include "model/item/TRUserCategory.h"
#include "model/item/TRUserPlacemark.h"
#include "model/item/TRUserTextOverlay.h"
#include "model/label/TRTextLabelExpressionManager.h"
#include "model/shape/TRUserShapes.h"
#include "model/store/TRDataChangeNotifications.h"
#include "platform/Format.h"
#include "platform/NotificationCenter.h"
#include "store/dao/PropsTestSupport.h"
#include "store/format/TRMeasurementFormatter.h"
#include "store/settings/TRSettingsDAO.h"

using namespace tervio::test;

namespace {

// Checks the label texts the shared expression manager builds for items held in a real store. Each
// test adds items first, then asks for labels by item ID or by item object, mostly both with and
// without the cache, and compares the texts. The tests also pin down when a cached label may go
// stale: it stays until an edit notice names its item. The last test runs the same calls from many
// threads against two writers. The manager is shared between tests, so the fixture empties its
// caches around each one.
std::shared_ptr<TRCoordinateList> lineThrough(const std::vector<TRLocationCoordinate>& points) {
    return TRCoordinateList::init2DListWithCoordinatesCoordinateTypeGeometryTypeCount(
        points.data(), TRCoordinateTypeReal, TRCoordinateListGeometryLine, uint32_t(points.size()));
}

class LabelStoreTest : public PropsStoreTest {
protected:
    void SetUp() override {
        PropsStoreTest::SetUp();
        // A label cached by an earlier test could otherwise answer for an item of this store that
        // happens to have the same ID.
        manager_->clearAllCaches();
    }
    void TearDown() override {
        manager_->clearAllCaches();
        // The formatter is static state of the manager class, so one installed by a test would
        // stay in force for the tests after it.
        TRTextLabelExpressionManager::setCoordinateFormatter(nullptr);
        PropsStoreTest::TearDown();
    }

    // Puts the item directly under the user root. The tests read itemID() only after this call,
    // since the SQL, links and label requests need the ID of a stored item.
    void add(const std::shared_ptr<TRItem>& item) {
        update([&](TRUserDataDAO& dao, KSError* error) {
            return dao.addItemToParentOfID(item, TRUserCategoryIDUserRoot, error);
        });
    }
    // Without an altitude argument the placemark gets the "none" value, which the label tests
    // expect to join as empty text rather than as a number.
    std::shared_ptr<TRUserPlacemark> addPlacemark(const std::string& title, double latitude,
                                                  double longitude,
                                                  float altitude = TRCoordinateAltitudeNone) {
        auto place = std::make_shared<TRUserPlacemark>(TRLocationCoordinate{latitude, longitude},
                                                       TRCoordinateTypeReal, 30);
        place->setTitle(title);
        place->setRecordAltitude(altitude);
        add(place);
        return place;
    }
    std::shared_ptr<TRUserPolyline> addLine(const std::string& title,
                                            const std::vector<TRLocationCoordinate>& points) {
        auto line = std::make_shared<TRUserPolyline>(lineThrough(points));
        line->setTitle(title);
        add(line);
        return line;
    }
    // An empty optional means no label could be made, which differs from a label that is an empty
    // string. Passing false for useCache reads past a cached text.
    std::optional<std::string> label(uint64_t itemID, const std::string& expression,
                                     bool useCache = true) {
        return manager_->onMapLabelForItemIDFeatureClassIDExpressionUseCache(itemID, 0, expression,
                                                                             useCache);
    }

    std::shared_ptr<TRTextLabelExpressionManager> manager_ =
        TRTextLabelExpressionManager::sharedManager();
};

TEST_F(LabelStoreTest, TextsOfExpressionsOverStoredItems) {
    auto gate = addPlacemark("Gate", 10, 20);
    auto peak = addPlacemark("Peak", 45.5, 7.25, 1200.5f);
    auto fence = addLine("Fence", {{0, 0}, {0, 1}});
    // Written by SQL and not through the gate object, so the expected texts can only come from the
    // stored row.
    exec(KSFormat("UPDATE t_item SET description = 'west side', guid = 'G-1' WHERE id = %llu",
                  (unsigned long long)gate->itemID()));
    uint64_t depth = addProperty("Depth", TRPropertyValueTypeInt32);
    setValue(gate->itemID(), depth, DTValue::int32ValueOf(9));
    // Two degrees along the equator, twice the stored fence, and not added to the store. About
    // 222.64 km rounds to 223, so the result tells which of the two lines was measured.
    auto drawn = lineThrough({{0, 0}, {0, 2}});
    TRSettingsDAO::sharedDAO().setLatlngFormat(3);
    // The callback serves both axes, with the flag choosing latitude or longitude. It reads the
    // format setting at each call, so it follows the value set just above.
    TRTextLabelExpressionManager::setCoordinateFormatter(
        [](TRLocationCoordinate coordinate, bool latitude) {
            int8_t format = TRSettingsDAO::sharedDAO().latlngFormat();
            return latitude
                       ? TRMeasurementFormatter::stringOfLatitudeFromCoordinateWithFormatDirection(
                             coordinate, format, true)
                       : TRMeasurementFormatter::stringOfLongitudeFromCoordinateWithFormatDirection(
                             coordinate, format, true);
        });
    // The expected text comes from the same formatter with the same format and point, so the case
    // checks the route through the callback and not the formatter's spelling.
    std::string gateLatitude =
        *TRMeasurementFormatter::stringOfLatitudeFromCoordinateWithFormatDirection({10, 20}, 3,
                                                                                   true);
    struct Case {
        const char* what;
        uint64_t itemID;
        const char* expression;
        std::shared_ptr<TRCoordinateList> list;
        std::optional<std::string> text;
    };
    // Fence is asked for the same expression first without a list and then with one. In the cached
    // pass the 111 stored for the first must not be handed out for the second, which expects 223.
    const Case cases[] = {
        {"no altitude joins as nothing", gate->itemID(), "[:name] + [:altitude]", nullptr, "Gate"},
        {"an altitude", peak->itemID(), "[:name] + ' ' + [:altitude]", nullptr, "Peak 1200.5"},
        {"point coordinates", gate->itemID(), "[:lat] + ',' + [:lon]", nullptr, "10,20"},
        {"formatted latitude", gate->itemID(), "[:flat]", nullptr, gateLatitude},
        {"description", gate->itemID(), "[:description]", nullptr, "west side"},
        {"GUID", gate->itemID(), "[:guid] + '.'", nullptr, "G-1."},
        {"custom property", gate->itemID(), "[Depth] * 2", nullptr, "18"},
        // Undefined: the grammar's empty default, not a length of 0.
        {"a point has no length", gate->itemID(), "[:meters]", nullptr, ""},
        // A degree of the equator is 111.32 km on the ellipsoid.
        {"a line's length", fence->itemID(), "round([:meters] / 1000)", nullptr, "111"},
        {"the bare name too", fence->itemID(), "round([meters] / 1000)", nullptr, "111"},
        {"the list's length", fence->itemID(), "round([:meters] / 1000)", drawn, "223"},
        {"uncompilable, by id", gate->itemID(), "[:name", nullptr, std::nullopt},
        {"no variables", gate->itemID(), "'x' + 1", nullptr, "x1"},
    };
    for (const Case& c : cases) {
        // The cached request goes first and the uncached one second; both must give the same text.
        for (bool useCache : {true, false}) {
            auto text =
                manager_->onMapLabelForPolyShapeIDFeatureClassIDExpressionCoordinateListUseCache(
                    c.itemID, 0, c.expression, c.list, useCache);
            EXPECT_EQ(text, c.text) << c.what << (useCache ? " (cached)" : "");
        }
    }
}

TEST_F(LabelStoreTest, AnItemsOwnLabelTextAndLinkedOverlays) {
    auto gate = addPlacemark("Gate", 10, 20);
    auto marked = addPlacemark("Marked", 11, 21);
    // Doubled quotes inside an SQL literal stand for one, so the stored text is [:name] + '*' and
    // the label becomes "Marked*".
    exec(KSFormat("UPDATE t_item SET short_name = '[:name] + ''*''' WHERE id = %llu",
                  (unsigned long long)marked->itemID()));
    auto broken = addPlacemark("Broken", 12, 22);
    // The closing bracket is left out on purpose. Asked by item, such text is shown raw, whereas
    // the same expression passed in with an ID gives no label at all.
    exec(KSFormat("UPDATE t_item SET short_name = '[:name' WHERE id = %llu",
                  (unsigned long long)broken->itemID()));
    auto empty = std::make_shared<TRUserTextOverlay>();
    empty->setText(std::string(""));
    // The title differs from the linked item's, so the result shows which one was taken: "Gate"
    // with a link, the overlay's own title without.
    empty->setTitle(std::string("Overlay"));
    add(empty);
    auto named = std::make_shared<TRUserTextOverlay>();
    named->setText(std::string("[:name] + '!'"));
    add(named);
    auto unlinked = std::make_shared<TRUserTextOverlay>();
    unlinked->setText(std::string(""));
    unlinked->setTitle(std::string("Alone"));
    add(unlinked);
    // The overlay comes first and the item it refers to second. All three items are already added,
    // so their IDs exist, and a failure of the first link skips the second.
    update([&](TRUserDataDAO& dao, KSError* error) {
        return dao.addReferenceLinkForItemOfIDReferItemOfID(empty->itemID(), gate->itemID(),
                                                            error) &&
               dao.addReferenceLinkForItemOfIDReferItemOfID(named->itemID(), gate->itemID(), error);
    });
    struct Case {
        const char* what;
        std::shared_ptr<TRItem> item;
        std::optional<std::string> text;
    };
    const Case cases[] = {
        {"no label text", gate, "Gate"},
        {"a stored label expression", marked, "Marked*"},
        {"an uncompilable label text shows as it stands", broken, "[:name"},
        {"an empty overlay takes its linked item's title", empty, "Gate"},
        {"an overlay's expression runs over its linked item", named, "Gate!"},
        {"an empty overlay without a link keeps its title", unlinked, "Alone"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(manager_->onMapLabelForItemUseCache(*c.item, true), c.text) << c.what;
        EXPECT_EQ(manager_->onMapLabelForItemUseCache(*c.item, false), c.text) << c.what;
    }
}

TEST_F(LabelStoreTest, AnEditNoticeBringsTheNewName) {
    auto gate = addPlacemark("Gate", 10, 20);
    // Fills the cache with the old name, which the steps below depend on.
    EXPECT_EQ(label(gate->itemID(), "[:name]"), "Gate");
    update([&](TRUserDataDAO& dao, KSError*) {
        return dao.updateItemOfIDName(gate->itemID(), std::string("Door"));
    });
    EXPECT_EQ(label(gate->itemID(), "[:name]"), "Gate"); // kept until told
    EXPECT_EQ(label(gate->itemID(), "[:name]", false), "Door");
    // The notice lists the IDs whose labels are out of date. The cached read follows at once, so
    // the old text must be gone by the time post returns.
    platform::NotificationCenter::defaultCenter().post(
        TRItemEditNotification, nullptr,
        {{TRNotificationKeyItemIDs, platform::IndexSet{gate->itemID()}}});
    EXPECT_EQ(label(gate->itemID(), "[:name]"), "Door");
}

// Readers on eight threads while two runners rename items and post the
// edit notices, as the detail screen does. Each runner also asks labels
// inside its transaction, holding the store's lock, while the readers hold
// the cache's: no thread may wait for one while holding the other. At the
// end every cached label is the last name written.
TEST_F(LabelStoreTest, LabelsAskedOnEightThreadsWhileRunnersWrite) {
    constexpr int kItems = 12;
    constexpr int kRounds = 20;
    uint64_t depth = addProperty("Depth", TRPropertyValueTypeInt32);
    std::vector<uint64_t> ids;
    // Round 0 names have the same shape as the later ones, "P3-0" then "P3-1", so a reader can
    // expect a leading P at any moment.
    for (int i = 0; i < kItems; ++i) {
        auto place = addPlacemark(KSFormat("P%d-0", i), i, i);
        setValue(place->itemID(), depth, DTValue::int32ValueOf(0));
        ids.push_back(place->itemID());
    }
    const std::vector<std::string> expressions = {"[:name]", "[:name] + [:altitude]",
                                                  "[:name] + '/' + [Depth]"};
    std::atomic<bool> writing{true};
    std::atomic<int> bad{0};
    std::atomic<uint64_t> asked{0};

    // The seed staggers the readers over the items. Every fifth request skips the cache, so cached
    // and direct reads mix. The body runs before the flag is tested, so each reader asks at least
    // 50 labels.
    auto reader = [&](int seed) {
        uint64_t n = uint64_t(seed);
        do {
            for (int k = 0; k < 50; ++k, ++n) {
                uint64_t itemID = ids[n % ids.size()];
                auto text = label(itemID, expressions[n % expressions.size()], n % 5 != 0);
                // A rename may land at any time, so only the unchanging first letter is checked.
                // Threads just count failures, and the test asserts on the total after joining
                // them.
                if (!text || text->empty() || (*text)[0] != 'P')
                    ++bad;
                ++asked;
            }
        } while (writing.load());
    };
    // Starting at 0 or 1 and stepping by 2 gives one runner the even items and the other the odd
    // ones. No item has two writers, so its last name is known to be that of the final round.
    auto writer = [&](int first) {
        for (int round = 1; round <= kRounds; ++round) {
            for (int i = first; i < kItems; i += 2) {
                uint64_t itemID = ids[size_t(i)];
                std::string name = KSFormat("P%d-%d", i, round);
                DTValue value = DTValue::int32ValueOf(round);
                // The neighbour asked for at the end belongs to the other runner: item 11 wraps to
                // item 0. Its name may be changing, so only the presence of a label is checked.
                // That request goes through the cache while this transaction is open.
                bool ok = TRUserDataDAO::updateWithBlock(nullptr, [&](TRUserDataDAO& dao,
                                                                      KSError* error) {
                    if (!dao.updateItemOfIDName(itemID, name) ||
                        !dao.updatePropertyOfIDWithValueForItemOfID(depth, &value, itemID, error))
                        return false;
                    // Inside the transaction the new name is what is read.
                    return label(itemID, "[:name]", false) == name &&
                           label(ids[size_t((i + 1) % kItems)], "[:name]").has_value();
                });
                if (!ok)
                    ++bad;
                // Posted after the update has returned. A notice sent from inside the block could
                // let a reader cache the old name again before the new one is visible, and after
                // the final round nothing would replace it.
                platform::NotificationCenter::defaultCenter().post(
                    TRItemEditNotification, nullptr,
                    {{TRNotificationKeyItemIDs, platform::IndexSet{itemID}}});
            }
        }
    };
    std::vector<std::thread> threads;
    for (int r = 0; r < 8; ++r)
        threads.emplace_back(reader, r * 7);
    std::thread w0(writer, 0), w1(writer, 1);
    // The writers are joined before the flag is cleared, so the readers keep asking during all the
    // writing. The flag must be cleared before the readers are joined, or their loops would not
    // end.
    w0.join();
    w1.join();
    writing = false;
    for (auto& t : threads)
        t.join();

    EXPECT_EQ(bad.load(), 0);
    // Eight first batches already make 400, so the strict comparison also needs at least one
    // reader to have gone round again.
    EXPECT_GT(asked.load(), 8u * 50u);
    // These reads use the cache, so they fail if a stale label survived the last notice. Item 3
    // must read "P3-20" and, with its property, "P3-20/20": one notice has to refresh both
    // expressions.
    for (int i = 0; i < kItems; ++i) {
        std::string name = KSFormat("P%d-%d", i, kRounds);
        EXPECT_EQ(label(ids[size_t(i)], "[:name]"), name);
        EXPECT_EQ(label(ids[size_t(i)], "[:name] + '/' + [Depth]"),
                  KSFormat("%@/%d", name, kRounds));
    }
}

} // namespace
