/*
 * Checks what the share tells about an item's picture: the details of one picture, the errors when
 * there is none to show, and the list of pictures found in an item's folder. The survey's photo is
 * the one item with an attached file, and the tests get the other situations by changing that
 * store: a link is set on the region, the photo's file is deleted, or a folder without pictures is
 * added. The order matters in the error test, where the deletion affects whatever is asked after
 * it.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/Bundle.h"
#include "store/files/TRUserDataDirManager.h"
#include "webshare/json/WebShareJSONTestSupport.h"

using namespace tervio::test;

namespace {

class WebShareMediaTest : public WebShareJSONTest {};

TEST_F(WebShareMediaTest, MediaInfoOfAPhoto) {
    WebShareSurvey s = buildSurvey();
    nlohmann::json info =
        parsedByPython(answer({{"operation", "mediainfo"}, {"id", std::to_string(s.photo)}}));
    EXPECT_EQ(info["type"], "photo");
    EXPECT_EQ(info["orientation"], 1);
    // These are the measures of the picture that attachPhoto draws, read back from the stored
    // JPEG.
    EXPECT_EQ(info["size"], (nlohmann::json{{"width", 120}, {"height", 80}}));
    // The size of the file is sent as text, so only its presence is checked and not its exact
    // form.
    EXPECT_TRUE(info["filesize"].is_string());
    EXPECT_FALSE(info["filesize"].get<std::string>().empty());
}

TEST_F(WebShareMediaTest, MediaInfoErrors) {
    WebShareSurvey s = buildSurvey();
    auto localized = [](const char* key) {
        return platform::Bundle::main()->localizedStringForKeyValueTable(key, std::nullopt);
    };
    // Media linked from elsewhere is no local file to show.
    KSError error;
    // Gives the region a web address as its media. It then has media, unlike the placemark, but
    // none that can be previewed, which is why the two get the different codes 18 and 17.
    ASSERT_TRUE(TRUserDataDAO::updateWithBlock(&error, [&](TRUserDataDAO& store, KSError* e) {
        return store.updateSystemPropertyOfIDWithStringValueForItemOfID(
            3, std::string("https://example.invalid/a.jpg"), s.region, e);
    })) << error.description();
    std::vector<std::string> answers = {
        answer({{"operation", "mediainfo"}, {"id", "0"}}),
        answer({{"operation", "mediainfo"}}),
        answer({{"operation", "mediainfo"}, {"id", std::to_string(s.placemark)}}),
        answer({{"operation", "mediainfo"}, {"id", std::to_string(s.region)}}),
    };
    // The photo's file gone from the attached-file folder.
    uint64_t imageID = dao()->mediaIDOfItemID(s.photo);
    // The file goes only after the first four answers are collected. The row in the store stays,
    // so the fifth question meets an image id with no file behind it.
    std::filesystem::remove(folder().imageFilePathOfID(imageID));
    answers.push_back(answer({{"operation", "mediainfo"}, {"id", std::to_string(s.photo)}}));
    std::vector<nlohmann::json> parsed = parsedAllByPython(answers);
    EXPECT_EQ(parsed[0]["error"], 3);
    EXPECT_EQ(parsed[0]["errorMessage"], localized("Share_Web_Error_Invalid_ItemID"));
    // A request without an id is refused with the same code as id 0.
    EXPECT_EQ(parsed[1]["error"], 3);
    EXPECT_EQ(parsed[2]["error"], 17);
    EXPECT_EQ(parsed[2]["errorMessage"], localized("Share_Web_No_Media"));
    EXPECT_EQ(parsed[3]["error"], 18);
    EXPECT_EQ(parsed[3]["errorMessage"], localized("Share_Web_Not_Support_Preview_Media"));
    // The store answers no media for an image whose file is missing.
    EXPECT_EQ(parsed[4]["error"], 17);
}

TEST_F(WebShareMediaTest, MediaListOfTheNeighbours) {
    WebShareSurvey s = buildSurvey();
    // The question names the placemark, which has no picture itself. The answer lists the pictures
    // of its folder, here just the photo.
    nlohmann::json list =
        parsedByPython(answer({{"operation", "medialist"}, {"id", std::to_string(s.placemark)}}));
    ASSERT_EQ(list["medias"].size(), 1u);
    EXPECT_EQ(list["medias"][0]["itemID"], s.photo);
    // Here mediaID is a plain number, whereas a folder listing writes it as a quoted one.
    EXPECT_EQ(list["medias"][0]["mediaID"], dao()->mediaIDOfItemID(s.photo));
    // Nothing beside the item, and no item: empty bodies.
    uint64_t lonely = addPlacemark("Alone", 1, 2, addFolder("Empty"));
    EXPECT_FALSE(ask({{"operation", "medialist"}, {"id", std::to_string(lonely)}}));
    EXPECT_FALSE(ask({{"operation", "medialist"}, {"id", "0"}}));
    EXPECT_FALSE(ask({{"operation", "medialist"}, {"id", "999999"}}));
}

} // namespace
