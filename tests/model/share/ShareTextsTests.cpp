// Rich, plain and SMS texts of items. The store is a small stand-in that
// answers notes; the rich text is checked by an independent HTML parser.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <string>

#include "foundation/files/KSFileUtilities.h"
#include "model/feature/TRUserFeatureClass.h"
#include "model/feature/TRUserFeatureClassManager.h"
#include "model/item/TRItem.h"
#include "model/item/TRItemLabelProvider.h"
#include "model/item/TRItemShareTexts.h"
#include "model/item/TRMapAnnotation.h"
#include "model/item/TRMapTextOverlay.h"
#include "model/item/TRUserNonMapItems.h"
#include "model/item/TRUserTextOverlay.h"
#include "model/label/TRTextLabelExpressionManager.h"
#include "model/property/TRPropertyItem.h"
#include "model/property/TRPropertyRelationItem.h"
#include "model/store/TRItemStore.h"
#include "platform/Bundle.h"
#include "platform/Format.h"
#include "platform/Paths.h"
#include "store/settings/TRAppInfo.h"
#include "support/TestHome.h"

namespace {

using namespace TRItemShareTexts;

// Expected texts are built from the same bundle as the shared texts, so the tests do not depend on
// the language.
std::string localized(const std::string& key) {
    return platform::Bundle::main()->localizedStringForKeyValueTable(key, std::nullopt);
}

// Answers notes by item id; every other read answers "none".
class NoteStore : public TRItemStore {
public:
    // Keyed by item id. A test fills it before it asks for a text.
    std::map<uint64_t, std::string> notes;

    // Runs the block at once on the caller's thread, so its results are there when the call
    // returns.
    void queryWithBlock(const std::function<void(TRItemStore&)>& block) override { block(*this); }
    uint64_t iconIDOfItemID(uint64_t) override { return 0; }
    std::shared_ptr<TRItem> itemOfIDWithDetailAndLayerStyleApplied(uint64_t, KSError*) override {
        return nullptr;
    }
    // An id without an entry answers nullopt, which is not the same as an empty note.
    std::optional<std::string> noteOfItemID(uint64_t itemID) override {
        auto found = notes.find(itemID);
        return found == notes.end() ? std::nullopt : std::optional<std::string>(found->second);
    }
    // The locks do nothing, so the notes must not be changed while another thread reads them.
    void lockForRead() override {}
    void unlockForRead() override {}
};

// Puts a store of its own behind the shared DAO for the length of one test. GoogleTest builds a
// new fixture for each test, so every test starts without notes.
class ShareTextsTest : public ::testing::Test {
protected:
    void SetUp() override { TRItemStore::setSharedDAO(store_); }
    // The shared DAO is global and would otherwise keep this store alive and answering after the
    // test.
    void TearDown() override { TRItemStore::setSharedDAO(nullptr); }

    std::shared_ptr<NoteStore> store_ = std::make_shared<NoteStore>();
};

// Turns on the custom properties as well as the notes, in spite of its name.
TRRichDescriptionOptions notesOnly() {
    TRRichDescriptionOptions options;
    options.notes = true;
    options.customProperties = true;
    return options;
}

// Makes a point without title or item id; tests add these where the text depends on them.
std::shared_ptr<TRMapAnnotation> pointAt(double latitude, double longitude, TRCoordinateType type,
                                         float altitude) {
    auto point = std::make_shared<TRMapAnnotation>(TRLocationCoordinateMake(latitude, longitude),
                                                   type, TRAnnotationTypeDropPin);
    point->setRecordAltitude(altitude);
    return point;
}

} // namespace

TEST_F(ShareTextsTest, BareTitledItemHasAnEmptyRichText) {
    // Id 0 stands for an item that is not stored.
    auto item = TRItem::itemWithIDTitleSubtitle(0, "Oak", std::nullopt);
    EXPECT_EQ(formatedRichDescriptionForShareWithOptions(*item, {}), "");
    EXPECT_EQ(formatedRichDescriptionForShareWithOptions(*item, notesOnly()), "");
    EXPECT_EQ(formatedSimpleDescription(*item), "Oak\n");
    // Without a title the simple text opens with the localized default title, and the subtitle
    // follows on a line of its own.
    auto untitled = TRItem::itemWithIDTitleSubtitle(0, std::nullopt, "sub");
    EXPECT_EQ(formatedSimpleDescription(*untitled),
              localized("ShareItem_Default_Title") + "\nsub\n");
}

