/*
 * Checks three overlay rows, the coordinate, the belongs-to line and the full image, by filling a
 * row, asking its height and comparing texts, colours and frames once it is laid out. The fixture
 * stores folders, placemarks and feature classes and reads parents and classes back, so the rows
 * get the objects the store hands out. Most tests build a row by ID, call its setter, show it at a
 * chosen width and take it out again before another is shown. Frames mean something only after
 * that layout, while heights can be asked before it. The last test puts seven filled rows through
 * the same height rule.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/overlay/OverlayInfoTestSupport.h"
#include "app/overlay/TRBelongsToInfoView.h"
#include "app/overlay/TRCoordinateInfoView.h"
#include "app/overlay/TRFullImagePreviewInfoView.h"
#include "app/overlay/TRItemTitleInfoView.h"
#include "app/overlay/TRPageTitleInfoView.h"
#include "app/overlay/TRPhotoInfoView.h"
#include "app/overlay/TRPropertyInfoView.h"
#include "model/feature/TRUserFeatureClass.h"
#include "uikit/info/TRDummyInfoView.h"
#include "uikit/info/TRInfoViewContainer.h"

using overlay_info_test::OverlayInfoTest;
using overlay_info_test::overlaySolidImage;
using platform::Rect;

namespace {

// Stands in as the row's delegate and keeps what the row held at the moment of a tap. Parents and
// classes go to separate lists, so a test can tell from the list that grew which of the two
// buttons fired.
class RecordingBelongsToOwner : public TRBelongsToInfoViewDelgate {
public:
    void infoViewDidChangeHeight(TRInfoView&) override { ++heightChanges; }
    void infoViewDidTapBelongsTo(TRBelongsToInfoView& view) override {
        tappedParents.push_back(view.parentItem());
    }
    void infoViewDidTapFeatureClass(TRBelongsToInfoView& view) override {
        tappedClasses.push_back(view.featureClass());
    }
    int heightChanges = 0;
    // These are the row's own shared pointers, so comparing them with a test's pointer checks
    // identity: the row has to give back the very object it was given, not an equal one.
    std::vector<std::shared_ptr<TRItem>> tappedParents;
    std::vector<std::shared_ptr<TRUserFeatureClass>> tappedClasses;
};

class CoordinateBelongsToTest : public OverlayInfoTest {
protected:
    // The stored parent of a stored item, as the overlay reads it.
    std::shared_ptr<TRItem> storedParent(const TRItem& item) {
        // The lookup goes by ID, so the item must have been stored before; a test that depends on
        // the parent asserts that it was found.
        return dao()->parentOfItemID(item.itemID());
    }
    // Stores a class with this title under the user's root and returns the copy read back by its
    // ID, not the object built here. The result is null when nothing of that kind comes back,
    // because the cast then fails.
    std::shared_ptr<TRUserFeatureClass> storedFeatureClass(const std::string& title) {
        auto cls = std::make_shared<TRUserFeatureClass>();
        cls->setTitle(title);
        addToParent(cls, TRUserCategoryIDUserRoot);
        return std::dynamic_pointer_cast<TRUserFeatureClass>(
            dao()->itemOfIDWithDetail(cls->itemID(), true, nullptr));
    }
};

} // namespace

// The badge names the form, or for latitude and longitude the datum, in its
// colour; the text is the formatters' for the form.
TEST_F(CoordinateBelongsToTest, TheBadgeNamesTheFormOrTheDatum) {
    auto place = addPlacemark("Hut", std::nullopt);
    // One coordinate type and assist value with the badge they should give. The assist value goes
    // before the type for the name, but the colour stays that of the type: WGS84 with assist 1
    // reads UTM on the WGS84 green. An empty textStart leaves the start of the text open, and r,
    // g, b are unused when the badge is empty.
    struct BadgeCase {
        TRCoordinateType type;
        int64_t assist;
        std::string badge;
        int r, g, b;
        std::string textStart;
    };
    // Assist 0 shows the datum, and 7 is neither of the two named types, so it gets question marks
    // on grey. Assist 4 has no badge at all, which takes the other branch of the checks below.
    const std::vector<BadgeCase> cases = {
        {TRCoordinateTypeReal, 0, "WGS84", 128, 231, 101, ""},
        {TRCoordinateTypeGCJ02, 0, "GCJ02", 246, 199, 68, ""},
        {7, 0, "???", 100, 100, 100, ""},
        {TRCoordinateTypeReal, 1, "UTM", 128, 231, 101, "32 n "},
        {TRCoordinateTypeReal, 2, "MGRS", 128, 231, 101, "32T"},
        {TRCoordinateTypeReal, 3, "PLUS CODE", 128, 231, 101, "8FR9"},
        {TRCoordinateTypeReal, 4, "", 0, 0, 0, ""},
    };
    for (const BadgeCase& c : cases) {
        SCOPED_TRACE(c.badge + " " + std::to_string(c.assist));
        auto row = TRInfoView::viewWithID<TRCoordinateInfoView>(5, nullptr);
        // Only the type is replaced and the recorded numbers stay. The expected starts such as 32T
        // and 8FR9 therefore hold only for the place where addPlacemark puts its point.
        TRCoordinate3D coordinate = place->recordCoordinate();
        coordinate.type = c.type;
        row->setCoordinateAndAssistType(coordinate, c.assist);
        EXPECT_EQ(TRCoordinateInfoView::badgeTextForCoordinateTypeAssistType(c.type, c.assist),
                  c.badge);
        // The height does not depend on the coordinate form, and it is asked before the row is
        // laid out, so it has to come from the width alone.
        EXPECT_EQ(row->heightThatFitsRowWidth(300), 18);
        EXPECT_EQ(row->heightThatFitsRowWidth(0), 0);
        show(row, 300);
        const std::string text = row->coordinateLabel()->text();
        EXPECT_FALSE(text.empty());
        // Searching backwards from position 0 can match only at the very start, so this is a
        // prefix test. An empty prefix matches any text, which leaves the check for a non-empty
        // text above as the real one in those cases.
        EXPECT_EQ(text.rfind(c.textStart, 0), 0u) << text;
        auto badge = row->coordinateTypeIcon()->image();
        const Rect label = row->coordinateLabel()->frame();
        // Without a badge the text takes the left edge; no gap may remain where the badge would
        // be.
        if (c.badge.empty()) {
            EXPECT_FALSE(badge);
            EXPECT_EQ(label.x, 0);
        } else {
            // Stops the test here when the badge is missing, because its bitmap is dereferenced
            // next. The sample lies 2 points from the left at middle height; at a scale of 2 that
            // is pixel column 4.
            ASSERT_TRUE(badge);
            // The colour at the badge's left, where no letter is.
            platform::PixelRGBA p = platform::pixelAt(
                *badge->bitmap(), uint32_t(2 * badge->scale()), badge->pixelHeight() / 2);
            EXPECT_NEAR(p.r, c.r, 2);
            EXPECT_NEAR(p.g, c.g, 2);
            EXPECT_NEAR(p.b, c.b, 2);
            const Rect icon = row->coordinateTypeIcon()->frame();
            EXPECT_EQ(icon.x, 0);
            // 9 is the middle of the 18 point row, so the badge is centred whatever its own
            // height; the text is held to the same line below.
            EXPECT_DOUBLE_EQ(icon.y + icon.height / 2, 9);
            EXPECT_EQ(label.x, icon.width + 4);
        }
        EXPECT_LE(label.height, 18);
        EXPECT_DOUBLE_EQ(label.y + label.height / 2, 9);
        if (c.type == TRCoordinateTypeGCJ02)
            renderAndKeep("overlay-coordinate-gcj02.png");
        // Each case builds a new row, so this one leaves before the next is shown.
        row->removeFromSuperview();
    }
}

// The label says folder only for a folder of the user's own; the fixed
// categories are "Belong_To" like any other container.
TEST_F(CoordinateBelongsToTest, TheLabelSaysFolderOnlyForTheUsersFolders) {
    auto folder = addFolder("Lakes");
    struct ParentCase {
        const char* name;
        uint64_t parentID;
        std::string label;
    };
    const std::vector<ParentCase> cases = {
        {"a dropped pin", TRUserCategoryIDDropPin, "Belong_To"},
        {"a search result", TRUserCategoryIDSearchResult, "Belong_To"},
        {"a folder", folder->itemID(), "Belong_To_Folder"},
    };
    for (const ParentCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The placemark is created directly under the parent of the case, and the row is then
        // given that parent as read from the store.
        auto place = addPlacemark("Point", std::nullopt, c.parentID);
        auto parent = storedParent(*place);
        ASSERT_TRUE(parent);
        // Checks the setup, not the row: if the placemark had landed elsewhere, the label below
        // would be judged against the wrong parent.
        ASSERT_EQ(parent->itemID(), c.parentID);
        auto row = TRInfoView::viewWithID<TRBelongsToInfoView>(9, nullptr);
        // Not editing, no class, but choosing enabled: this shows that the choosing flag alone
        // does not bring up the feature class button.
        row->setParentItemAndFeatureClassMapIsInEditingModeEnableSelectFeatureClassDetectHeightChange(
            parent, nullptr, false, true, false);
        show(row, 300);
        EXPECT_EQ(row->belongLabel()->text(), c.label);
        EXPECT_EQ(row->belongButton()->titleForState(platform::ControlStateNormal),
                  parent->titleForList());
        EXPECT_FALSE(row->belongButton()->isHidden());
        EXPECT_TRUE(row->featureClassButton()->isHidden()) << "browsing without a class";
        EXPECT_EQ(row->heightThatFitsRowWidth(300), 18);
        row->removeFromSuperview();
    }
}

// Without a feature class, only editing with choosing enabled offers one.
TEST_F(CoordinateBelongsToTest, EditingWithChoosingOffersAFeatureClass) {
    auto folder = addFolder("Wells");
    auto place = addPlacemark("Well 3", std::nullopt, folder->itemID());
    auto parent = storedParent(*place);
    auto cls = storedFeatureClass("Water points");
    ASSERT_TRUE(cls);
    // The button field holds the expected title, and no value means that label and button are both
    // hidden.
    struct ClassCase {
        const char* name;
        bool withClass, editing, choosing;
        std::optional<std::string> button; // none: hidden
    };
    const std::vector<ClassCase> cases = {
        {"browsing, no class", false, false, true, std::nullopt},
        {"editing, choosing off", false, true, false, std::nullopt},
        {"editing, choosing on", false, true, true,
         std::string("Detail_FeatureClass_No_Associated_FeatureClass")},
        {"browsing with a class", true, false, false, std::string("Water points")},
    };
    for (const ClassCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto row = TRInfoView::viewWithID<TRBelongsToInfoView>(9, nullptr);
        row->setParentItemAndFeatureClassMapIsInEditingModeEnableSelectFeatureClassDetectHeightChange(
            parent, c.withClass ? cls : nullptr, c.editing, c.choosing, false);
        // Label and button must agree, otherwise a caption would stand without its button or a
        // button without its caption.
        EXPECT_EQ(row->featureClassButton()->isHidden(), !c.button);
        EXPECT_EQ(row->featureClassLabel()->isHidden(), !c.button);
        if (c.button)
            EXPECT_EQ(row->featureClassButton()->titleForState(platform::ControlStateNormal),
                      c.button);
        // The caption is set even in the cases where it is hidden, so visibility has to be read
        // from isHidden and not from an empty text.
        EXPECT_EQ(row->featureClassLabel()->text(), "Feature_Class_Class");
        EXPECT_EQ(row->mapIsInEditingMode(), c.editing);
    }
    // The class alone, without a parent, still takes a line.
    auto alone = TRInfoView::viewWithID<TRBelongsToInfoView>(9, nullptr);
    // No parent but a class, and neither editing nor choosing: the height must come from the class
    // by itself.
    alone->setParentItemAndFeatureClassMapIsInEditingModeEnableSelectFeatureClassDetectHeightChange(
        nullptr, cls, false, false, false);
    EXPECT_EQ(alone->heightThatFitsRowWidth(300), 18);
    EXPECT_TRUE(alone->belongButton()->isHidden());
    // The same row is used again with both parts gone, so it also shows that the line taken by the
    // earlier class is given back. Editing and choosing are on, which would offer a class, yet an
    // offer does not count as content.
    alone->setParentItemAndFeatureClassMapIsInEditingModeEnableSelectFeatureClassDetectHeightChange(
        nullptr, nullptr, true, true, false);
    EXPECT_EQ(alone->heightThatFitsRowWidth(300), 0) << "an offer alone takes no line";
}

// A short parent leaves part of its half empty: a feature class too long
// for the other half moves left into that room and is shown whole, clear
// of the parent's text, in a row just wide enough for both parts whole.
TEST_F(CoordinateBelongsToTest, AClassTooLongForItsHalfTakesTheRoomTheParentLeaves) {
    // Short folder name, long class title: the two assertions further down depend on this
    // difference in length.
    auto folder = addFolder("Wells");
    auto place = addPlacemark("Well 3", std::nullopt, folder->itemID());
    auto parent = storedParent(*place);
    auto cls = storedFeatureClass("Choose a feature class among the pumps and wells");
    auto row = TRInfoView::viewWithID<TRBelongsToInfoView>(9, nullptr);
    row->setParentItemAndFeatureClassMapIsInEditingModeEnableSelectFeatureClassDetectHeightChange(
        parent, cls, false, false, false);
    // Each part laid out whole: its label, 4 points, its button's title.
    const auto whole = [](platform::Label& label, platform::Button& button) {
        return label.intrinsicContentSize().width + 4 +
               button.titleLabel()->intrinsicContentSize().width;
    };
    const double parentWidth = whole(*row->belongLabel(), *row->belongButton());
    const double classWidth = whole(*row->featureClassLabel(), *row->featureClassButton());
    // The row holds both parts with a gap of 12, rounded up, plus 2 to spare. With a parent of 80
    // and a class of 250 points this gives 80 + 12 + 250 = 342, and 344 with the spare points.
    const double width = std::ceil(parentWidth + 12 + classWidth) + 2;
    // The normal split takes 4 points for the gap, halves the rest and caps it at 160. For a width
    // of 344 that is (344 - 4) / 2 = 170, capped to 160, so a class of 250 does not fit its half
    // while a parent of 80 leaves 80 free.
    const double half = std::min(std::round((width - 4) / 2), 160.0);
    // These two assertions guard the premise. With other font metrics the class might fit its
    // half, and the checks below would then pass without anything having moved.
    ASSERT_GT(classWidth, half) << "the class must be too long for its half";
    ASSERT_LT(parentWidth, half) << "the parent must leave room in its half";
    show(row, width);
    const Rect belong = row->belongButton()->frame();
    const Rect classLabel = row->featureClassLabel()->frame();
    const Rect classButton = row->featureClassButton()->frame();
    const Rect title = row->featureClassButton()->titleLabel()->frame();
    // A title frame at least as wide as the text wants means that the text is not cut short.
    EXPECT_GE(title.width, row->featureClassButton()->titleLabel()->intrinsicContentSize().width);
    EXPECT_LE(classButton.maxX(), width);
    // half + 4 is where the class starts in the normal split, so it may move left from there but
    // never right.
    EXPECT_LE(classLabel.x, half + 4);
    // Measured to the end of the parent's text, not of its button, because a button can be wider
    // than its title and the class may use that empty part.
    EXPECT_GE(classLabel.x,
              belong.x + row->belongButton()->titleLabel()->intrinsicContentSize().width);
    row->removeFromSuperview();
}

// Both parts share the line in halves of at most 160 points: 160 in a row
// of 500, 98 in a row of 200; each button stays in its half.
TEST_F(CoordinateBelongsToTest, BothPartsShareTheLineInHalves) {
    auto folder = addFolder("A folder with a rather long name for the line");
    auto place = addPlacemark("Spring", std::nullopt, folder->itemID());
    auto parent = storedParent(*place);
    auto cls = storedFeatureClass("A feature class with a long name as well");
    struct WidthCase {
        double width;
        double half;
    };
    // 500 gives (500 - 4) / 2 = 248, capped to 160; 200 gives 98; 201 gives 98.5, which rounds up
    // to 99.
    for (const WidthCase& c : std::vector<WidthCase>{{500, 160}, {200, 98}, {201, 99}}) {
        SCOPED_TRACE(c.width);
        auto owner = std::make_shared<RecordingBelongsToOwner>();
        auto row = TRInfoView::viewWithID<TRBelongsToInfoView>(9, owner);
        row->setParentItemAndFeatureClassMapIsInEditingModeEnableSelectFeatureClassDetectHeightChange(
            parent, cls, false, false, false);
        show(row, c.width);
        const Rect belongLabel = row->belongLabel()->frame();
        const Rect belong = row->belongButton()->frame();
        const Rect classLabel = row->featureClassLabel()->frame();
        const Rect classButton = row->featureClassButton()->frame();
        EXPECT_EQ(belongLabel.x, 0);
        EXPECT_EQ(belong.x, belongLabel.maxX() + 4);
        // A long title fills its half; where the label (a key here) leaves
        // no room the button has none.
        EXPECT_DOUBLE_EQ(belong.maxX(), std::max(c.half, belong.x));
        // The second half starts at a fixed place, after the first half and a gap of 4, however
        // short or long the first part is: at 164 in the row of 500.
        EXPECT_EQ(classLabel.x, c.half + 4);
        EXPECT_EQ(classButton.x, classLabel.maxX() + 4);
        // The second half ends at twice the half plus the gap, 160 + 4 + 160 = 324 in the row of
        // 500. A button that its label has already pushed past that point has no width, so its
        // right edge is its left edge.
        EXPECT_DOUBLE_EQ(classButton.maxX(), std::max(2 * c.half + 4, classButton.x));
        for (const Rect& r : {belongLabel, belong, classLabel, classButton}) {
            EXPECT_LE(r.height, 18);
            EXPECT_DOUBLE_EQ(r.y + r.height / 2, 9);
        }
        row->removeFromSuperview();
        // Only the widest row goes on to the picture and the taps, since in the narrow ones a
        // button may have no width to hit.
        if (c.width != 500)
            continue;
        // Both buttons must have some width before they are tapped, or a failed tap would say
        // nothing about the delegate calls.
        EXPECT_LT(belong.x, c.half);
        EXPECT_LT(classButton.x, 2 * c.half + 4);
        show(row, c.width);
        renderAndKeep("overlay-belongs-to.png");
        // The buttons open the parent and the class.
        driver->tap(platform::Point{8 + belong.x + 10, 8 + 9});
        // Button frames are relative to the row, so 8 is added each way for the row's place in the
        // window. The tap then lands 10 points into the button and 9 down, the middle of the 18
        // point line.
        driver->tap(platform::Point{8 + classButton.x + 10, 8 + 9});
        ASSERT_EQ(owner->tappedParents.size(), 1u);
        EXPECT_EQ(owner->tappedParents[0], parent);
        ASSERT_EQ(owner->tappedClasses.size(), 1u);
        EXPECT_EQ(owner->tappedClasses[0], cls);
        row->removeFromSuperview();
    }
    // A short title keeps at least half the room left for it.
    auto shortFolder = addFolder("Pond");
    auto shortPlace = addPlacemark("Frog", std::nullopt, shortFolder->itemID());
    auto row = TRInfoView::viewWithID<TRBelongsToInfoView>(9, nullptr);
    row->setParentItemAndFeatureClassMapIsInEditingModeEnableSelectFeatureClassDetectHeightChange(
        storedParent(*shortPlace), nullptr, false, false, false);
    show(row, 300);
    const Rect button = row->belongButton()->frame();
    // Without a class the room is the rest of the row, not a half capped at 160. A button starting
    // at 100 in a row of 300 has 200 points left and takes 100 of them, even if its title needs
    // less.
    EXPECT_DOUBLE_EQ(button.width, (300 - button.x) / 2);
    row->removeFromSuperview();
}

// A part appearing or going is a height change; a part replaced is not.
TEST_F(CoordinateBelongsToTest, APartAppearingOrGoingReportsAChange) {
    auto folder = addFolder("Huts");
    auto other = addFolder("Bridges");
    auto cls = storedFeatureClass("Shelters");
    auto owner = std::make_shared<RecordingBelongsToOwner>();
    auto row = TRInfoView::viewWithID<TRBelongsToInfoView>(9, owner);
    // Sets both parts with change detection on and returns the running total of reports, so the
    // expected numbers below add up from call to call.
    auto set = [&](const std::shared_ptr<TRItem>& parent,
                   const std::shared_ptr<TRUserFeatureClass>& featureClass) {
        row->setParentItemAndFeatureClassMapIsInEditingModeEnableSelectFeatureClassDetectHeightChange(
            parent, featureClass, false, false, true);
        return owner->heightChanges;
    };
    // Nothing before and nothing after is no change. Of the calls that follow, folder to other
    // swaps one parent for another and keeps the total at 1, while adding the class, dropping the
    // parent and dropping the class add one each.
    EXPECT_EQ(set(nullptr, nullptr), 0);
    EXPECT_EQ(set(folder, nullptr), 1);
    EXPECT_EQ(set(other, nullptr), 1);
    EXPECT_EQ(set(other, cls), 2);
    EXPECT_EQ(set(nullptr, cls), 3);
    EXPECT_EQ(set(nullptr, nullptr), 4);
    EXPECT_EQ(row->heightThatFitsRowWidth(300), 0);
}

// The full image: 13 points asked with an image, none without; laid out
// it fills what the rows above leave, the image fitted on its black box.
TEST_F(CoordinateBelongsToTest, TheFullImageFillsTheRestOfTheRows) {
    auto owner = std::make_shared<overlay_info_test::RecordingInfoOwner>();
    auto container = std::make_shared<TRInfoViewContainer>(owner);
    container->setFrame(Rect{0, 0, 320, 400});
    // The spacer is added first and so stands above the image row; its 50 points are what the
    // image row has to leave free.
    auto spacer = container->addOrFindInfoViewOfIDWithClassReorder<TRDummyInfoView>(11, true);
    spacer->setRowHeight(50);
    auto full =
        container->addOrFindInfoViewOfIDWithClassReorder<TRFullImagePreviewInfoView>(24, true);
    EXPECT_EQ(full->heightThatFitsRowWidth(300), 0);
    // Clearing an image that was never set must not be reported, although detection is on.
    full->setImageDetectHeightChange(nullptr, true);
    EXPECT_TRUE(owner->heightChanges.empty());
    full->setImageDetectHeightChange(overlaySolidImage(600, 300, 200, 60, 40), true);
    EXPECT_EQ(owner->heightChanges.size(), 1u);
    // 13 is only what the row asks for. The frame checked below is far taller, because the
    // container gives this row the space that is left.
    EXPECT_EQ(full->heightThatFitsRowWidth(300), 13);
    EXPECT_EQ(full->heightThatFitsRowWidth(0), 0);
    window->addSubview(container);
    // The frames are read after settling, since layout happens once the container is in the
    // window.
    driver->settle();
    const Rect row = full->frame();
    EXPECT_EQ(row.x, 8);
    EXPECT_EQ(row.y, 50 + 4);
    EXPECT_EQ(row.width, 320 - 16);
    // The row runs from 54 to 392, so it is 338 high and 304 wide. Taking 4 points off each side
    // leaves the 296 by 330 into which the image is fitted.
    EXPECT_EQ(row.maxY(), 400 - 8);
    // 600 x 300 fitted into 296 x 330: 296 x 148, centred.
    const Rect image = full->imageView()->frame();
    EXPECT_DOUBLE_EQ(image.x, 4);
    EXPECT_DOUBLE_EQ(image.width, 296);
    EXPECT_DOUBLE_EQ(image.height, 148);
    // Half of 338 is 169, so the image, 148 high, starts at 95.
    EXPECT_DOUBLE_EQ(image.y + image.height / 2, row.height / 2);
    const Rect box = full->bgBoxView()->frame();
    // The box keeps 4 points around the fitted image, not around the whole row: here it starts at
    // 0, 91 and measures 304 by 156.
    EXPECT_EQ(box, (Rect{image.x - 4, image.y - 4, image.width + 8, image.height + 8}));
    renderAndKeep("overlay-full-image.png");
    // Losing the image is a change again, since the row goes from 13 points back to none.
    full->setImageDetectHeightChange(nullptr, true);
    EXPECT_EQ(owner->heightChanges.size(), 2u);
    container->removeFromSuperview();
}

// Every row, filled, asks for no room at a width of 0 or less.
TEST_F(CoordinateBelongsToTest, EveryRowAsksNothingAtNoWidth) {
    auto folder = addFolder("Huts");
    auto place = addPlacemark("Hut", std::string("Open in summer"), folder->itemID());
    auto cls = storedFeatureClass("Shelters");
    // Each row is given real content with change detection off where the setter has it. An empty
    // row may ask for nothing anyway, which would hide a missing check of the width.
    auto title = TRInfoView::viewWithID<TRItemTitleInfoView>(2, nullptr);
    title->setHeaderTextTitleFontTitleSubtitleIconDetectHeightChange(
        std::string("Header"), platform::Font::systemFont(20), place->titleForList(),
        place->subtitleForList(), overlaySolidImage(40, 40), false);
    auto page = TRInfoView::viewWithID<TRPageTitleInfoView>(12, nullptr);
    page->setTitleDescriptionDetectHeightChange(std::string("Title"), std::string("Text"), false);
    auto grid = TRInfoView::viewWithID<TRPropertyInfoView>(4, nullptr);
    grid->insertPropertyCellOfIDValue(4, "1985 m");
    auto photo = TRInfoView::viewWithID<TRPhotoInfoView>(7, nullptr);
    photo->setImage(overlaySolidImage(400, 300));
    auto coordinate = TRInfoView::viewWithID<TRCoordinateInfoView>(5, nullptr);
    coordinate->setCoordinateAndAssistType(place->recordCoordinate(), 0);
    auto belongs = TRInfoView::viewWithID<TRBelongsToInfoView>(9, nullptr);
    belongs
        ->setParentItemAndFeatureClassMapIsInEditingModeEnableSelectFeatureClassDetectHeightChange(
            storedParent(*place), cls, false, false, false);
    auto full = TRInfoView::viewWithID<TRFullImagePreviewInfoView>(24, nullptr);
    full->setImageDetectHeightChange(overlaySolidImage(60, 40), false);
    const std::vector<std::shared_ptr<TRInfoView>> rows = {title,      page,    grid, photo,
                                                           coordinate, belongs, full};
    for (const auto& row : rows) {
        SCOPED_TRACE(row->className());
        // Shows first that the row is filled, so that the zeros that follow can only come from the
        // width.
        EXPECT_GT(row->heightThatFitsRowWidth(300), 0);
        EXPECT_EQ(row->heightThatFitsRowWidth(0), 0);
        // A negative width has to give 0 as well, not a negative height that would pull the rows
        // below upwards.
        EXPECT_EQ(row->heightThatFitsRowWidth(-20), 0);
    }
}
