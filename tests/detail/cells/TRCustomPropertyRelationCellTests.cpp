/*
 * Checks the table cells that show one property of an item as a name button with a value: the
 * plain cell, the script cell and the photo cell. Each test builds a relation, hands it to a cell
 * through its long setter together with the edit and ellipsis flags, and reads back labels,
 * colours, frames or the image. Photos are loaded away from the main thread through a static
 * loader, so the tests replace that loader and pump the main run loop until a result lands. The
 * fixture puts the loader back afterwards, since it is shared by all photo cells.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "detail/cells/TRCustomPropertyRelationCell.h"
#include "foundation/image/KSMediaUtility.h"
#include "foundation/text/KSURLExtension.h"
#include "platform/Device.h"
#include "platform/Dispatch.h"
#include "platform/Paths.h"
#include "support/TestHome.h"
#include "uikit/scheme/TRUIResourceManager.h"

using platform::Rect;

namespace {

// A text of nullopt makes a relation without a value, which the tests keep apart from an empty
// string. A featureClassID of 0 stands for no class and must leave the class mark hidden. The
// property ID 7 is arbitrary, as no check here reads it.
std::shared_ptr<TRPropertyRelationItem> relationOf(TRPropertyValueType valueType,
                                                   const std::string& name,
                                                   std::optional<std::string> text,
                                                   uint64_t featureClassID = 0) {
    auto property = TRPropertyItem::itemWithIDPropertyTypeValueTypeNameFeatureClassID(
        7, TRItemPropertyTypeUserDefine, valueType, name, featureClassID);
    return TRPropertyRelationItem::relationWithPropertyAndFormattedString(property, text);
}

// The image ID comes back to the loader as source.imageID, so a test can choose the result of each
// load by the number it passes here.
std::shared_ptr<TRPropertyRelationItem> photoRelation(uint64_t imageID) {
    auto relation = relationOf(TRPropertyValueTypePhoto, "Photo", std::nullopt);
    relation->setImageIDValue(imageID);
    return relation;
}

// Records which cell reported each tap, in order. The pointers do not own the cells and serve only
// for comparing identity; after a cell is gone they must not be followed.
class NameTaps : public TRCustomPropertyRelationCellDelegate {
public:
    std::vector<TRCustomPropertyRelationCell*> tapped;
    void customPropertyRelationCellDidTapName(TRCustomPropertyRelationCell& cell) override {
        tapped.push_back(&cell);
    }
};

// Restores the cell's own photo loader.
class RelationCellTest : public ::testing::Test {
protected:
    // The loader is static and would outlive the test, along with whatever it captured. Draining
    // afterwards runs the blocks still queued for the main loop here, instead of in the middle of
    // the next test.
    void TearDown() override {
        TRPhotoPropertyRelationCell::setPhotoLoaderForTesting({});
        platform::RunLoop::drainMain();
    }
};

} // namespace

// One cell takes all the rows in turn, so each row must also undo what the row before it left
// behind: the second shows the class mark and drops editing, the third hides the mark and brings
// editing back.
TEST_F(RelationCellTest, NameValueMarkAndEditing) {
    TRUIResourceManager& scheme = TRUIResourceManager::currentScheme();
    struct Case {
        std::optional<std::string> value;
        uint64_t featureClassID;
        bool edit;
        bool ellipsis;
        std::string shown;
    };
    // The ellipsis replaces only a value that exists. The third row turns "Oak" into "...", while
    // the fourth asks for an ellipsis too but has no value and stays empty.
    const std::vector<Case> cases = {
        {std::string("Oak"), 0, true, false, "Oak"}, {std::string("Oak"), 12, false, false, "Oak"},
        {std::string("Oak"), 0, true, true, "..."},  {std::nullopt, 0, true, true, ""},
        {std::nullopt, 0, false, false, ""},
    };
    auto taps = std::make_shared<NameTaps>();
    auto cell = std::make_shared<TRCustomPropertyRelationCell>("relation", taps);
    // The name is drawn by the button, and the text label keeps a single space before and after a
    // relation is set. Its frame still matters: PhotoLayoutUnderTheNameRow lines the photo up with
    // its left edge.
    EXPECT_EQ(cell->textLabel()->text(), " ");
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.value.value_or("(none)") << " fc " << c.featureClassID
                                        << " edit " << c.edit << " ellipsis " << c.ellipsis);
        // Compared as a difference, so the check does not depend on the flag's starting value: one
        // call of the setter raises it by exactly one, whatever the arguments.
        uint64_t before = cell->syncFlag();
        cell->setPropertyRelationEnableEditValueShowValueAsEllipsis(
            relationOf(TRPropertyValueTypeText, "Tree", c.value, c.featureClassID), c.edit,
            c.ellipsis);
        EXPECT_EQ(cell->syncFlag(), before + 1);
        EXPECT_EQ(cell->nameButton()->titleForState(platform::ControlStateNormal), "Tree");
        EXPECT_EQ(cell->textLabel()->text(), " ");
        EXPECT_EQ(cell->detailTextLabel()->text(), c.shown);
        EXPECT_EQ(cell->featureClassMark()->isHidden(), c.featureClassID == 0);
        // The colour follows the edit flag and not the presence of a value: the fourth row has
        // nothing to show but still gets the colour of an editable one.
        EXPECT_EQ(cell->detailTextLabel()->textColor(),
                  c.edit ? scheme.cellValueTitleColor() : scheme.cellDisabledTitleColor());
        EXPECT_EQ(bool(cell->editingAccessoryView()), c.edit);
        EXPECT_EQ(cell->enableEditValue(), c.edit);
        EXPECT_EQ(cell->showValueAsEllipsis(), c.ellipsis);
    }
    // While highlighted the name takes the title's highlighted colour.
    platform::Color highlight{0.9, 0.1, 0.1, 1};
    // The colour is set on the text label although the button draws the name, so the cell has to
    // carry it over to the button's normal state and put the action colour back when the highlight
    // ends.
    cell->textLabel()->setHighlightedTextColor(highlight);
    cell->setHighlightedAnimated(true, false);
    EXPECT_EQ(cell->nameButton()->titleColorForState(platform::ControlStateNormal), highlight);
    cell->setHighlightedAnimated(false, false);
    EXPECT_EQ(cell->nameButton()->titleColorForState(platform::ControlStateNormal),
              scheme.commonActionColor());

    cell->nameButton()->sendActionsForControlEvents(platform::ControlEventTouchUpInside);
    EXPECT_EQ(taps->tapped, (std::vector<TRCustomPropertyRelationCell*>{cell.get()}));

    // A name button kept after its cell went calls nobody.
    auto button = cell->nameButton();
    // Drops the test's reference to the cell while the button and the delegate stay alive, so a
    // tap that still reached the delegate would raise the count to two.
    cell.reset();
    button->sendActionsForControlEvents(platform::ControlEventTouchUpInside);
    EXPECT_EQ(taps->tapped.size(), 1u);
}

TEST_F(RelationCellTest, LongNameAndValueShareTheRow) {
    auto cell = std::make_shared<TRCustomPropertyRelationCell>("relation", nullptr);
    cell->setFrame(Rect{0, 0, 320, 44});
    cell->setPropertyRelationEnableEditValueShowValueAsEllipsis(
        relationOf(TRPropertyValueTypeText, "A rather long property name that goes on",
                   std::string("and a value that is even longer than the name before it")),
        false, false);
    // Frames are settled by a layout pass, so it is forced before they are read.
    cell->layoutIfNeeded();
    Rect content = cell->contentView()->bounds();
    Rect button = cell->nameButton()->frame();
    Rect detail = cell->detailTextLabel()->frame();
    // The value keeps at least a third; the name stops 12 before it.
    EXPECT_GE(detail.width, content.width / 3 - 1e-9);
    EXPECT_LE(button.x + button.width + 12, detail.x + 1e-9);
    // Without this check, a name squeezed to no width would also satisfy the gap rule above.
    EXPECT_GT(button.width, 0);
    EXPECT_NEAR(button.y + button.height / 2, content.height / 2, 1);
}

TEST_F(RelationCellTest, ScriptShowsOneLineOrItsValue) {
    struct Case {
        std::optional<std::string> script;
        std::optional<std::string> evaluated;
        bool ellipsis;
        std::string shown;
    };
    // A script without a result shows its source with line breaks turned into spaces, while a
    // result keeps its own breaks, as "1\n2" does. An empty result still counts as a result: the
    // fifth row shows nothing although an ellipsis is asked for and the script has text.
    const std::vector<Case> cases = {
        {std::string("a = 1\nb = 2\nreturn a + b"), std::nullopt, false,
         "a = 1 b = 2 return a + b"},
        {std::string("a = 1\nreturn a"), std::string("1\n2"), false, "1\n2"},
        {std::string("a = 1\nreturn a"), std::nullopt, true, "..."},
        {std::string("a = 1\nreturn a"), std::string("3"), true, "..."},
        {std::string("a = 1\nreturn a"), std::string(""), true, ""},
        {std::nullopt, std::nullopt, true, ""},
    };
    auto cell = std::make_shared<TRScriptPropertyRelationCell>("script", nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shown);
        cell->setPropertyRelationWithScriptValueEnableEditValueShowValueAsEllipsis(
            relationOf(TRPropertyValueTypeScript, "Sum", c.script), c.evaluated, true, c.ellipsis);
        EXPECT_EQ(cell->detailTextLabel()->text(), c.shown);
    }
}

TEST_F(RelationCellTest, PhotoOfAReusedCellNeverShowsTheEarlierOne) {
    // Four bytes per pixel: 4 x 4 x 4 gives 64 bytes and 6 x 6 x 4 gives 144.
    auto first = std::make_shared<KSImage>(4, 4, std::vector<uint8_t>(64, 0x10));
    auto second = std::make_shared<KSImage>(6, 6, std::vector<uint8_t>(144, 0x20));
    // Each load blocks until its gate is opened, which lets the test finish the second load before
    // the first.
    std::map<uint64_t, std::shared_ptr<std::promise<void>>> gates;
    std::atomic<int> entered{0};
    std::atomic<int> returned{0};
    for (uint64_t id : {1, 2})
        gates[id] = std::make_shared<std::promise<void>>();
    std::map<uint64_t, std::shared_future<void>> waits;
    // A promise hands out its future only once, so the shared futures are made up front and the
    // loader takes its own copy of the map.
    for (auto& [id, gate] : gates)
        waits[id] = gate->get_future().share();
    TRPhotoPropertyRelationCell::setPhotoLoaderForTesting(
        [&entered, &returned, first, second,
         waits](const TRPropertyPhotoSource& source) -> std::shared_ptr<KSImage> {
            auto wait = waits.find(source.imageID);
            if (wait == waits.end())
                return nullptr;
            // Counted before the wait and again after it, so the test can tell a load that is
            // under way from one that has finished.
            ++entered;
            wait->second.wait();
            ++returned;
            return source.imageID == 1 ? first : second;
        });

    auto cell = std::make_shared<TRPhotoPropertyRelationCell>("photo", 44, nullptr);
    cell->setFrame(Rect{0, 0, 320, 200});
    cell->setPropertyRelationWithDocumentItemEnableEditValueShowValueAsEllipsis(
        photoRelation(1), nullptr, true, false);
    EXPECT_EQ(cell->detailTextLabel()->text(), " ");
    // Reused while the first photo is loading.
    ASSERT_TRUE(platform::RunLoop::runMainUntil([&] { return entered.load() == 1; }, 10));
    cell->prepareForReuse();
    cell->setPropertyRelationWithDocumentItemEnableEditValueShowValueAsEllipsis(
        photoRelation(2), nullptr, true, false);
    // Both loads are still held at this point, so the reused cell must show no image at all.
    EXPECT_FALSE(cell->photoView()->image());

    // The second load has to run while the first is still blocked; if loads ran one after another,
    // the wait below would time out.
    gates[2]->set_value();
    EXPECT_TRUE(
        platform::RunLoop::runMainUntil([&] { return cell->photoView()->image() != nullptr; }, 10));
    EXPECT_EQ(cell->photoView()->image(), second);
    gates[1]->set_value();
    platform::RunLoop::runMainUntil([&] { return returned.load() == 2; }, 10);
    // The condition never holds, so the loop runs for its whole limit. The counter only says that
    // the loader is returning; its late result still needs time to reach the main loop.
    platform::RunLoop::runMainUntil([] { return false; }, 0.2);
    EXPECT_EQ(cell->photoView()->image(), second);
}

TEST_F(RelationCellTest, PhotoLayoutUnderTheNameRow) {
    TRPhotoPropertyRelationCell::setPhotoLoaderForTesting(
        [](const TRPropertyPhotoSource&) { return std::shared_ptr<KSImage>(); });
    auto cell = std::make_shared<TRPhotoPropertyRelationCell>("photo", 44, nullptr);
    cell->setFrame(Rect{0, 0, 320, 240});
    cell->setPropertyRelationWithDocumentItemEnableEditValueShowValueAsEllipsis(
        photoRelation(3), nullptr, false, false);
    cell->layoutIfNeeded();
    Rect button = cell->nameButton()->frame();
    Rect photo = cell->photoView()->frame();
    // The margin above the name in the 44 point row. With a button 20 high it is 12, so the photo
    // starts at 12 + 20 + 6 = 38 and ends 12 above the content's bottom edge.
    double n = (44 - button.height) / 2;
    EXPECT_DOUBLE_EQ(button.y, n);
    EXPECT_DOUBLE_EQ(photo.y, button.y + button.height + n / 2);
    EXPECT_DOUBLE_EQ(photo.y + photo.height, cell->contentView()->bounds().height - n);
    EXPECT_DOUBLE_EQ(photo.x, cell->textLabel()->frame().x);
}

TEST_F(RelationCellTest, LargeFilesShowOnlyTheirEmbeddedThumbnail) {
    auto device = platform::currentDevice();
    struct Case {
        std::string name;
        uint32_t width; // above 1024 pixels a saved JPEG carries a thumbnail
        bool padded;    // past the full-decoding limit
        bool shows;
    };
    // The small file is decoded whole. The two padded files are past the limit, so only the one
    // wide enough to carry a thumbnail still yields a picture.
    const std::vector<Case> cases = {
        {"small.jpg", 64, false, true},
        {"large-bare.jpg", 64, true, false},
        {"large-thumb.jpg", 1100, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto image = std::make_shared<KSImage>(
            c.width, 48, std::vector<uint8_t>(size_t(c.width) * 48 * 4, 0x80));
        image->setAlphaInfo(KSImageAlphaNoneSkipLast);
        std::string path = (std::filesystem::path(tervio::test::testHome()) / c.name).string();
        KSError error;
        ASSERT_TRUE(KSImageSaveToURL(image, {}, KSImageSaveFormatJPEG, KSURL::fileURLWithPath(path),
                                     &error, 0.8f));
        if (c.padded) {
            // Bytes after the end of the image: decoders stop before them.
            std::ofstream out(path, std::ios::binary | std::ios::app);
            // Padding as long as the limit itself puts the file past it, however small the JPEG
            // came out.
            std::string padding(TRPhotoPropertyRelationCell::kFullDecodeMaxFileSize, '\0');
            out.write(padding.data(), std::streamsize(padding.size()));
        }
        // Guards the set-up: each file must really lie on its intended side of the limit. The
        // stream was closed with its block, so the size on disk includes the padding.
        ASSERT_EQ(std::filesystem::file_size(path) >
                      TRPhotoPropertyRelationCell::kFullDecodeMaxFileSize,
                  c.padded);
        TRPropertyPhotoSource source;
        source.fileURL = KSURL::fileURLWithPath(path);
        EXPECT_EQ(bool(TRPhotoPropertyRelationCell::loadPhoto(source)), c.shows);
    }
    // Without a file or an image there is nothing to load.
    EXPECT_FALSE(TRPhotoPropertyRelationCell::loadPhoto(TRPropertyPhotoSource{}));
    platform::setCurrentDevice(device);
}