TEST_F(ShareTextsTest, SubtitleAndNotesAreTwoDivs) {
    store_->notes[5] = "<p>growing</p>";
    // The subtitle is plain text and gets escaped, with its spaces turned into non-breaking ones.
    // The note is already HTML and goes in unchanged.
    auto item = TRItem::itemWithIDTitleSubtitle(5, "Oak", "tall & old");
    EXPECT_EQ(formatedRichDescriptionForShareWithOptions(*item, notesOnly()),
              "<div id=\"com.kesora.tervio.subtitle\">\ntall&nbsp;&amp;&nbsp;old\n</div>"
              "\n<br/>\n"
              "<div id=\"com.kesora.tervio.notes\">\n<b>" +
                  localized("Detail_Title_Notes") + "</b>: <br/>\n<p>growing</p>\n</div>");
    // Notes only when asked for, and only of stored items.
    EXPECT_EQ(formatedRichDescriptionForShareWithOptions(*item, {}),
              "<div id=\"com.kesora.tervio.subtitle\">\ntall&nbsp;&amp;&nbsp;old\n</div>");
    // With id 0 no note is looked up, so there is no notes block even though the options ask for
    // one.
    auto unsaved = TRItem::itemWithIDTitleSubtitle(0, "Oak", std::nullopt);
    EXPECT_EQ(formatedRichDescriptionForShareWithOptions(*unsaved, notesOnly()), "");
}

// A note with scripts carries its prelude, whether or not a shared pointer
// owns the item.
TEST_F(ShareTextsTest, NoteScriptsGetTheirPrelude) {
    store_->notes[6] = "<script>Title()</script>";
    // The script tag in the note brings in a block that sets up a feature object with the item's
    // title and subtitle. A missing subtitle becomes an empty string there.
    std::string prelude = "<div id=\"com.kesora.tervio.notes\">\n<b>" +
                          localized("Detail_Title_Notes") +
                          "</b>: <br/>\n<script id=\"feature-data\">\nvar feature = feature || "
                          "{};\nfeature.title=\"Oak\";\nfeature.subtitle=\"\";\n";
    // Comparing rfind from position 0 with 0 tests for a prefix: what follows the prelude is left
    // open.
    auto shared = TRItem::itemWithIDTitleSubtitle(6, "Oak", std::nullopt);
    EXPECT_EQ(formatedRichDescriptionForShareWithOptions(*shared, notesOnly()).rfind(prelude, 0),
              0u);
    // Lives on the stack, so no shared_ptr owns it; the prelude has to be made from the plain
    // reference.
    TRItem held;
    held.setItemID(6);
    held.setTitle("Oak");
    EXPECT_EQ(formatedRichDescriptionForShareWithOptions(held, notesOnly()).rfind(prelude, 0), 0u)
        << formatedRichDescriptionForShareWithOptions(held, notesOnly());
}

TEST_F(ShareTextsTest, NoteWithATableGetsTheStyleBlockWithoutRule) {
    // The table inside the note is enough to bring in the style block, although the item has no
    // property table of its own.
    store_->notes[5] = "<table><tr><td>1</td></tr></table>";
    auto item = TRItem::itemWithIDTitleSubtitle(5, "Oak", std::nullopt);
    std::string text = formatedRichDescriptionForShareWithOptions(*item, notesOnly());
    // The argument of styleBlock is the extra rule for property tables. Here it is empty, and the
    // next check pins the fixed part of the block character by character.
    EXPECT_EQ(text.rfind(styleBlock(""), 0), 0u) << text;
    EXPECT_EQ(styleBlock(""),
              "<style>\ntable{border-collapse:collapse; margin:5 5 10 0px;}\ntable td{border: 1px "
              "solid #e0e0e0; padding:5px;}\ntable .head {font-weight: bold; "
              "background-color:#f9f8f8;}\ntable .light {background-color: #f9f8f8;}\ntable .dark "
              "{background-color: #f3f2f2;}\n</style>\n");
}

