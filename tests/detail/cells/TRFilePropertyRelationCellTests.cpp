/*
 * Checks the cell that shows a file property as a button titled after the file's document. The
 * document is either handed to the setter or looked up by file ID through a static loader, which
 * the tests replace in order to hold a lookup back or to count lookups. Answers arrive later on
 * the main run loop, so the tests pump it before they judge the result. The documents are real
 * files written below the test's home.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <memory>
#include <string>

#include "detail/cells/TRFilePropertyRelationCell.h"
#include "foundation/text/KSURLExtension.h"
#include "platform/Dispatch.h"
#include "platform/Paths.h"
#include "ui/Label.h"

using platform::Rect;

namespace {

// The relation is made without a value and the file ID is set afterwards; that ID is what the
// loader gets asked for.
std::shared_ptr<TRPropertyRelationItem> fileRelation(uint64_t fileID, uint64_t featureClassID = 0) {
    auto property = TRPropertyItem::itemWithIDPropertyTypeValueTypeNameFeatureClassID(
        9, TRItemPropertyTypeUserDefine, TRPropertyValueTypeFile, "Plan", featureClassID);
    auto relation = TRPropertyRelationItem::relationWithPropertyAndValue(property, nullptr);
    relation->setFileIDValue(fileID);
    return relation;
}

// A real file in the test's home, as the store's document of it.
std::shared_ptr<TRDocumentItem> documentNamed(const std::string& name, const std::string& bytes) {
    std::string folder = platform::paths::home() + "/files";
    // An existing folder is no error here, so several documents can share it.
    std::filesystem::create_directories(folder);
    std::string path = folder + "/" + name;
    // The temporary stream closes at the end of the statement, so the bytes are on disk before the
    // item is made from the path.
    std::ofstream(path, std::ios::binary) << bytes;
    return TRDocumentItem::itemWithFileURL(KSURL::fileURLWithPath(path));
}

class FileCellTest : public ::testing::Test {
protected:
    // The loaders installed below capture locals of the test by reference, so none may stay in
    // place once the test body has ended.
    void TearDown() override {
        TRFilePropertyRelationCell::setDocumentLoaderForTesting({});
        platform::RunLoop::drainMain();
    }
};

// A missing title becomes an empty string, while the tests fall back to "?" for a document without
// one. The comparison therefore fails if both are missing, instead of passing by accident.
std::string buttonTitle(const TRFilePropertyRelationCell& cell) {
    return cell.valueButton()->titleForState(platform::ControlStateNormal).value_or("");
}

} // namespace

// A cell reused for another row while the store still looks up the first
// row's file shows the second row's file, never the first.
TEST_F(FileCellTest, AReusedCellShowsOnlyTheNewRowsFile) {
    auto first = documentNamed("first.txt", "one");
    auto second = documentNamed("second.txt", "two");
    ASSERT_TRUE(first && second);
    std::promise<void> release;
    std::shared_future<void> gate = release.get_future().share();
    std::atomic<int> entered{0};
    std::atomic<int> returned{0};
    TRFilePropertyRelationCell::setDocumentLoaderForTesting(
        [&, gate](uint64_t fileID) -> std::shared_ptr<TRDocumentItem> {
            // Only file 1 is held back; file 2 is answered at once, so the second row's lookup can
            // finish while the first is still waiting.
            if (fileID == 1) {
                ++entered;
                gate.wait();
                ++returned;
                return first;
            }
            return fileID == 2 ? second : nullptr;
        });

    auto cell = std::make_shared<TRFilePropertyRelationCell>("file", nullptr);
    cell->setFrame(Rect{0, 0, 320, 44});
    cell->setPropertyRelationWithDocumentItemEnableEditValueShowValueAsEllipsis(
        fileRelation(1), nullptr, true, false);
    EXPECT_EQ(cell->detailTextLabel()->text(), " ");
    ASSERT_TRUE(platform::RunLoop::runMainUntil([&] { return entered.load() == 1; }, 10));
    cell->prepareForReuse();
    cell->setPropertyRelationWithDocumentItemEnableEditValueShowValueAsEllipsis(
        fileRelation(2), nullptr, true, false);
    EXPECT_TRUE(
        platform::RunLoop::runMainUntil([&] { return cell->documentItem() == second; }, 10));
    EXPECT_EQ(buttonTitle(*cell), second->title().value_or("?"));

    // Lets the first lookup answer only now, when the cell already shows the second row, which is
    // the moment a stale result could overwrite it.
    release.set_value();
    platform::RunLoop::runMainUntil([&] { return returned.load() == 1; }, 10);
    // The counter goes up inside the loader, before its answer can reach the main loop, so the
    // loop is run a little longer to give that answer its chance.
    platform::RunLoop::runMainUntil([] { return false; }, 0.2);
    EXPECT_EQ(cell->documentItem(), second);
    EXPECT_EQ(buttonTitle(*cell), second->title().value_or("?"));
}

// A document handed in shows at once, without a store lookup; the value
// button ends at the detail label's right edge, the name beside it, the
// class mark after the name.
TEST_F(FileCellTest, TheValueButtonEndsAtTheDetailLabelsRightEdge) {
    std::atomic<int> lookups{0};
    TRFilePropertyRelationCell::setDocumentLoaderForTesting(
        [&](uint64_t) -> std::shared_ptr<TRDocumentItem> {
            ++lookups;
            return nullptr;
        });
    auto document = documentNamed("Survey plan of the northern field.txt", "plan");
    ASSERT_TRUE(document);
    // Class 0 lays the row out without a mark, class 4 with one.
    for (uint64_t featureClassID : {0u, 4u}) {
        SCOPED_TRACE(featureClassID);
        auto cell = std::make_shared<TRFilePropertyRelationCell>("file", nullptr);
        cell->setFrame(Rect{0, 0, 320, 44});
        cell->setPropertyRelationWithDocumentItemEnableEditValueShowValueAsEllipsis(
            fileRelation(5, featureClassID), document, true, false);
        // Read before the run loop gets a turn, so the document must have been set within the call
        // itself.
        EXPECT_EQ(cell->documentItem(), document);
        EXPECT_EQ(buttonTitle(*cell), document->title().value_or("?"));
        // The button only displays the title; it takes no touches even though editing is enabled.
        EXPECT_FALSE(cell->valueButton()->isUserInteractionEnabled());
        cell->layoutIfNeeded();
        Rect detail = cell->detailTextLabel()->frame();
        Rect value = cell->valueButton()->frame();
        Rect name = cell->nameButton()->frame();
        EXPECT_DOUBLE_EQ(value.x + value.width, detail.x + detail.width);
        EXPECT_GT(value.width, 0);
        EXPECT_DOUBLE_EQ(name.x, cell->textLabel()->frame().x);
        // The long title must not push the value over the name: both have to fit side by side in
        // the 320 point row.
        EXPECT_LE(name.x + name.width, value.x);
        if (featureClassID != 0) {
            EXPECT_FALSE(cell->featureClassMark()->isHidden());
            EXPECT_DOUBLE_EQ(cell->featureClassMark()->frame().x, name.x + name.width);
        }
    }
    // A lookup could start or report late, so the loop runs for a while before the count of zero
    // means anything.
    platform::RunLoop::runMainUntil([] { return false; }, 0.1);
    EXPECT_EQ(lookups.load(), 0);
}
