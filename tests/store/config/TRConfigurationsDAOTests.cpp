/*
 * Checks the configurations DAO together with the settings it writes through to: base names for
 * exported images, the working category and the chosen photo album. Category and album live twice,
 * as an object cached in the DAO and as an id or name in the shared settings, so most tests
 * compare both sides after a change. An album is fetched through a lookup that tests can replace,
 * or from the shared photo library when none is installed, and the answer arrives in a block.
 * Settings, lookup and library are shared by the whole process and have to be put back after use.
 */
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "foundation/image/KSMediaUtility.h"
#include "foundation/media/KSMediaItemGroup.h"
#include "model/item/TRUserCategory.h"
#include "platform/NotificationCenter.h"
#include "platform/photos/FolderPhotoLibrary.h"
#include "store/config/TRConfigurationsDAO.h"
#include "store/settings/TRSettingsDAO.h"

namespace {

class ConfigurationsTest : public testing::Test {
protected:
    // Reset before as well as after each test, so settings left behind by other suites cannot leak
    // in.
    void SetUp() override { TRSettingsDAO::resetSharedDAOForTesting(); }
    void TearDown() override {
        // Some lookups capture locals of their test by reference. Removing them here keeps a later
        // test from calling into a frame that no longer exists.
        TRConfigurationsDAO::setMediaGroupLookup({});
        TRSettingsDAO::resetSharedDAOForTesting();
    }
    static TRSettingsDAO& settings() { return TRSettingsDAO::sharedDAO(); }
};

// The counter tells a block that was called once from one that was never called or called twice,
// which the group and error alone would not show.
struct Answer {
    int calls = 0;
    std::shared_ptr<KSMediaItemGroup> group;
    KSError error;
};

// The returned block keeps a reference, so the Answer must outlive it. The tests read the Answer
// right after starting the request, which relies on the block having run by then.
TRConfigurationsDAO::MediaGroupBlock recorder(Answer& answer) {
    return [&answer](const std::shared_ptr<KSMediaItemGroup>& group, const KSError& error) {
        ++answer.calls;
        answer.group = group;
        answer.error = error;
    };
}

// Builds the album in memory, without a photo library, so a test can choose its identifier freely,
// even an empty one.
std::shared_ptr<KSMediaItemGroup> albumGroup(const std::string& localID, const std::string& name) {
    auto collection = std::make_shared<platform::photos::AssetCollection>();
    collection->localIdentifier = localID;
    collection->localizedTitle = name;
    return std::make_shared<KSMediaItemGroup>(collection);
}

std::shared_ptr<const platform::photos::AssetCollection> noAlbum() {
    return nullptr;
}

} // namespace

TEST_F(ConfigurationsTest, ExportedImageBaseNames) {
    // The naming functions take no DAO, so the identifier is set on the shared one. It forms the
    // middle of the internal name: D, 8F3A-11, M, then the image id 7.
    TRConfigurationsDAO::sharedDAO().setUniqueDeviceID(std::string("8F3A-11"));
    // A title wins unless internal naming is asked for or the title is missing or empty; the
    // internal name ignores the suffix. A suffix goes in parentheses, and an empty one adds none.
    // Slash, backslash and NUL each become an underscore, so suffix 1/2 gives (1_2). The explicit
    // length 5 keeps the NUL inside the string. Image id 0 yields no name, even with a title.
    struct Case {
        uint64_t imageID;
        bool internalNaming;
        std::optional<std::string> title;
        std::optional<std::string> suffix;
        std::optional<std::string> expected;
    } cases[] = {
        {7, false, "Well", "2", "Well(2)"},
        {7, true, "Well", "2", "D8F3A-11M7"},
        {7, false, std::nullopt, "2", "D8F3A-11M7"},
        {7, false, "", "2", "D8F3A-11M7"},
        {7, false, "Well", "", "Well"},
        {7, false, "Well", std::nullopt, "Well"},
        {7, false, "Spring (north)", "10", "Spring (north)(10)"},
        {7, false, "../../etc/x", "1/2", ".._.._etc_x(1_2)"},
        {7, false, std::string("a\\b\0c", 5), std::nullopt, "a_b_c"},
        {7, false, "..", std::nullopt, ".."},
        {UINT64_MAX, true, std::nullopt, std::nullopt, "D8F3A-11M18446744073709551615"},
        {0, false, "Well", "2", std::nullopt},
        {0, true, std::nullopt, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected.value_or("nil"));
        EXPECT_EQ(TRExportImageFileBaseName(c.imageID, c.internalNaming, c.title, c.suffix),
                  c.expected);
    }
    EXPECT_EQ(TRImageFileInternalBaseName(7), "D8F3A-11M7");
    EXPECT_EQ(TRImageFileInternalBaseName(0), std::nullopt);
}

TEST_F(ConfigurationsTest, TheDeviceIdentifierIsHeldInMemoryOnly) {
    // An instance of its own, because the shared DAO may still hold the identifier another test
    // gave it.
    TRConfigurationsDAO configurations;
    EXPECT_EQ(configurations.uniqueDeviceID(), std::nullopt);
    configurations.setUniqueDeviceID(std::string("A1"));
    EXPECT_EQ(configurations.uniqueDeviceID(), "A1");
    configurations.setUniqueDeviceID(std::nullopt);
    EXPECT_EQ(configurations.uniqueDeviceID(), std::nullopt);
}