TEST_F(ShareTextsTest, PictureAndTableWidths) {
    auto point = pointAt(48.2, 16.37, TRCoordinateTypeReal, 120);
    TRRichDescriptionOptions options;
    options.pictureSource = "files/p.jpg";
    // A format string: the width of each case fills the %u.
    std::string rule = ".datatablebox table {max-width=%upx; margin:5 5 5 0px;}\n";
    // The table is 200 wider than the picture's largest side, and a side of 0 counts as 400. So 0
    // gives 600 and 300 gives 500. Without a picture the side is ignored and the width is 600
    // again.
    struct Case {
        uint32_t side;
        bool picture;
        uint32_t width;
        std::string img;
    } cases[] = {
        {0, true, 600, "<img style=\"max-width: 400px;max-height: 400px;\" src=\"files/p.jpg\"/>"},
        {300, true, 500,
         "<img style=\"max-width: 300px;max-height: 300px;\" src=\"files/p.jpg\"/>"},
        {300, false, 600, ""},
    };
    for (const Case& c : cases) {
        options.pictureLargestSide = c.side;
        options.pictureSource =
            c.picture ? std::optional<std::string>("files/p.jpg") : std::nullopt;
        std::string text = formatedRichDescriptionForShareWithOptions(*point, options);
        EXPECT_EQ(text.rfind(styleBlock(KSFormat(rule, c.width)), 0), 0u) << text;
        if (c.picture) {
            // The picture has a div of its own ahead of the base properties, with a line break
            // between the two.
            EXPECT_NE(text.find("<div>\n" + c.img + "\n</div>\n<br/>\n<div id=\"tervio-base-"),
                      std::string::npos)
                << text;
        }
    }
}

TEST(ShareTableTest, PairsPerRow) {
    // Three pairs at two per row make two rows. The second one is filled up with two empty cells
    // so that both have four, and the row colours alternate. A missing id is written as an empty
    // attribute.
    TRShareProperties three = {{"a", "1"}, {"b", "2"}, {"c", "3"}};
    EXPECT_EQ(nameValueTableDiv(std::nullopt, "datatablebox", three, 2),
              "<div id=\"\" class=\"datatablebox\">\n  <table>\n"
              "    <tr style=\"background-color: #f9f8f8;\">\n"
              "      <td><b>a</b></td>\n      <td>1</td>\n      <td><b>b</b></td>\n"
              "      <td>2</td>\n    </tr>\n"
              "    <tr style=\"background-color: #f3f2f2;\">\n"
              "      <td><b>c</b></td>\n      <td>3</td>\n      <td></td>\n      <td></td>\n"
              "    </tr>\n  </table>\n</div>");
    // A single pair makes a row of just two cells, without filling, though two pairs would fit.
    // The name is escaped.
    EXPECT_EQ(nameValueTableDiv("one", "box", {{"x<y", "v"}}, 2),
              "<div id=\"one\" class=\"box\">\n  <table>\n"
              "    <tr style=\"background-color: #f9f8f8;\">\n"
              "      <td><b>x&lt;y</b></td>\n      <td>v</td>\n    </tr>\n  </table>\n</div>");
    // No pairs give no table at all, not an empty one.
    EXPECT_EQ(nameValueTableDiv("none", "box", {}, 1), std::nullopt);
}

