/*
 * Checks how a text element turns an expression into the text it draws, using items saved in a
 * test store. Each test saves an item, makes an element holding the item's ID and an expression,
 * and asks for the text. Values such as [:name] are looked up through that ID, so the item has to
 * be saved first. An element is evaluated once at most, and from then on it keeps plain text.
 */
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "geometry/coordlist/TRCoordinateList.h"
#include "map/render/TRiOSDrawTextRenderElement.h"
#include "model/item/TRUserCategory.h"
#include "model/item/TRUserPlacemark.h"
#include "model/label/TRTextLabelExpressionManager.h"
#include "model/shape/TRUserShapes.h"
#include "store/dao/StoreTestSupport.h"

namespace {

using TextElement = TRiOSDrawTextRenderElement;

class TextElementEvaluation : public tervio::test::StoreTest {
protected:
    void SetUp() override {
        StoreTest::SetUp();
        // The expression manager is a shared object that outlives a test, so values cached earlier
        // must not answer for this test's items.
        TRTextLabelExpressionManager::sharedManager()->clearAllCaches();
    }
    void TearDown() override {
        // Cleared before the store is torn down, so nothing cached from it reaches the next test.
        TRTextLabelExpressionManager::sharedManager()->clearAllCaches();
        StoreTest::TearDown();
    }
    void add(const std::shared_ptr<TRItem>& item) {
        KSError error;
        // A failed ASSERT leaves only this helper; the calling test goes on.
        ASSERT_TRUE(TRUserDataDAO::updateWithBlock(&error, [&](TRUserDataDAO& dao, KSError* e) {
            return dao.addItemToParentOfID(item, TRUserCategoryIDUserRoot, e);
        })) << error.description();
    }
    static std::shared_ptr<TextElement> expressionLabel(uint64_t itemID, std::string expression) {
        return TextElement::
            textElementOfFeatureIDClassIDTextEvaluatedAnchorRotateMaxSizeOffsetAlignmentColorScale(
                itemID, 0, std::move(expression), false, {100, 100}, 0, {1e9, 1e9}, {0, 0}, 0,
                0x64000000, 1);
    }
};

} // namespace

TEST_F(TextElementEvaluation, ExpressionsOfStoredItemsAreEvaluatedOnce) {
    auto gate = std::make_shared<TRUserPlacemark>(TRLocationCoordinate{10, 20}, TRCoordinateTypeReal,
                                                  30);
    gate->setTitle("Gate");
    add(gate);
    auto e = expressionLabel(gate->itemID(), "[:name] + ' 1'");
    EXPECT_FALSE(e->isEvaluated());
    EXPECT_EQ(e->evaluatedText(), "Gate 1");
    EXPECT_TRUE(e->isEvaluated());
    // Asking for the text above did the evaluation, and the result has taken the expression's
    // place.
    EXPECT_EQ(e->textOrExpression(), std::optional<std::string>("Gate 1"));
    // Evaluated once: the text is not taken for an expression again.
    e->evaluate();
    EXPECT_EQ(e->evaluatedText(), "Gate 1");
    // An element made with its text evaluated is never evaluated again.
    auto given = TextElement::
        textElementOfFeatureIDClassIDTextEvaluatedAnchorRotateMaxSizeOffsetAlignmentColorScale(
            gate->itemID(), 0, std::string("[:name]"), true, {0, 0}, 0, {1, 1}, {0, 0}, 0,
            0x64000000, 1);
    EXPECT_EQ(given->evaluatedText(), "[:name]");
}

TEST_F(TextElementEvaluation, LinesAreEvaluatedOverTheirPointsAsDrawn) {
    std::vector<TRLocationCoordinate> stored{{0, 0}, {0, 1}};
    auto fence = std::make_shared<TRUserPolyline>(
        TRCoordinateList::init2DListWithCoordinatesCoordinateTypeGeometryTypeCount(
            stored.data(), TRCoordinateTypeReal, TRCoordinateListGeometryLine, 2));
    fence->setTitle("Fence");
    add(fence);
    // Twice as long as the stored line, so the result tells which points were measured: 2 * 111.32
    // = 222.64 rounds to 223, against 111 for the stored ones. The name still comes from the
    // stored item.
    std::vector<TRLocationCoordinate> drawnPoints{{0, 0}, {0, 2}};
    std::shared_ptr<const TRCoordinateList> drawn =
        TRCoordinateList::init2DListWithCoordinatesCoordinateTypeGeometryTypeCount(
            drawnPoints.data(), TRCoordinateTypeReal, TRCoordinateListGeometryLine, 2);
    // A degree of the equator is 111.32 km: the drawn points count.
    auto e = expressionLabel(fence->itemID(), "[:name] + ' ' + round([:meters] / 1000)");
    e->evaluateForPolyShapeTextWithCoordinateList(drawn);
    EXPECT_TRUE(e->isEvaluated());
    EXPECT_EQ(e->evaluatedText(), "Fence 223");
    // Without a list, the stored line.
    auto plain = expressionLabel(fence->itemID(), "round([:meters] / 1000)");
    plain->evaluateForPolyShapeTextWithCoordinateList(nullptr);
    EXPECT_EQ(plain->evaluatedText(), "111");
}
