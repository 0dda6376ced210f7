/*
 * Drives the detail screen against a real store and checks the results from outside: in the stored
 * values, the table's update log, the import folder, the posted edits and the alerts. The fixture
 * builds items, shows a screen for one of them and shares it with the tests through a single
 * member. File and photo writes finish later, so a test starts one, waits for its completion and
 * then compares the row with the store. Logs and observers that count changes are cleared or
 * created just before the step they measure, or earlier changes would be counted too. Tests on
 * lifetime drop every holder they know of and watch the screen through a weak pointer.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "detail/info/TRDetailValueFormatter.h"
#include "detail/properties/PropertyScreensSupport.h"
#include "detail/properties/TRPropertyValueActions.h"
#include "detail/screen/DetailStoreSupport.h"
#include "detail/screen/TRDetailInfoViewController.h"
#include "detail/screen/TRDetailScreenSeams.h"
#include "foundation/image/KSImage.h"
#include "foundation/image/KSImageCodec.h"
#include "foundation/log/KSFileLog.h"
#include "foundation/media/KSMediaItem.h"
#include "foundation/text/KSURLExtension.h"
#include "map/gis/TRMapGISLayer.h"
#include "map/tiled/TRMapDownloadTiledMap.h"
#include "map/tiled/TRMapOnlineTiledMap.h"
#include "map/tiles/TRTiledMapCache.h"
#include "model/document/TRDocumentItem.h"
#include "model/feature/TRUserFeatureClass.h"
#include "model/feature/TRUserFeatureClassManager.h"
#include "model/feature/TRUserFeatureClassRule.h"
#include "model/item/TRUserCategory.h"
#include "model/item/TRUserPlacemark.h"
#include "model/property/TRPropertyRelationItem.h"
#include "model/store/TRDataChangeNotifications.h"
#include "model/style/TRFeatureStyle.h"
#include "platform/NotificationCenter.h"
#include "platform/Paths.h"
#include "support/HeldSharedStore.h"
#include "support/ScopedTimeZone.h"
#include "ui/TableView.h"

namespace {

using property_screens_test::localized;
using property_screens_test::PropertyScreenTest;

// A 4 x 4 orange PNG.
const char* const kPNGHex = "89504e470d0a1a0a0000000d4948445200000004000000040802000000269309290000"
                            "001049444154789c63f8dfc000470cc471007ea217f15da160050000000049454e44"
                            "ae426082";

// The item-edit posts' on-map operations, in order.
class EditOperations {
public:
    EditOperations() {
        // The lambda is registered under this object's address as owner, the key by which the
        // destructor finds it again. A post without a map operation is recorded as -1, so it still
        // counts in the size checks and shows up as a mismatch in the value checks.
        platform::NotificationCenter::defaultCenter().addObserver(
            TRItemEditNotification, nullptr,
            [this](const platform::Notification& n) {
                auto entry = n.userInfo.find(TRNotificationKeyMapOperation);
                ops.push_back(entry == n.userInfo.end() ? -1 : entry->second.int64Value());
            },
            this);
    }
    // The observer writes to ops through a raw this, so it has to be gone before the vector is.
    ~EditOperations() {
        platform::NotificationCenter::defaultCenter().removeObserversOfOwner(this);
    }
    // The notification center knows the address of the original. A copy would carry the old ops
    // but never receive a post.
    EditOperations(const EditOperations&) = delete;
    EditOperations& operator=(const EditOperations&) = delete;
    std::vector<int64_t> ops;
};

using platform::TableViewUpdate;

// What a completion reported. The called flag tells "not answered yet" from "answered with
// everything false", which is exactly how a rejected request looks. The tests fill it by position,
// as {called, succeeded, cancelled, failed}, so the order of the members matters.
struct Answer {
    bool called = false;
    bool succeeded = false;
    bool cancelled = false;
    bool failed = false;
};

// The detail screen over a real store with classes, items, photos and
// files; faults come in as SQLite triggers.
class DetailPropertyValuesTest : public PropertyScreenTest, protected DetailStoreBuilders {
protected:
    void SetUp() override {
        PropertyScreenTest::SetUp();
        TRMapRegisterTiledMapItemClasses();
        TRMapRegisterDownloadAndGISLayerItemClasses();
    }
    void TearDown() override {
        // The screen is released while the base fixture is still up. The feature class manager is
        // shared by the whole process, so its classes are emptied here, or the next test would
        // start with the classes of this one.
        detail.reset();
        TRUserFeatureClassManager::sharedManager().setFeatureClasses({});
        PropertyScreenTest::TearDown();
    }

    // Returned by value, so in a call such as dao()->mediaIDOfItemID(...) the holder is a
    // temporary that ends with the statement.
    static tervio::test::HeldSharedStore dao() { return {}; }
    static uint64_t storedImageID(uint64_t itemID, uint64_t propertyID) {
        // Asks the store directly and not the screen's row, so a test can tell a row that was
        // merely changed in memory from a value that was written. The tests take 0 to mean that no
        // image is stored.
        DTValue value = dao()->customPropertyValueForItemOfIDPropertyID(itemID, propertyID);
        return TRPropertyRelationItem::imageIDFromValue(&value);
    }
    static std::string writeFile(const std::string& name, const std::string& bytes) {
        // Sources live under the home folder, apart from the import folder, so a listing of the
        // import folder shows copies and not the originals.
        std::string folder = platform::paths::home() + "/sources";
        std::filesystem::create_directories(folder);
        std::string path = folder + "/" + name;
        // The stream is a temporary: it is flushed and closed at the end of this statement, so the
        // file is complete before its path is handed out. An existing file of the same name is
        // overwritten.
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }
    static std::string png(const std::string& name) {
        std::string hex = kPNGHex;
        std::string bytes;
        // Two hex digits make one byte, so "ff" would become 255. The i + 1 bound keeps substr on
        // full pairs.
        for (size_t i = 0; i + 1 < hex.size(); i += 2)
            bytes.push_back(char(std::stoi(hex.substr(i, 2), nullptr, 16)));
        return writeFile(name, bytes);
    }
    // A 64 x 48 picture of one colour.
    static std::string solidPNG(const std::string& name, uint8_t r, uint8_t g, uint8_t b) {
        // Four bytes a pixel, fully opaque: 64 * 48 = 3072 pixels make 12288 bytes.
        std::vector<uint8_t> rgba;
        for (int i = 0; i < 64 * 48; ++i)
            rgba.insert(rgba.end(), {r, g, b, 255});
        auto bytes = KSImageCodecEncodePNG(KSImage(64, 48, std::move(rgba)), {});
        // A fatal assertion cannot be used in a function that returns a value, so a failed encode
        // is reported here and an empty file is written in place of reading the missing bytes.
        EXPECT_TRUE(bytes);
        return writeFile(name, bytes ? std::string(bytes->begin(), bytes->end()) : "");
    }
    // Pixels of the row's cell drawn close to the colour.
    size_t pixelsOfRowNear(platform::IndexPath path, uint8_t r, uint8_t g, uint8_t b) {
        // Work queued on the main queue, such as a freshly decoded thumbnail, has to be applied
        // before the window is drawn, or the count would describe the previous picture.
        platform::RunLoop::drainMain();
        driver->settle();
        auto cell = detail->tableView()->cellForRowAtIndexPath(path);
        if (!cell)
            return 0;
        // The cell's frame is taken in window coordinates because the bitmap shows the whole
        // window.
        auto rect = inWindow(*cell);
        auto bitmap = driver->render();
        size_t count = 0;
        // Each channel may differ by up to 23, which leaves room for scaling and blending: a
        // wanted 40 accepts 17 to 63.
        auto near = [](uint8_t a, uint8_t b) { return std::abs(int(a) - int(b)) < 24; };
        for (double y = rect.y; y < rect.y + rect.height; y += 1)
            for (double x = rect.x; x < rect.x + rect.width; x += 1) {
                // The bitmap has two pixels per unit of layout in each direction. One of them is
                // sampled for each unit, so a matching area of 10 by 10 units counts as 100 and
                // not 400.
                auto p = platform::pixelAt(*bitmap, uint32_t(x * 2), uint32_t(y * 2));
                if (near(p.r, r) && near(p.g, g) && near(p.b, b))
                    ++count;
            }
        return count;
    }
    static std::string importFolder() {
        return platform::paths::temporary() + "/com.kesora.tervio.import";
    }
    // Every file below the import folder, by name.
    static std::vector<std::string> importedFiles() {
        std::vector<std::string> names;
        // With an error code, a missing folder gives the end iterator instead of an exception, so
        // "nothing was ever imported" reads as an empty list.
        std::error_code ignored;
        for (auto it = std::filesystem::recursive_directory_iterator(importFolder(), ignored);
             it != std::filesystem::recursive_directory_iterator(); ++it)
            if (it->is_regular_file())
                names.push_back(it->path().filename().string());
        // Directory order is unspecified; sorting lets the tests compare against fixed lists.
        std::sort(names.begin(), names.end());
        return names;
    }
    std::shared_ptr<TRDetailInfoViewController> show(const std::shared_ptr<TRItem>& item,
                                                     int32_t mode = TRDetailOpenModeView) {
        // The screen is held here, by the navigation stack and by the returned pointer. A test
        // that wants it gone has to let go of all of these.
        detail =
            TRDetailInfoViewController::controllerWithItemOpenModeDelegate(item, mode, nullptr);
        pushOnStack(detail);
        return detail;
    }
    static std::vector<std::string> rowNames(const TRDetailInfoViewController& screen) {
        // One "name=value" string for each row, in row order. A screen without a list gives no
        // strings, and a row without a value ends at the equals sign, as in "C=".
        std::vector<std::string> names;
        for (const auto& r :
             screen.customProperties().value_or(TRDetailInfoViewController::RelationList{}))
            names.push_back(r->property()->name() + "=" + r->formattedPropertyValue().value_or(""));
        return names;
    }
    static size_t rowOf(const TRDetailInfoViewController& screen, const std::string& name) {
        // The list must exist, since the optional is dereferenced without a check. The first row
        // with the name wins.
        const auto& list = *screen.customProperties();
        for (size_t i = 0; i < list.size(); ++i)
            if (list[i]->property()->name() == name)
                return i;
        // The failure is recorded but does not stop the test, which goes on with row 0.
        ADD_FAILURE() << "no row " << name;
        return 0;
    }
    void attach(const std::shared_ptr<TRPropertyRelationItem>& relation, uint64_t itemID,
                const std::string& path, Answer& answer, bool deleteSource = false) {
        // The completion keeps a reference to answer, so the caller's variable must outlive the
        // request; the tests wait for called before leaving the scope. The source stays in place
        // unless deleteSource is set.
        detail->updateFilePropertyForItemOfIDWithFileAtPathDeleteSourceOnCompletion(
            relation, itemID, path, deleteSource,
            [&answer](bool succeeded, bool cancelled, const KSError& error) {
                answer = {true, succeeded, cancelled, bool(error)};
            });
    }
    static std::vector<TableViewUpdate> updatesOf(platform::TableView& table) {
        // Joins the batches in the order they were logged, so a test compares one flat list
        // however the updates were grouped.
        std::vector<TableViewUpdate> all;
        for (const auto& batch : table.updateLog()) {
            // A full reload would redraw the right row as well and hide which rows were meant to
            // change, so it counts as a failure.
            EXPECT_FALSE(batch.fullReload);
            all.insert(all.end(), batch.updates.begin(), batch.updates.end());
        }
        return all;
    }

    // Shared with the helpers above: attach and pixelsOfRowNear work on this screen, so show has
    // to come first.
    std::shared_ptr<TRDetailInfoViewController> detail;
};

// The rows: the class's fields in its order, a script with the class's
// text, the item's own values in place, its other values after them; a GIS
// layer only its own values; a value of another class is dropped.
TEST_F(DetailPropertyValuesTest, RowsComeFromTheClassAndTheItemsOwnValues) {
    tervio::test::ScopedTimeZone zone("Europe/Berlin");
    auto cls = featureClass("Trees");
    DTValue script = DTValue::stringValueOf("return 1 + 1");
    classField(cls, "A", TRPropertyValueTypeScript, &script);
    uint64_t b = classField(cls, "B", TRPropertyValueTypeText);
    classField(cls, "C", TRPropertyValueTypePhoto);
    // D is a public property and no field of the class, so it is expected behind A, B and C
    // although it has a value and C has none.
    uint64_t d = addPublicProperty("D", TRPropertyValueTypeText)->propertyID();
    auto oak = place("Oak", cls->itemID());
    setValue(oak->itemID(), b, DTValue::stringValueOf("tall"));
    setValue(oak->itemID(), d, DTValue::stringValueOf("north"));

    auto layer = std::make_shared<TRUserGISLayer>();
    layer->setTitle(std::string("Wells"));
    layer->setGeoType(TRMapGISLayerGeometryTypePoint);
    add(layer, TRUserCategoryIDUserRoot);
    uint64_t depth = addPublicProperty("Depth", TRPropertyValueTypeText)->propertyID();
    uint64_t owner = addPublicProperty("Owner", TRPropertyValueTypeText)->propertyID();
    // The two values are written in the opposite order to the properties' creation. The expected
    // rows are chosen by comparing the property ids, so a list in order of writing would fail when
    // Depth has the lower id.
    setValue(layer->itemID(), owner, DTValue::stringValueOf("town"));
    setValue(layer->itemID(), depth, DTValue::stringValueOf("12"));

    auto other = featureClass("Rocks");
    uint64_t hardness = classField(other, "Hardness", TRPropertyValueTypeText);
    auto stray = place("Stray", cls->itemID());
    // Hardness is a field of Rocks while the item belongs to Trees. The value is really in the
    // store, so its absence from the rows shows that the screen filters it and not that the write
    // was missing.
    setValue(stray->itemID(), hardness, DTValue::stringValueOf("9"));
    setValue(stray->itemID(), b, DTValue::stringValueOf("low"));

    struct Case {
        const char* what;
        std::shared_ptr<TRItem> item;
        std::vector<std::string> rows;
    };
    // "tall" fills B's own place instead of being appended, and A shows the script text that was
    // stored with the class.
    const Case cases[] = {
        {"class item", oak, {"A=return 1 + 1", "B=tall", "C=", "D=north"}},
        {"GIS layer, store order",
         layer,
         {std::string(depth < owner ? "Depth=12" : "Owner=town"),
          std::string(depth < owner ? "Owner=town" : "Depth=12")}},
        {"value of another class", stray, {"A=return 1 + 1", "B=low", "C="}},
    };
    for (const auto& c : cases) {
        auto screen = TRDetailInfoViewController::controllerWithItemOpenModeDelegate(
            c.item, TRDetailOpenModeView, nullptr);
        EXPECT_EQ(rowNames(*screen), c.rows) << c.what;
    }
    auto log = KSApplicationErrorLogContent();
    std::string text = log ? std::string(log->begin(), log->end()) : "";
    // Dropping the foreign value is not silent: it leaves this text in the application's error
    // log. The screens built in the loop above must therefore come before the log is read.
    EXPECT_NE(text.find("![_customProperties containsObjectMatched:invalidRelationsBlock]"),
              std::string::npos);
}

// Requests the screen cannot take answer (NO, NO, nil) and copy nothing.
TEST_F(DetailPropertyValuesTest, RejectedFileRequestsCopyNothing) {
    uint64_t photoID = addPublicProperty("Photo", TRPropertyValueTypePhoto)->propertyID();
    auto oak = place("Oak");
    auto screen = show(oak);
    // The item holds no value yet: a row for the property, as an add makes it.
    screen->handleDidAddProperty(TRPropertyItem::itemWithIDPropertyTypeValueTypeName(
        photoID, TRItemPropertyTypeUserDefine, TRPropertyValueTypePhoto, "Photo"));
    ASSERT_EQ(screen->customProperties()->size(), 1u);
    auto row = (*screen->customProperties())[0];
    // This relation has a valid type and name, but a property id of 0 gives the store nothing to
    // file the photo under.
    auto unsaved = TRPropertyRelationItem::relationWithPropertyAndValue(
        TRPropertyItem::itemWithIDPropertyTypeValueTypeName(0, TRItemPropertyTypeUserDefine,
                                                            TRPropertyValueTypePhoto, "Photo"),
        nullptr);
    std::string photo = png("oak.png");
    struct Case {
        const char* what;
        std::shared_ptr<TRPropertyRelationItem> relation;
        uint64_t itemID;
        std::string path;
    };
    // Each case spoils one part of a request that is otherwise complete, so a rejection can be
    // traced to that part.
    const Case cases[] = {
        {"item id 0", row, 0, photo},
        {"another item", row, oak->itemID() + 1, photo},
        {"no property", nullptr, oak->itemID(), photo},
        {"no file", row, oak->itemID(), platform::paths::home() + "/missing.png"},
        {"stored item, property id 0", unsaved, oak->itemID(), photo},
    };
    for (const auto& c : cases) {
        Answer answer;
        attach(c.relation, c.itemID, c.path, answer);
        // There is no wait here: a rejected request has to be answered before the call returns.
        // The all-false answer differs from a cancel and from an error, both of which would set a
        // flag.
        EXPECT_TRUE(answer.called) << c.what;
        EXPECT_FALSE(answer.succeeded || answer.cancelled || answer.failed) << c.what;
    }
    // Nothing left behind in either place: no copy was made and the busy screen is not up.
    EXPECT_TRUE(importedFiles().empty());
    EXPECT_FALSE(screen->isShowingBusyScreen());
}

// A photo for a stored item is stored, only its row reloads, and the edit
// is posted; a write cancelled while it runs keeps the old photo.
TEST_F(DetailPropertyValuesTest, PhotoOfAStoredItemIsStoredOrKeptWhenCancelled) {
    uint64_t photoID = addPublicProperty("Photo", TRPropertyValueTypePhoto)->propertyID();
    uint64_t noteID = addPublicProperty("Note", TRPropertyValueTypeText)->propertyID();
    auto oak = place("Oak");
    setValue(oak->itemID(), noteID, DTValue::stringValueOf("x"));
    uint64_t first = 0;
    // The first photo goes straight through the store, before the screen exists, so the row starts
    // with a known image id and the later steps are replacements.
    update([&](TRUserDataDAO& d, KSError* e) {
        return d
            .updateMeidaWithContentOfFileOfPropertyIDForItemOfIDDeleteSourceOnProgressImageIDToQuit(
                png("first.png"), photoID, oak->itemID(), false, {}, &first, nullptr, e);
    });
    ASSERT_NE(first, 0u);
    auto screen = show(oak);
    size_t row = rowOf(*screen, "Photo");
    auto relation = (*screen->customProperties())[row];
    auto& table = *screen->tableView();
    table.clearUpdateLog();

    EditOperations posts;
    Answer answer;
    auto rowPath = platform::IndexPath::indexPathForRowInSection(
        int64_t(row), TRDetailInfoSectionCustomProperties);
    // The starting point for the thumbnail check: the first photo has no pixel near this blue, so
    // blue pixels found later must come from the second one.
    EXPECT_EQ(pixelsOfRowNear(rowPath, 40, 90, 220), 0u);
    // Cleared again because counting the pixels ran the main queue and laid out the table, which
    // may have logged updates.
    table.clearUpdateLog();
    attach(relation, oak->itemID(), solidPNG("second.png", 40, 90, 220), answer);
    // The busy screen has to be up as soon as the call returns, while the work is still under way.
    EXPECT_TRUE(screen->isShowingBusyScreen());
    ASSERT_TRUE(waitFor([&] { return answer.called; }));
    driver->advance(1);
    EXPECT_TRUE(answer.succeeded);
    EXPECT_FALSE(answer.cancelled);
    // The relation object held since before the write is changed in place, so its new id can be
    // compared with the one read back from the store.
    uint64_t second = relation->imageIDValue();
    EXPECT_NE(second, first);
    EXPECT_EQ(storedImageID(oak->itemID(), photoID), second);
    // Just the photo's row, without animation. The Note row is in the same section and must not
    // appear here.
    std::vector<TableViewUpdate> reloads{{TableViewUpdate::Kind::ReloadRows,
                                          {platform::IndexPath::indexPathForRowInSection(
                                              int64_t(row), TRDetailInfoSectionCustomProperties)},
                                          {},
                                          platform::TableViewRowAnimation::None}};
    EXPECT_EQ(updatesOf(table), reloads);
    EXPECT_EQ(posts.ops, std::vector<int64_t>{5});
    EXPECT_FALSE(screen->isShowingBusyScreen());
    EXPECT_TRUE(importedFiles().empty()) << "the store took the temporary copy";
    EXPECT_TRUE(std::filesystem::is_empty(importFolder())) << "and its folder is gone";
    // The row's thumbnail is decoded off the main queue: on a loaded
    // machine it is drawn a few turns later.
    EXPECT_TRUE(waitFor([&] { return pixelsOfRowNear(rowPath, 40, 90, 220) > 400u; }))
        << "the row shows the new photo";

    // Cancelled while the store writes: the transaction is rolled back.
    KSQuitFlag quit{true};
    Answer cancelled;
    // The content is no image at all, which does not matter because this write must never be kept.
    auto copy = writeFile("third.png", "not written");
    // The flag is set before the request starts, so the outcome does not hang on timing. This
    // entry takes the document and the quit flag directly, where the helper above leaves both to
    // the screen.
    screen->updateCustomPropertyRelationAtIndexPathWithDocumentItemQuitOnCompletion(
        platform::IndexPath::indexPathForRowInSection(int64_t(row),
                                                      TRDetailInfoSectionCustomProperties),
        TRDocumentItem::itemWithFileURL(KSURL::fileURLWithPath(copy)), &quit,
        [&](bool succeeded, bool wasCancelled, const KSError&) {
            cancelled = {true, succeeded, wasCancelled, false};
        });
    ASSERT_TRUE(waitFor([&] { return cancelled.called; }));
    EXPECT_TRUE(cancelled.cancelled);
    // Row and store both keep the second photo, and the list of posts has not grown: a cancelled
    // write announces nothing.
    EXPECT_EQ(relation->imageIDValue(), second);
    EXPECT_EQ(storedImageID(oak->itemID(), photoID), second);
    EXPECT_EQ(posts.ops, std::vector<int64_t>{5});

    // Cancelled after the commit (the store took the file): too late, the
    // row follows the store.
    KSQuitFlag late{false};
    Answer stored;
    auto fourth = solidPNG("fourth.png", 200, 40, 40);
    screen->updateCustomPropertyRelationAtIndexPathWithDocumentItemQuitOnCompletion(
        rowPath, TRDocumentItem::itemWithFileURL(KSURL::fileURLWithPath(fourth)),
        &late, [&](bool succeeded, bool wasCancelled, const KSError&) {
            stored = {true, succeeded, wasCancelled, false};
        });
    // The source's disappearance is the sign that the commit has happened. This loop runs no main
    // queue work, it just yields to other threads, and its bound keeps a write that never finishes
    // from hanging the test.
    for (int i = 0; i < 1000000 && std::filesystem::exists(fourth); ++i)
        std::this_thread::yield();
    ASSERT_FALSE(std::filesystem::exists(fourth)) << "the commit removes the source";
    // Raised after the commit and before the main queue runs again, which is the narrow gap this
    // step is about. Any earlier and it would repeat the cancelled case above.
    late = true;
    ASSERT_TRUE(waitFor([&] { return stored.called; }));
    EXPECT_TRUE(stored.succeeded);
    EXPECT_FALSE(stored.cancelled);
    EXPECT_NE(relation->imageIDValue(), second);
    // The row must show what the store holds now, not the photo from before the cancel; otherwise
    // the two would disagree until the next reload.
    EXPECT_EQ(relation->imageIDValue(), storedImageID(oak->itemID(), photoID));
    EXPECT_EQ(posts.ops, (std::vector<int64_t>{5, 5}));
}

// A screen gone while the file was copied leaves no copy behind.
TEST_F(DetailPropertyValuesTest, CopyForAScreenGoneIsRemoved) {
    uint64_t photoID = addPublicProperty("Photo", TRPropertyValueTypePhoto)->propertyID();
    auto oak = place("Oak");
    auto screen = show(oak);
    screen->handleDidAddProperty(TRPropertyItem::itemWithIDPropertyTypeValueTypeName(
        photoID, TRItemPropertyTypeUserDefine, TRPropertyValueTypePhoto, "Photo"));
    auto relation = (*screen->customProperties())[rowOf(*screen, "Photo")];
    Answer answer;
    // The request is started first and the screen dropped right after it, with no turn of the main
    // queue between, so the result has to come back to a screen that no longer exists.
    attach(relation, oak->itemID(), png("oak.png"), answer);
    window->setRootViewController(std::make_shared<TRTestScreen>());
    stackRoot.reset();
    stack.reset();
    // Taken while the local pointer is still valid, since a weak pointer made after the resets
    // would be empty from the start and prove nothing.
    std::weak_ptr<TRDetailInfoViewController> gone = screen;
    screen.reset();
    detail.reset();
    ASSERT_TRUE(waitFor([&] { return answer.called; }));
    ASSERT_TRUE(gone.expired());
    // The caller still gets an answer although the screen is gone, and it reads as a cancel, not
    // as an error.
    EXPECT_TRUE(answer.cancelled);
    EXPECT_FALSE(answer.succeeded);
    EXPECT_TRUE(importedFiles().empty());
    // The listing skips folders, so emptiness is checked separately to catch a copy's folder left
    // without its file.
    EXPECT_TRUE(std::filesystem::is_empty(importFolder()));
    EXPECT_EQ(storedImageID(oak->itemID(), photoID), 0u);
}

// The store reads the busy screen's cancel flag while it writes: a screen
// let go meanwhile stays until the result is back, and the value is kept.
TEST_F(DetailPropertyValuesTest, ScreenLetGoWhileTheStoreWritesStaysUntilTheResult) {
    uint64_t photoID = addPublicProperty("Photo", TRPropertyValueTypePhoto)->propertyID();
    auto oak = place("Oak");
    auto screen = show(oak);
    screen->handleDidAddProperty(TRPropertyItem::itemWithIDPropertyTypeValueTypeName(
        photoID, TRItemPropertyTypeUserDefine, TRPropertyValueTypePhoto, "Photo"));
    auto rowPath = platform::IndexPath::indexPathForRowInSection(
        int64_t(rowOf(*screen, "Photo")), TRDetailInfoSectionCustomProperties);
    Answer answer;
    // The write waits for the store while the screen is let go.
    dao()->lockForAccess();
    // The quit flag passed here lies inside the screen itself. If the screen were destroyed while
    // the store still reads the flag, the read would go to freed memory.
    screen->updateCustomPropertyRelationAtIndexPathWithDocumentItemQuitOnCompletion(
        rowPath, TRDocumentItem::itemWithFileURL(KSURL::fileURLWithPath(png("oak.png"))),
        screen->pointerOfDidClickCancel(),
        [&](bool succeeded, bool cancelled, const KSError&) {
            answer = {true, succeeded, cancelled, false};
        });
    window->setRootViewController(std::make_shared<TRTestScreen>());
    stackRoot.reset();
    stack.reset();
    std::weak_ptr<TRDetailInfoViewController> gone = screen;
    screen.reset();
    detail.reset();
    // All of the test's own holders are gone by now, so whatever keeps the screen alive belongs to
    // the running request.
    EXPECT_FALSE(gone.expired()) << "held while the store reads its cancel flag";
    // Unlocked after the check above and not before, or the write could finish first and the
    // screen would be rightly gone.
    dao()->unlockForAccess();
    ASSERT_TRUE(waitFor([&] { return answer.called; }));
    // Letting a screen go is not the same as pressing cancel: the flag stays down, so the photo is
    // stored.
    EXPECT_TRUE(answer.succeeded);
    EXPECT_FALSE(answer.cancelled);
    EXPECT_NE(storedImageID(oak->itemID(), photoID), 0u);
    // The answer is set from inside the completion, when the code calling it may still hold the
    // screen. Running the main queue dry lets that last holder go before the check.
    platform::RunLoop::drainMain();
    EXPECT_TRUE(gone.expired());
}

// A class's file field keeps only the last picked copy, enters edit mode
// first and raises the apply flag; deleting the field drops the copy.
TEST_F(DetailPropertyValuesTest, ClassFileFieldKeepsOnlyTheLastPickedCopy) {
    auto cls = featureClass("Wells");
    classField(cls, "Plan", TRPropertyValueTypeFile);
    classField(cls, "Sketch", TRPropertyValueTypePhoto);
    auto screen = show(cls);
    ASSERT_FALSE(screen->isEditing());
    // The relations are fetched before edit mode starts and used throughout, so entering edit mode
    // must keep the same objects in the list.
    auto plan = (*screen->customProperties())[rowOf(*screen, "Plan")];
    auto sketch = (*screen->customProperties())[rowOf(*screen, "Sketch")];

    Answer one;
    attach(plan, cls->itemID(), writeFile("plan-a.pdf", "%PDF-1.4 a"), one);
    // Checked before the wait: the screen switches to edit mode within the call, not when the copy
    // is done.
    EXPECT_TRUE(screen->isEditing()) << "edit mode entered first";
    ASSERT_TRUE(waitFor([&] { return one.called; }));
    EXPECT_TRUE(one.succeeded);
    EXPECT_TRUE(screen->needToApplyFeatureClassWhileDone());
    EXPECT_EQ(importedFiles(), std::vector<std::string>{"plan-a.pdf"});

    Answer two;
    attach(plan, cls->itemID(), writeFile("plan-b.pdf", "%PDF-1.4 b"), two);
    ASSERT_TRUE(waitFor([&] { return two.called; }));
    EXPECT_TRUE(two.succeeded);
    // The second pick took the place of the first, whose copy is removed. Without that, each
    // change of mind would leave another file behind.
    EXPECT_EQ(importedFiles(), std::vector<std::string>{"plan-b.pdf"});
    ASSERT_EQ(screen->featureClassPropertyDocumentItems().size(), 1u);
    // Picked documents are keyed by the address of their relation, so the entry must belong to the
    // very object that was passed in.
    EXPECT_EQ(screen->featureClassPropertyDocumentItems().begin()->first, plan.get());
    EXPECT_TRUE(std::filesystem::exists(platform::paths::home() + "/sources/plan-a.pdf"))
        << "the source is copied, not moved";

    Answer three;
    attach(sketch, cls->itemID(), png("sketch.png"), three);
    ASSERT_TRUE(waitFor([&] { return three.called; }));
    // A pick for another field adds a copy and leaves the one for Plan alone.
    EXPECT_EQ(importedFiles(), (std::vector<std::string>{"plan-b.pdf", "sketch.png"}));

    // Deleting a field drops its picked file, so Done does not store it.
    auto& table = *screen->tableView();
    // Counted before the two deletions, to be compared with the count after them.
    int64_t rows = table.numberOfRowsInSection(TRDetailInfoSectionCustomProperties);
    screen->handleDidDeleteProperty(sketch->property());
    EXPECT_EQ(importedFiles(), std::vector<std::string>{"plan-b.pdf"});
    screen->handleDidDeleteProperty(plan->property());
    EXPECT_TRUE(screen->featureClassPropertyDocumentItems().empty());
    EXPECT_TRUE(importedFiles().empty());
    // The fields are gone from the class itself and not just from the screen's list.
    EXPECT_TRUE(cls->customPropertyRelations().empty());
    EXPECT_EQ(table.numberOfRowsInSection(TRDetailInfoSectionCustomProperties), rows - 2);

    // Copies dropped all at once (Done, the item set again, the screen
    // gone) take their folders with them.
    classField(cls, "Map", TRPropertyValueTypeFile);
    // The field was added to the class behind the screen's back, so the screen has to rebuild its
    // rows before Map can be found among them.
    screen->reloadCustomPropertiesNeedLockNeedUpdateUI(false, true);
    Answer four;
    attach((*screen->customProperties())[rowOf(*screen, "Map")], cls->itemID(),
           writeFile("map.pdf", "%PDF-1.4 m"), four);
    ASSERT_TRUE(waitFor([&] { return four.called; }));
    EXPECT_EQ(importedFiles(), std::vector<std::string>{"map.pdf"});
    screen->clearFeatureClassPropertyDocumentItems();
    // Looks for leftover folders as well as files; importedFiles would report nothing for an empty
    // folder.
    EXPECT_TRUE(std::filesystem::is_empty(importFolder()));
}

// Deleting a class's file or photo field row in edit mode drops the copy
// picked for it, so Done has nothing of it to store.
TEST_F(DetailPropertyValuesTest, DeletedClassFileRowsDropTheirPickedCopies) {
    auto cls = featureClass("Wells");
    classField(cls, "Plan", TRPropertyValueTypeFile);
    classField(cls, "Sketch", TRPropertyValueTypePhoto);
    auto screen = show(cls);
    Answer plan, sketch;
    attach((*screen->customProperties())[rowOf(*screen, "Plan")], cls->itemID(),
           writeFile("plan.pdf", "%PDF-1.4 p"), plan);
    ASSERT_TRUE(waitFor([&] { return plan.called; }));
    // The second pick waits for the first to finish, so both copies are known to be there before
    // anything is deleted.
    attach((*screen->customProperties())[rowOf(*screen, "Sketch")], cls->itemID(),
           png("sketch.png"), sketch);
    ASSERT_TRUE(waitFor([&] { return sketch.called; }));
    ASSERT_EQ(importedFiles(), (std::vector<std::string>{"plan.pdf", "sketch.png"}));
    ASSERT_TRUE(screen->isEditing());

    auto& table = *screen->tableView();
    // Each entry names the field to delete and the copies that should remain. The later row goes
    // first, then the earlier one.
    const struct {
        const char* field;
        std::vector<std::string> left;
    } deletes[] = {{"Sketch", {"plan.pdf"}}, {"Plan", {}}};
    for (const auto& d : deletes) {
        // The index is looked up again in each pass, because a deletion can shift the rows below
        // it.
        const platform::IndexPath row{TRDetailInfoSectionCustomProperties,
                                      int64_t(rowOf(*screen, d.field))};
        // The row has to offer deletion before the commit below stands for something a user could
        // do.
        ASSERT_EQ(screen->tableViewEditingStyleForRowAtIndexPath(table, row),
                  platform::TableViewCellEditingStyle::Delete);
        screen->tableViewCommitEditingStyleForRowAtIndexPath(
            table, platform::TableViewCellEditingStyle::Delete, row);
        EXPECT_EQ(importedFiles(), d.left) << d.field;
        // The same list gives the number of documents still picked: 1 after Sketch, 0 after Plan.
        // Files on disk and entries in memory have to shrink together.
        EXPECT_EQ(screen->featureClassPropertyDocumentItems().size(), d.left.size()) << d.field;
    }
    EXPECT_TRUE(cls->customPropertyRelations().empty());
    EXPECT_EQ(table.numberOfRowsInSection(TRDetailInfoSectionCustomProperties), 1)
        << "only the add row";
    EXPECT_TRUE(screen->needToApplyFeatureClassWhileDone());
}

// A picked photo put straight in the import folder (an album export) goes
// when replaced; the import folder others write in stays.
TEST_F(DetailPropertyValuesTest, ReplacedAlbumPhotoLeavesTheImportFolder) {
    auto cls = featureClass("Wells");
    classField(cls, "Sketch", TRPropertyValueTypePhoto);
    auto screen = show(cls);
    const size_t row = rowOf(*screen, "Sketch");
    auto rowPath = platform::IndexPath::indexPathForRowInSection(
        int64_t(row), TRDetailInfoSectionCustomProperties);
    // Nothing has been copied by the screen at this point, so the folder has to be made before the
    // test can put files in it.
    std::filesystem::create_directories(importFolder());
    // Two rounds: the first picks 1.jpg, the second replaces it with 2.jpg. The bytes are those of
    // the small PNG; the extension is merely part of the file name.
    for (const char* name : {"1.jpg", "2.jpg"}) {
        std::string path = importFolder() + "/" + name;
        std::filesystem::copy_file(png(name), path);
        Answer answer;
        screen->updateCustomPropertyRelationAtIndexPathWithDocumentItemQuitOnCompletion(
            rowPath, TRDocumentItem::itemWithFileURL(KSURL::fileURLWithPath(path)), nullptr,
            [&](bool succeeded, bool, const KSError&) { answer.succeeded = succeeded; });
        // Read straight after the call, without a wait: a document for a class field is taken over
        // before the call returns. The answer is new in each round, so a missing completion shows
        // as a failure.
        EXPECT_TRUE(answer.succeeded);
    }
    // The replaced file is deleted although it has no folder of its own.
    EXPECT_EQ(importedFiles(), std::vector<std::string>{"2.jpg"});
    // Passing no document drops the picked one without putting another in its place.
    screen->replaceFeatureClassPropertyRelationWithDocumentItem(
        (*screen->customProperties())[row], nullptr);
    EXPECT_TRUE(importedFiles().empty());
    // Here the file's parent is the import folder itself. Removing the parent along with the file,
    // as is done for a copy in its own folder, would take away the folder that others use.
    EXPECT_TRUE(std::filesystem::is_directory(importFolder()));
}

// The item's media: a photo taken while the photo view adds becomes the
// placemark's media at its real coordinate; without the adding state
// nothing is stored, yet the caller hears back.
TEST_F(DetailPropertyValuesTest, MediaIsStoredOnlyWhileThePhotoViewAdds) {
    auto oak = place("Oak");
    auto screen = show(oak, TRDetailOpenModeEdit);

    bool completed = false;
    // The photo view is not selected yet, so this request has nowhere to go. The completion must
    // still run, and before the call returns, as the next check does not wait.
    screen->updateMediaWithFilePathFileIsTempOnProgressQuitOnCompletion(
        png("idle.png"), false, {}, nullptr, [&] { completed = true; });
    EXPECT_TRUE(completed) << "the caller's busy screen must be hidden";
    EXPECT_EQ(dao()->mediaIDOfItemID(oak->itemID()), 0u);

    EditOperations posts;
    // Selecting the photo view is what puts it in the adding state, so the same call now stores
    // the photo.
    screen->imageContentView()->setSelectedAnimated(true, false);
    completed = false;
    screen->updateMediaWithFilePathFileIsTempOnProgressQuitOnCompletion(
        png("oak.png"), false, {}, nullptr, [&] { completed = true; });
    ASSERT_TRUE(waitFor([&] { return completed; }));
    EXPECT_NE(dao()->mediaIDOfItemID(oak->itemID()), 0u);
    auto media = screen->imageContentView()->mediaItem();
    ASSERT_TRUE(media);
    EXPECT_DOUBLE_EQ(media->coordinate().latitude, 51.5);
    EXPECT_DOUBLE_EQ(media->coordinate().longitude, -0.12);
    // A stored photo ends the adding state. The view therefore has to be selected again before the
    // next photo below.
    EXPECT_FALSE(screen->imageContentView()->isSelected());
    EXPECT_EQ(posts.ops.size(), 1u);

    // Let go while the store waits, with its own cancel flag as quit flag:
    // held until the result is back.
    screen->imageContentView()->setSelectedAnimated(true, false);
    completed = false;
    dao()->lockForAccess();
    // The quit flag belongs to the screen, as in the property test above, so this path has to keep
    // the screen alive for the store in the same way.
    screen->updateMediaWithFilePathFileIsTempOnProgressQuitOnCompletion(
        png("elm.png"), false, {}, screen->pointerOfDidClickCancel(), [&] { completed = true; });
    window->setRootViewController(std::make_shared<TRTestScreen>());
    stackRoot.reset();
    stack.reset();
    std::weak_ptr<TRDetailInfoViewController> gone = screen;
    screen.reset();
    detail.reset();
    EXPECT_FALSE(gone.expired()) << "held while the store reads its cancel flag";
    dao()->unlockForAccess();
    ASSERT_TRUE(waitFor([&] { return completed; }));
    // The completion may run while its caller still holds the screen; the queue is emptied before
    // asking whether the screen is gone.
    platform::RunLoop::drainMain();
    EXPECT_TRUE(gone.expired());
}

// Clearing a map's tile cache: nothing at all for an empty cache; after
// "Now" the done text names the size cleared and row 71 the new size;
// "Later" clears nothing.
TEST_F(DetailPropertyValuesTest, ClearingTheTileCacheReportsTheSizeCleared) {
    auto map = std::make_shared<TRUserOnlineTiledMap>();
    map->setTitle(std::string("Topo"));
    map->setTiledMapType(TRTiledMapTypeOnlineURL);
    map->setUrl(std::string("https://tiles.test/{z}/{x}/{y}.png"));
    add(map, TRUserCategoryIDUserRoot);
    auto screen = show(map);

    screen->clearCacheOfTiledMapWithAlertWithDoneAlertWithNotification(map, true, true, true);
    EXPECT_EQ(shownAlert(), nullptr) << "an empty cache says nothing";

    {
        // The cache object lives in a block of its own, so it is destroyed before the map is asked
        // for the size and before the screen clears the same cache.
        auto cache = TRTiledMapCache::initWithCacheID(map->cacheID());
        ASSERT_TRUE(cache);
        // Eight tiles of 4096 bytes are 32768 bytes of data. The size the map reports is checked
        // for being above zero and not for that sum.
        std::string tile(4096, 'x');
        for (int32_t x = 0; x < 8; ++x)
            ASSERT_TRUE(cache->appendTileDataXYZProjectionInvertY(
                platform::Bytes(tile.begin(), tile.end()), x, 0, 3, 13857, false));
    }
    uint64_t size = map->cacheSize();
    ASSERT_GT(size, 0u);
    // Formatted before anything is cleared, because the done text has to name the size that was
    // removed and the map will report 0 by then.
    auto sizeText = TRDetailValueFormatter::formattedFileSize(size).value_or("?");

    screen->clearCacheOfTiledMapWithAlertWithDoneAlertWithNotification(map, true, true, true);
    EXPECT_EQ(alertTitle(), localized("Detail_TiledMap_Ask_ClearCache_TT"));
    // The question already names the size, so the user sees what is at stake before choosing.
    EXPECT_NE(shownAlert()->alertMessage().value_or("").find(sizeText), std::string::npos);
    tapAlertButton(localized("Later"));
    EXPECT_EQ(map->cacheSize(), size);

    // Created after the "Later" round, so the single post expected below belongs to the clearing
    // that really happened.
    EditOperations posts;
    screen->clearCacheOfTiledMapWithAlertWithDoneAlertWithNotification(map, true, true, true);
    tapAlertButton(localized("Detail_TiledMap_Ask_ClearCache_Now"));
    EXPECT_EQ(map->cacheSize(), 0u);
    ASSERT_NE(shownAlert(), nullptr);
    EXPECT_EQ(shownAlert()->alertMessage().value_or(""),
              KSFormat(localized("Detail_Operation_ClearCache_Done"), sizeText));
    EXPECT_EQ(posts.ops.size(), 1u);
    int64_t row = screen->firstCellRowIndexForInformationWithCellID(TRDetailCellIDCacheSize);
    // INT64_MAX stands for "no such row". The assertion must come first, since the value is used
    // as an index next.
    ASSERT_NE(row, INT64_MAX);
    EXPECT_EQ(screen->informations()[size_t(row)]->textValue(),
              TRDetailValueFormatter::formattedFileSize(0));
}

// Adding a public property: its row goes where the store orders it among
// the listed ones, or last; an empty row the store refuses lists nothing.
TEST_F(DetailPropertyValuesTest, AddedPublicPropertyTakesItsStoredPlace) {
    auto first = addPublicProperty("First", TRPropertyValueTypeText);
    auto middle = addPublicProperty("Middle", TRPropertyValueTypeText);
    auto last = addPublicProperty("Last", TRPropertyValueTypeText);
    auto later = addPublicProperty("Later", TRPropertyValueTypeText);
    auto refused = addPublicProperty("Refused", TRPropertyValueTypeText);
    auto oak = place("Oak");
    setValue(oak->itemID(), first->propertyID(), DTValue::stringValueOf("1"));
    setValue(oak->itemID(), last->propertyID(), DTValue::stringValueOf("3"));
    auto screen = show(oak, TRDetailOpenModeEdit);
    // Middle, Later and Refused exist as properties, but the item has no value for them, so they
    // have no rows yet.
    ASSERT_EQ(rowNames(*screen), (std::vector<std::string>{"First=1", "Last=3"}));

    // Middle was created between First and Last, and its empty row is expected between theirs and
    // not at the end.
    screen->handleDidAddProperty(middle);
    EXPECT_EQ(rowNames(*screen), (std::vector<std::string>{"First=1", "Middle=", "Last=3"}));
    screen->handleDidAddProperty(later);
    EXPECT_EQ(rowNames(*screen),
              (std::vector<std::string>{"First=1", "Middle=", "Last=3", "Later="}));

    // From here on the store turns down inserts into this table, so the empty value behind a new
    // row cannot be written.
    refuse("INSERT", "t_property_lkp");
    screen->handleDidAddProperty(refused);
    // Still the four rows from before: a row without a stored value behind it must not be shown.
    // The failure goes to the error log instead.
    EXPECT_EQ(rowNames(*screen).size(), 4u);
    auto log = KSApplicationErrorLogContent();
    std::string text = log ? std::string(log->begin(), log->end()) : "";
    EXPECT_NE(text.find("Can not add empty row for new property of Refused"), std::string::npos);
}

// A value a rule of the class reads changes the icon at once and asks the
// map to reload; a value the store refuses is taken back with the common
// error, and nothing is posted.
TEST_F(DetailPropertyValuesTest, ValueWritesFollowRulesAndTakeBackRefusals) {
    auto cls = std::make_shared<TRUserFeatureClass>();
    cls->setTitle(std::string("Trees"));
    cls->setPreferType(TRFeatureClassPreferTypePoint);
    auto tall = std::make_shared<TRUserFeatureClassRule>();
    tall->setTitle(std::string("Tall"));
    // The rule asks for a height above 10; the 12 entered below meets it, and the icon becomes the
    // rule's 42.
    tall->setExpressionWithString(std::string_view("[Height] > 10"));
    tall->styleValues()[TRFeatureStyleIDPlaceIcon] = platform::Value(uint32_t(42));
    add(cls, TRUserCategoryIDUserRoot);
    TRUserFeatureClassManager::sharedManager().addFeatureClass(cls);
    classField(cls, "Height", TRPropertyValueTypeInteger);
    cls->rules().push_back(tall);
    uint64_t noteID = addPublicProperty("Note", TRPropertyValueTypeText)->propertyID();
    auto oak = place("Oak", cls->itemID());
    oak->setShowOnMap(true);
    setValue(oak->itemID(), noteID, DTValue::stringValueOf("old"));
    auto screen = show(oak, TRDetailOpenModeEdit);
    // Looks the row up at each use, so the path stays right if the list has changed in between.
    auto path = [&](const std::string& name) {
        return platform::IndexPath::indexPathForRowInSection(int64_t(rowOf(*screen, name)),
                                                             TRDetailInfoSectionCustomProperties);
    };

    EditOperations posts;
    auto height = (*screen->customProperties())[rowOf(*screen, "Height")];
    // This changes the relation in memory. The store, the icon and the map follow when the value
    // is saved by the next call.
    height->setPropertyValueWithFormattedString("12");
    screen->saveValueOfCustomPropertyRelationAtIndexPath(height, path("Height"));
    EXPECT_EQ(oak->mapIconID(), 42u);
    EXPECT_EQ(posts.ops, std::vector<int64_t>{TROnMapOperationReload});

    // Both kinds of write are refused, so the save fails whether the store updates the existing
    // value or inserts a new one.
    refuse("UPDATE", "t_property_lkp");
    refuse("INSERT", "t_property_lkp");
    auto note = (*screen->customProperties())[rowOf(*screen, "Note")];
    note->setPropertyValueWithFormattedString("new");
    auto& table = *screen->tableView();
    table.clearUpdateLog();
    screen->saveValueOfCustomPropertyRelationAtIndexPath(note, path("Note"));
    // The same relation that was set to "new" has to read "old" again, or the row would show a
    // value the store does not have.
    EXPECT_EQ(note->formattedPropertyValue(), std::optional<std::string>("old"));
    EXPECT_EQ(alertTitle(), localized("Common_Error_TT"));
    EXPECT_EQ(shownAlert()->alertMessage(),
              std::optional<std::string>(localized("Common_Error_MSG")));
    // The row is redrawn once, with a fade, to show the old value coming back.
    std::vector<TableViewUpdate> reload{{TableViewUpdate::Kind::ReloadRows,
                                         {path("Note")},
                                         {},
                                         platform::TableViewRowAnimation::Fade}};
    EXPECT_EQ(updatesOf(table), reload);
    EXPECT_EQ(posts.ops.size(), 1u) << "the refused write is not posted";
}

// A photo value opens every photo of the list in the browser, starting at
// it; a saved markup redraws the photo rows. A file value offers its file;
// a file field without a file does nothing.
TEST_F(DetailPropertyValuesTest, PhotoAndFileValuesOpenTheirContent) {
    std::shared_ptr<KSMediaItem> start;
    size_t browsed = 0;
    TRPropertyActionsBinding::DidSaveMarkup didSave;
    // The two checks always agree, so the actions offered for a file do not depend on what the
    // machine can open. The browser is replaced by a blank screen, and the arguments it was made
    // with are kept for the checks.
    TRPropertyActionsBinding binding;
    binding.canPresentPreview = [](const std::string&) { return true; };
    binding.canPresentOpenInMenu = [](const std::string&) { return true; };
    binding.makeMediaBrowser = [&](const std::shared_ptr<KSMediaItem>& first,
                                   const std::vector<std::shared_ptr<KSMediaItem>>& items,
                                   TRPropertyActionsBinding::DidSaveMarkup save,
                                   TRPropertyActionsBinding::ExistingMarkup) {
        start = first;
        browsed = items.size();
        didSave = std::move(save);
        return std::make_shared<TRTestScreen>();
    };
    // The binding is global and its lambdas refer to local variables of this test, so it is
    // cleared again at the end.
    TRPropertyActionsSetBinding(binding);

    uint64_t front = addPublicProperty("Front", TRPropertyValueTypePhoto)->propertyID();
    uint64_t back = addPublicProperty("Back", TRPropertyValueTypePhoto)->propertyID();
    uint64_t report = addPublicProperty("Report", TRPropertyValueTypeFile)->propertyID();
    uint64_t empty = addPublicProperty("Empty", TRPropertyValueTypeFile)->propertyID();
    auto oak = place("Oak");
    uint64_t backImage = 0;
    uint64_t fileID = 0;
    // The writes are chained, so the first one that fails ends the update with a failure. Both
    // photos and the file are stored before the screen is shown, which therefore lists them from
    // the start.
    update([&](TRUserDataDAO& d, KSError* e) {
        uint64_t frontImage = 0;
        return d.updateMeidaWithContentOfFileOfPropertyIDForItemOfIDDeleteSourceOnProgressImageIDToQuit(
                   png("front.png"), front, oak->itemID(), false, {}, &frontImage, nullptr, e) &&
               d.updateMeidaWithContentOfFileOfPropertyIDForItemOfIDDeleteSourceOnProgressImageIDToQuit(
                   png("back.png"), back, oak->itemID(), false, {}, &backImage, nullptr, e) &&
               d.updateFileWithPathOfPropertyIDForItemOfIDDeleteSourceOnProgressFileIDToQuit(
                   writeFile("report.txt", "depth 42"), report, oak->itemID(), false, {}, &fileID,
                   nullptr, e);
    });
    auto screen = show(oak);
    screen->handleDidAddProperty(TRPropertyItem::itemWithIDPropertyTypeValueTypeName(
        empty, TRItemPropertyTypeUserDefine, TRPropertyValueTypeFile, "Empty"));
    const auto& list = *screen->customProperties();

    // Opened from the second photo on purpose: the browser must start at Back and still get both
    // photos. The count of 2 also shows that the file values are left out.
    screen->handlePresentMediaForMediaPropertyRelation(list[rowOf(*screen, "Back")]);
    ASSERT_TRUE(start);
    EXPECT_EQ(start->dataID(), backImage);
    EXPECT_EQ(browsed, 2u);
    auto& table = *screen->tableView();
    table.clearUpdateLog();
    // Calls the callback that the screen gave the browser, as if a markup had just been saved. The
    // bytes are arbitrary.
    didSave(start, platform::Bytes{1, 2, 3});
    // Both photo rows are expected to reload although one photo was marked up. Sorting puts the
    // paths in table order, whichever of the two comes first.
    std::vector<platform::IndexPath> photoRows{
        platform::IndexPath::indexPathForRowInSection(int64_t(rowOf(*screen, "Front")),
                                                      TRDetailInfoSectionCustomProperties),
        platform::IndexPath::indexPathForRowInSection(int64_t(rowOf(*screen, "Back")),
                                                      TRDetailInfoSectionCustomProperties)};
    std::sort(photoRows.begin(), photoRows.end());
    std::vector<TableViewUpdate> reload{
        {TableViewUpdate::Kind::ReloadRows, photoRows, {}, platform::TableViewRowAnimation::None}};
    EXPECT_EQ(updatesOf(table), reload);

    auto emptyPath = platform::IndexPath::indexPathForRowInSection(
        int64_t(rowOf(*screen, "Empty")), TRDetailInfoSectionCustomProperties);
    screen->handleDidSelectFilePropertyRelationAtIndexPath(list[rowOf(*screen, "Empty")],
                                                           emptyPath);
    // The row exists but has no file, so selecting it must not bring up an empty menu.
    EXPECT_EQ(shownAlert(), nullptr);
    auto reportPath = platform::IndexPath::indexPathForRowInSection(
        int64_t(rowOf(*screen, "Report")), TRDetailInfoSectionCustomProperties);
    screen->handleDidSelectFilePropertyRelationAtIndexPath(list[rowOf(*screen, "Report")],
                                                           reportPath);
    driver->settle();
    ASSERT_NE(shownAlert(), nullptr);
    std::vector<std::string> actions;
    for (const auto& action : shownAlert()->actions())
        actions.push_back(action->title());
    // The titles are looked for one by one, so the menu may hold other actions too.
    for (const char* key : {"Import_Operation_Preview", "Import_Operation_Share"})
        EXPECT_NE(std::find(actions.begin(), actions.end(), localized(key)), actions.end()) << key;
    TRPropertyActionsSetBinding({});
}

} // namespace