TEST_F(ShareTextsTest, RichTextIsWellFormedHTML) {
    // The shell's own lookup tells whether the parser is there. Without it the test is skipped and
    // does not count as failed.
    if (tervio::test::runCommand("command -v xmllint").status != 0)
        GTEST_SKIP() << "xmllint is not installed";
    store_->notes[9] = "<p>note with <b>bold</b></p><table><tr><td>t</td></tr></table>";
    auto point = pointAt(48.2, 16.37, TRCoordinateTypeReal, 120);
    point->setItemID(9);
    // Title, subtitle and camera model carry angle brackets, quotes and an ampersand, which would
    // upset the parser if they reached the page unescaped as markup.
    point->setTitle("Oak <1>");
    point->setSubtitle("a \"quoted\" & <tagged>\nsubtitle");
    TRRichDescriptionOptions options = notesOnly();
    options.pictureSource = "files/p.jpg";
    options.cameraDataTables = true;
    // The camera model sits in a nested dictionary under the key {TIFF}, while the pixel size is
    // at the top level.
    options.pictureMetadata = platform::Dictionary{
        {"{TIFF}", platform::Value(platform::Dictionary{{"Model", platform::Value("Cam <X>")}})},
        {"PixelWidth", platform::Value(int64_t(640))},
        {"PixelHeight", platform::Value(int64_t(480))},
    };
    std::string text = formatedRichDescriptionForShareWithOptions(*point, options);
    // Both tables must be present before the parser runs; otherwise a text without them could pass
    // as well formed and prove little.
    ASSERT_NE(text.find("tervio-image-metadata"), std::string::npos) << text;
    ASSERT_NE(text.find("tervio-base-properties"), std::string::npos) << text;
    // The rich text is a fragment, so it is wrapped in a small page that states its charset.
    std::string page = "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"></head><body>\n" +
                       text + "\n</body></html>\n";
    std::string path = platform::paths::join(tervio::test::testHome(), "share.html");
    ASSERT_TRUE(KSFileWriteContents(path, platform::Bytes(page.begin(), page.end())));
    // The path stands in single quotes for the shell, so it must not contain one itself. With
    // --noout the page is not printed back, which leaves the output to the parser's messages.
    tervio::test::CommandResult result =
        tervio::test::runCommand("xmllint --html --noout '" + path + "'");
    EXPECT_EQ(result.status, 0) << result.output << "\n" << page;
    // Any message from the parser fails the test too, whatever the exit status says.
    EXPECT_EQ(result.output, "") << page;
}

TEST_F(ShareTextsTest, AltitudeZeroInSimpleTextNotInProperties) {
    // An altitude of exactly 0 is where the two texts part: the simple text states it after the
    // position, while the properties leave it out and hold the position alone.
    auto point = pointAt(48.2, 16.37, TRCoordinateTypeReal, 0);
    point->setTitle("Oak");
    TRShareProperties properties = propertiesForShare(*point);
    ASSERT_EQ(properties.size(), 1u);
    EXPECT_EQ(properties[0].first, localized("Detail_Title_Position"));
    std::string simple = formatedSimpleDescription(*point);
    EXPECT_EQ(simple.rfind("Oak\n", 0), 0u);
    // The position followed by a comma is the sign that an altitude comes next; the same search is
    // used below to show that there is none.
    std::string altitudeLine = properties[0].second + ", ";
    EXPECT_NE(simple.find(altitudeLine), std::string::npos) << simple;
    std::string footer =
        KSFormat(localized("ShareItem_Footer_ShareFrom"), TRAppInfo::appName().value_or(""));
    // Compares the tail only. If the text were shorter than the footer, the subtraction would wrap
    // round and substr would throw.
    EXPECT_EQ(simple.substr(simple.size() - footer.size()), footer) << simple;

    auto high = pointAt(48.2, 16.37, TRCoordinateTypeReal, 120);
    EXPECT_EQ(propertiesForShare(*high).size(), 2u);
    // -100000 counts as no altitude, so it is missing from the simple text as well, unlike 0.
    auto none = pointAt(48.2, 16.37, TRCoordinateTypeReal, -100000);
    EXPECT_EQ(propertiesForShare(*none).size(), 1u);
    EXPECT_EQ(formatedSimpleDescription(*none).find(properties[0].second + ", "),
              std::string::npos);
}