TEST_F(ConfigurationsTest, AWorkingFolderThatNamesNoStoredCategoryYieldsTheRoot) {
    // 1 is the root itself. The test stores no category under the other ids, so they all have to
    // fall back to it.
    for (uint64_t folderID : {uint64_t(1), uint64_t(0), uint64_t(5), uint64_t(3), uint64_t(10000),
                              uint64_t(10001), uint64_t(987654)}) {
        SCOPED_TRACE(folderID);
        settings().setWorkingFolderID(folderID);
        // The category is cached on first use, so each round needs a new instance; otherwise the
        // second id would be answered from the first round.
        TRConfigurationsDAO configurations;
        auto category = configurations.workingCategory();
        ASSERT_TRUE(category);
        EXPECT_EQ(category->itemID(), TRUserCategoryIDUserRoot);
        // The setting is not rewritten.
        EXPECT_EQ(settings().workingFolderID(), folderID);
        // Cached: a later change of the setting is not read again.
        settings().setWorkingFolderID(TRUserCategoryIDUserRoot);
        // Both readings would give the root, so ids could not tell a cached answer from a new one.
        // Comparing the pointers does.
        EXPECT_EQ(configurations.workingCategory(), category);
    }
}

TEST_F(ConfigurationsTest, SettingTheWorkingCategoryStoresItsID) {
    TRConfigurationsDAO configurations;
    auto folder = TRUserCategory::categoryWithID(10005);
    // No row is stored for this folder: the setter keeps the object it is given and writes its id
    // to the settings.
    configurations.setWorkingCategory(folder);
    EXPECT_EQ(configurations.workingCategory(), folder);
    EXPECT_EQ(settings().workingFolderID(), 10005u);
    // Null stands for the root, in the cached category as well as in the stored id.
    configurations.setWorkingCategory(nullptr);
    EXPECT_EQ(configurations.workingCategory()->itemID(), TRUserCategoryIDUserRoot);
    EXPECT_EQ(settings().workingFolderID(), TRUserCategoryIDUserRoot);
}

TEST_F(ConfigurationsTest, DeletingTheWorkingCategoryMakesTheRootCurrent) {
    TRConfigurationsDAO& configurations = TRConfigurationsDAO::sharedDAO();
    auto folder = TRUserCategory::categoryWithID(10005);
    configurations.setWorkingCategory(folder);
    // The checks follow directly on the posts, so they rely on the center delivering before post
    // returns.
    auto& center = platform::NotificationCenter::defaultCenter();

    // Other items, or ids that are no index set, change nothing.
    center.post(TRItemDeleteNotification, nullptr,
                {{"itemIDs", platform::Value(platform::IndexSet{3, 10004, 10006})}});
    // The right id, but as a plain integer instead of an index set; the next post has no itemIDs
    // at all.
    center.post(TRItemDeleteNotification, nullptr, {{"itemIDs", platform::Value(int64_t(10005))}});
    center.post(TRItemDeleteNotification, nullptr, {});
    // The right set under another notification name: an update must not reset the category.
    center.post("com.kesora.tervio.item.update", nullptr,
                {{"itemIDs", platform::Value(platform::IndexSet{10005})}});
    EXPECT_EQ(configurations.workingCategory(), folder);
    EXPECT_EQ(settings().workingFolderID(), 10005u);

    // Any sender.
    int sender = 0;
    // The working folder is one of two deleted ids; being in the set is enough.
    center.post(TRItemDeleteNotification, &sender,
                {{"itemIDs", platform::Value(platform::IndexSet{10001, 10005})}});
    EXPECT_EQ(configurations.workingCategory()->itemID(), TRUserCategoryIDUserRoot);
    EXPECT_EQ(settings().workingFolderID(), 1u);
}

TEST_F(ConfigurationsTest, AnEmptyAlbumIdentifierAnswersAtOnceWithoutALookup) {
    int lookups = 0;
    TRConfigurationsDAO::setMediaGroupLookup([&](const std::string&, KSError*) {
        ++lookups;
        return noAlbum();
    });
    TRConfigurationsDAO configurations;
    // The group has a name but no identifier, so there is nothing to look up, though the name
    // still reaches the settings.
    configurations.setMediaGroup(albumGroup("", "Named"));
    Answer answer;
    configurations.startGetMediaItemGroupWithBlock(recorder(answer));
    EXPECT_EQ(answer.calls, 1);
    // Having no album chosen is a normal state, so the answer carries neither a group nor an
    // error.
    EXPECT_FALSE(answer.group);
    EXPECT_FALSE(answer.error);
    EXPECT_EQ(lookups, 0);
    // The cached album went; the settings stay.
    EXPECT_FALSE(configurations.mediaGroup());
    EXPECT_EQ(settings().mediaGroupName(), "Named");
    // A null block has to be accepted too; the line checks nothing beyond getting through the
    // call.
    configurations.startGetMediaItemGroupWithBlock(nullptr);
}