TEST_F(ShareTextsTest, SMSTextCarriesTheTypeInChinaOnly) {
    // The link gives coordinates with six decimals and a percent-encoded name. The GCJ02 point at
    // 39.9, 116.4 also carries ctype=1, while the real one at 48.2, 16.37 carries no type.
    struct Case {
        double latitude, longitude;
        TRCoordinateType type;
        std::string link;
    } cases[] = {
        {48.2, 16.37, TRCoordinateTypeReal,
         "trps://place?lat=48.200000&lng=16.370000&name=Oak%20A"},
        {39.9, 116.4, TRCoordinateTypeGCJ02,
         "trps://place?lat=39.900000&lng=116.400000&ctype=1&name=Oak%20A"},
    };
    for (const Case& c : cases) {
        auto point = pointAt(c.latitude, c.longitude, c.type, 0);
        point->setTitle("Oak A");
        std::string sms = formatedSMSDescription(*point);
        // Checks the header line and the link as a prefix; the lines after them are left open.
        EXPECT_EQ(sms.rfind(localized("ShareItem_SMS_Place_Header") + "\n" + c.link + "\n", 0), 0u)
            << sms;
    }
}

TEST_F(ShareTextsTest, ShortcutAnswersWithItsOrigin) {
    auto origin = pointAt(48.2, 16.37, TRCoordinateTypeReal, 0);
    origin->setTitle("Origin");
    auto shortcut = std::make_shared<TRUserShortcut>();
    shortcut->setOriginItem(origin);
    // The shortcut has no title or position of its own here, so equal texts can only come from its
    // origin item.
    EXPECT_EQ(formatedSimpleDescription(*shortcut), formatedSimpleDescription(*origin));
    EXPECT_EQ(propertiesForShare(*shortcut), propertiesForShare(*origin));
}

TEST_F(ShareTextsTest, ScreenshotRegion) {
    auto screenshot = std::make_shared<TRUserScreenshot>();
    // The first corner is the south-west one and the second the north-east one.
    screenshot->setRecordBoundingRegionWithType(
        TRCoordinateRegion{TRLocationCoordinateMake(48, 16), TRLocationCoordinateMake(49, 17)},
        TRCoordinateTypeReal);
    TRShareProperties properties = propertiesForShare(*screenshot);
    // The count must be right before index 5 is read, so a wrong one ends the test here.
    ASSERT_EQ(properties.size(), 6u);
    EXPECT_EQ(properties[0].first, localized("Detail_Title_RegionN"));
    EXPECT_EQ(properties[5].first, localized("Detail_Title_Area"));
    // The latitudes are swapped, 49 before 48, which makes the region invalid: it gives no
    // properties at all, not even some of the six.
    screenshot->setRecordBoundingRegionWithType(
        TRCoordinateRegion{TRLocationCoordinateMake(49, 16), TRLocationCoordinateMake(48, 17)},
        TRCoordinateTypeReal);
    EXPECT_TRUE(propertiesForShare(*screenshot).empty());
}

// The custom properties of an item of a class with scripts: the script's
// result and the other values escaped, photos through the caller's renderer
// with their camera table.
TEST_F(ShareTextsTest, CustomPropertiesTable) {
    // Shortens the making of a user-defined property; the id must differ between the properties of
    // one class.
    auto property = [](uint64_t id, const char* name, TRPropertyValueType type) {
        return TRPropertyItem::itemWithIDPropertyTypeValueTypeName(id, TRItemPropertyTypeUserDefine,
                                                                   type, name);
    };
    // JavaScript multiplies before it joins, so the result is the text <b>42. It must show up
    // escaped in the table.
    DTValue script = DTValue::javascriptStringValueOf("'<b>' + 6 * 7");
    DTValue text = DTValue::stringValueOf("a & b");
    auto featureClass = std::make_shared<TRUserFeatureClass>();
    featureClass->setItemID(30);
    // The accessor returns a reference, so this assignment replaces the class's own list. The
    // photo has no stored value; its cell is filled by the renderer below.
    featureClass->customPropertyRelations() = {
        TRPropertyRelationItem::relationWithPropertyAndValue(
            property(1, "Answer", TRPropertyValueTypeScript), &script),
        TRPropertyRelationItem::relationWithPropertyAndValue(
            property(2, "Photo", TRPropertyValueTypePhoto), nullptr),
        TRPropertyRelationItem::relationWithPropertyAndValue(
            property(3, "Note", TRPropertyValueTypeText), &text)};
    // The class itself shares its own values.
    TRRichDescriptionOptions options;
    options.customProperties = true;
    options.cameraDataTables = true;
    // Returns the HTML for the cell and hands the picture's metadata back through the pointer. The
    // HTML goes in unescaped, unlike the text values, and the metadata becomes a camera table in
    // the same cell, right behind the image.
    options.photoPropertyRenderer = [](const TRPropertyRelationItem& relation,
                                       std::optional<platform::Dictionary>* metadata) {
        *metadata = platform::Dictionary{
            {"{TIFF}", platform::Value(platform::Dictionary{{"Model", platform::Value("Cam")}})}};
        return "<img src=\"" + relation.property()->name() + ".jpg\"/>";
    };
    std::string text2 = formatedRichDescriptionForShareWithOptions(*featureClass, options);
    EXPECT_NE(text2.find("<td><b>Answer</b></td>\n      <td>&lt;b&gt;42</td>"), std::string::npos)
        << text2;
    EXPECT_NE(text2.find("<td><b>Photo</b></td>\n      <td><img src=\"Photo.jpg\"/><div id=\"\" "
                         "class=\"datatablebox\">"),
              std::string::npos)
        << text2;
    EXPECT_NE(text2.find("<td>Cam</td>"), std::string::npos) << text2;
    EXPECT_NE(text2.find("<td><b>Note</b></td>\n      <td>a&nbsp;&amp;&nbsp;b</td>"),
              std::string::npos)
        << text2;
    // A photo property counts as a picture: the table width follows 400.
    EXPECT_EQ(
        text2.rfind(styleBlock(".datatablebox table {max-width=600px; margin:5 5 5 0px;}\n"), 0),
        0u);
    // Without a renderer a photo has no value.
    options.photoPropertyRenderer = nullptr;
    EXPECT_NE(formatedRichDescriptionForShareWithOptions(*featureClass, options)
                  .find("<td><b>Photo</b></td>\n      <td></td>"),
              std::string::npos);

    // A member of the class without rows gets the class's script.
    TRUserFeatureClassManager::sharedManager().setFeatureClasses({featureClass});
    auto point = pointAt(48.2, 16.37, TRCoordinateTypeReal, 0);
    point->setAssociatedClassID(30);
    std::string member = formatedRichDescriptionForShareWithOptions(*point, options);
    // The manager is shared by the whole process, so the class is taken out again as soon as the
    // text exists.
    TRUserFeatureClassManager::sharedManager().setFeatureClasses({});
    EXPECT_NE(member.find("<td>&lt;b&gt;42</td>"), std::string::npos) << member;
    // Only the script is taken over from the class: the note's row appears, but the class's own
    // value, a & b, does not.
    EXPECT_NE(member.find("<td><b>Note</b></td>\n      <td></td>"), std::string::npos) << member;
}