TEST_F(ConfigurationsTest, AnAlbumThatIsGoneClearsTheStoredAlbum) {
    // Without an error from the lookup, the DAO supplies its own for an album not found; an error
    // from the lookup is handed on with domain and code unchanged.
    struct Case {
        const char* name;
        KSError lookupError;
        std::string domain;
        int64_t code;
    } cases[] = {
        {"nothing found", KSError(), KSErrorDomainKSMediaUltility, 13},
        {"lookup error", KSError("TestAlbumLookupDomain", 3311), "TestAlbumLookupDomain", 3311},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> asked;
        TRConfigurationsDAO::setMediaGroupLookup([&](const std::string& localID, KSError* error) {
            asked.push_back(localID);
            if (c.lookupError)
                *error = c.lookupError;
            return noAlbum();
        });
        TRConfigurationsDAO configurations;
        configurations.setMediaGroup(albumGroup("ALB-1", "Field trip"));
        Answer answer;
        configurations.startGetMediaItemGroupWithBlock(recorder(answer));
        // One request leads to exactly one lookup, with the stored identifier.
        EXPECT_EQ(asked, std::vector<std::string>{"ALB-1"});
        EXPECT_EQ(answer.calls, 1);
        EXPECT_FALSE(answer.group);
        EXPECT_EQ(answer.error.domain(), c.domain);
        EXPECT_EQ(answer.error.code(), c.code);
        // Both outcomes forget the album, in the cache and in the settings, so the next request
        // has no identifier left to ask for.
        EXPECT_FALSE(configurations.mediaGroup());
        EXPECT_EQ(settings().mediaGroupLocalID(), "");
        EXPECT_EQ(settings().mediaGroupName(), "");
    }
}

TEST_F(ConfigurationsTest, AnAlbumMissingFromThePhotoLibraryIsNotFound) {
    // The album is known to the settings only, not set as an object, and with no lookup installed
    // the request goes to the photo library.
    settings().setMediaGroupLocalID(std::string("album:ALB-2"));
    settings().setMediaGroupName(std::string("Old"));
    TRConfigurationsDAO configurations;
    Answer answer;
    configurations.startGetMediaItemGroupWithBlock(recorder(answer));
    EXPECT_EQ(answer.error.code(), TRConfigurationsMediaGroupNotFoundCode);
    EXPECT_EQ(settings().mediaGroupLocalID(), "");
}

TEST_F(ConfigurationsTest, AFoundAlbumIsKeptWithItsCurrentName) {
    TRConfigurationsDAO::setMediaGroupLookup([](const std::string& localID, KSError*) {
        // Returns an album with the requested identifier but a new name, as if it had been renamed
        // since it was stored.
        std::shared_ptr<const platform::photos::AssetCollection> album =
            albumGroup(localID, "Renamed")->originalCollection();
        return album;
    });
    settings().setMediaGroupLocalID(std::string("ALB-3"));
    settings().setMediaGroupName(std::string("Old"));
    TRConfigurationsDAO configurations;
    Answer answer;
    configurations.startGetMediaItemGroupWithBlock(recorder(answer));
    EXPECT_EQ(answer.calls, 1);
    ASSERT_TRUE(answer.group);
    EXPECT_EQ(answer.group->localID(), "ALB-3");
    EXPECT_EQ(answer.group->name(), "Renamed");
    EXPECT_FALSE(answer.error);
    // The object handed to the block is also the one cached, and its current name replaces the old
    // one in the settings.
    EXPECT_EQ(configurations.mediaGroup(), answer.group);
    EXPECT_EQ(settings().mediaGroupLocalID(), "ALB-3");
    EXPECT_EQ(settings().mediaGroupName(), "Renamed");

    configurations.setMediaGroup(nullptr);
    EXPECT_EQ(settings().mediaGroupLocalID(), "");
    EXPECT_EQ(settings().mediaGroupName(), "");
}

TEST_F(ConfigurationsTest, TheStoredAlbumIsLookedUpInThePhotoLibrary) {
    auto library = std::make_shared<platform::photos::FolderPhotoLibrary>();
    platform::photos::PhotoLibrary::setShared(library);
    auto album = library->createAlbum("Field trip", nullptr);
    ASSERT_TRUE(album);
    settings().setMediaGroupLocalID(album->localIdentifier);
    // Deliberately different from the album's title, so the name checked below can only come from
    // the library.
    settings().setMediaGroupName(std::string("Old"));
    TRConfigurationsDAO configurations;
    Answer answer;
    configurations.startGetMediaItemGroupWithBlock(recorder(answer));
    // Put back before the assertion, which would leave the test on failure and let later tests see
    // this library.
    platform::photos::PhotoLibrary::setShared(nullptr);
    ASSERT_TRUE(answer.group) << answer.error.description();
    EXPECT_EQ(answer.group->name(), "Field trip");
    EXPECT_EQ(answer.group->originalCollection()->localIdentifier, album->localIdentifier);
    EXPECT_EQ(settings().mediaGroupName(), "Field trip");
}