// An oriented picture is shown through the bound transform inside a box of
// the shown size; unbound, or without a pixel size, in the plain form. The
// transform gets the image orientation (EXIF 6 is "right", 3).
TEST_F(ShareTextsTest, OrientedPictureUsesTheBoundTransform) {
    auto item = TRItem::itemWithIDTitleSubtitle(0, "Oak", std::nullopt);
    TRRichDescriptionOptions options;
    options.pictureSource = "p.jpg";
    options.pictureLargestSide = 200;
    options.pictureMetadata = platform::Dictionary{{"Orientation", platform::Value(int32_t(6))},
                                                   {"PixelWidth", platform::Value(int32_t(400))},
                                                   {"PixelHeight", platform::Value(int32_t(300))}};
    // The plain form is expected three times below: with no transform bound, without a pixel size
    // and without an orientation.
    std::string plain =
        "<div>\n<img style=\"max-width: 200px;max-height: 200px;\" src=\"p.jpg\"/>\n</div>";
    // Must run before the transform is bound. The metadata is already complete, so only the
    // missing transform accounts for the plain form.
    EXPECT_EQ(formatedRichDescriptionForShareWithOptions(*item, options), plain);

    // A fake that writes its arguments into the result, so the expected style shows what was
    // passed: orientation 3 and the unrotated size of 400 by 300. With a box of 200 by 200 the
    // shown width is 200 * 300 / 400 = 150 and the height 200, the size of the outer div.
    TRSetShareImageOrientationTransform([](int64_t orientation, double width, double height,
                                           double boxWidth, double boxHeight, KSGSize* shown) {
        *shown = KSGSize{boxWidth * height / width, boxHeight};
        return std::optional<std::string>(
            KSFormat("o%lld %.0fx%.0f", (long long)orientation, width, height));
    });
    EXPECT_EQ(formatedRichDescriptionForShareWithOptions(*item, options),
              "<div style='width:150px;height:200px;overflow: hidden;'>\n"
              "  <img src =\"p.jpg\" style=\"-webkit-transform-origin:0 0; "
              "-webkit-transform:o3 400x300\">\n</div>");
    // The transform is still bound here, so the plain form comes from the missing pixel size.
    options.pictureMetadata = platform::Dictionary{{"Orientation", platform::Value(int32_t(6))}};
    EXPECT_EQ(formatedRichDescriptionForShareWithOptions(*item, options), plain);
    // A picture that does not state its orientation is shown as it is.
    options.pictureMetadata = platform::Dictionary{{"PixelWidth", platform::Value(int32_t(400))},
                                                   {"PixelHeight", platform::Value(int32_t(300))}};
    EXPECT_EQ(formatedRichDescriptionForShareWithOptions(*item, options), plain);
    // The transform is global; an empty function unbinds it, so later tests get the plain form
    // again.
    TRSetShareImageOrientationTransform({});
}

TEST_F(ShareTextsTest, TextOverlayTellsItsExpressionAndLabel) {
    auto overlay = std::make_shared<TRMapTextOverlay>();
    overlay->setTitle("Gate");
    overlay->setText("[:name]");
    TRShareProperties properties = propertiesForShare(*overlay);
    // With an expression there are two rows, first the expression as written and then the label
    // made from it. Without one, the label text moves to the front.
    ASSERT_EQ(properties.size(), 2u);
    EXPECT_EQ(properties[0],
              std::make_pair(localized("Detail_Title_LabelExpression"), std::string("[:name]")));
    EXPECT_EQ(properties[1].first, localized("Detail_Title_LabelText"));
    overlay->setText(std::nullopt);
    EXPECT_EQ(propertiesForShare(*overlay).front().first, localized("Detail_Title_LabelText"));
}

// The label text is the label manager's evaluation of the expression, asked
// without its cache.
TEST_F(ShareTextsTest, TextOverlayLabelIsTheEvaluatedExpression) {
    // The label provider is global, so the one in use is kept and put back at the end. The checks
    // in between are EXPECTs, which do not leave the test when they fail, so the restoring lines
    // still run.
    std::shared_ptr<TRItemLabelProvider> previous = TRItemLabelProvider::sharedManager();
    auto manager = TRTextLabelExpressionManager::sharedManager();
    TRItemLabelProvider::setSharedManager(manager);
    // Starts from empty caches, so a label left behind by an earlier test cannot answer for this
    // item.
    manager->clearAllCaches();
    auto overlay = std::make_shared<TRUserTextOverlay>();
    overlay->setItemID(12);
    overlay->setTitle("Gate");
    overlay->setText("[:name] + '!'");
    EXPECT_EQ(propertiesForShare(*overlay).back(),
              std::make_pair(localized("Detail_Title_LabelText"), std::string("Gate!")));
    // The title changes without any cache being cleared. An answer from a cache would still be
    // Gate!, so Door! shows that the expression was evaluated anew.
    overlay->setTitle("Door");
    EXPECT_EQ(propertiesForShare(*overlay).back().second, "Door!");
    manager->clearAllCaches();
    TRItemLabelProvider::setSharedManager(previous);
}
