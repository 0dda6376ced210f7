/*
 * Checks how the default markup styles are filled from the settings, take over edits made to an
 * annotation and are written back, and how an annotation maps to its item type. The fixture clears
 * the markup keys before a test; the test then stores values through dao() and calls loaded(),
 * which builds a new style object over the shared DAO. The round-trip tests go on from there:
 * annotation, default styles, settings, and a second loaded() that reads the result. Settings and
 * DAO are shared by the whole process, so a value must be stored after the clearing and before the
 * load. The last test needs no settings and runs without the fixture.
 */
#include <gtest/gtest.h>

#include <functional>
#include <optional>

#include "MUCanvasTestSupport.h"
#include "markup/annotation/MUBezierShape.h"
#include "markup/annotation/MUPolyShape.h"
#include "markup/defaults/TRMarkupDefaultStyles.h"
#include "markup/defaults/TRMarkupItemType.h"
#include "platform/Bundle.h"
#include "platform/UserDefaults.h"
#include "store/settings/TRSettingsDAO.h"

using namespace tervio::test;
using platform::Color;

namespace {

// White is what empty settings give, so the other three colours show that a value came from a
// store or an edit and not from the fallback.
const Color kDsWhite{1, 1, 1, 1};
const Color kDsRed{1, 0, 0, 1};
const Color kDsGreen{0, 0.5, 0, 1};
const Color kDsBlue{0, 0, 1, 1};

// The fallback is nullopt, so a style without this entry compares unequal to every real colour
// instead of passing by chance.
std::optional<Color> colorOf(const MUAnnotationStyle& style, uint64_t id) {
    return style.colorForStyleOfIDDefaultValue(id, std::nullopt);
}
// A missing entry reads as -1. The tests expect no negative number, so an absent value fails the
// comparison.
double numberOf(const MUAnnotationStyle& style, uint64_t id) {
    return style.doubleForStyleOfIDDefaultValue(id, -1);
}

// Holds no state of its own: everything a test changes lives in the shared DAO and the user
// defaults, which is why both are put back before each test.
class DefaultStylesTest : public ::testing::Test {
protected:
    void SetUp() override { emptySettings(); }
    // The settings ladder stores first defaults; a fixture starts without
    // any markup setting.
    static void emptySettings() {
        // The order matters. The new DAO is created first because creating it may store first
        // defaults; if the keys were removed earlier, those defaults would be back before the test
        // starts.
        TRSettingsDAO::resetSharedDAOForTesting();
        TRSettingsDAO::sharedDAO();
        // A markup setting that a test stores needs its key in this list, or its value can reach
        // the next case.
        for (const char* key :
             {"PK_MARKUP_LINE_STROKE_WIDTH", "PK_MARKUP_LINE_STROKE_COLOR", "PK_MARKUP_LINE_ALPHA",
              "PK_MARKUP_LINE_LABEL_SIZE", "PK_MARKUP_AREA_STROKE_WIDTH",
              "PK_MARKUP_AREA_STROKE_COLOR", "PK_MARKUP_AREA_FILL_COLOR", "PK_MARKUP_AREA_ALPHA",
              "PK_MARKUP_TEXT_COLOR", "PK_MARKUP_TEXT_BOX_COLOR", "PK_MARKUP_TEXT_ALPHA",
              "PK_MARKUP_TEXT_SIZE", "PK_MARKUP_HANDDRAW_COLOR", "PK_MARKUP_HANDDRAW_WIDTH"})
            platform::UserDefaults::standard().removeObjectForKey(key);
    }
    // Asks for the shared instance on every call. emptySettings() replaces that instance, so a
    // reference kept across it could point to the old one.
    TRSettingsDAO& dao() { return TRSettingsDAO::sharedDAO(); }
    // Without a canvas the suggested line width is 4; with one it follows the canvas. Call it
    // again after changing a setting, so that the new value is read.
    TRMarkupDefaultStyles loaded(const MUContainerView* canvas = nullptr) {
        TRMarkupDefaultStyles styles(&dao());
        styles.loadDefaultStylesFromSettingDAO(canvas);
        return styles;
    }
};

} // namespace

TEST_F(DefaultStylesTest, EmptySettingsGiveWhiteStylesOfTheSuggestedWidth) {
    TRMarkupDefaultStyles styles = loaded();
    // Line, area and ink share this one fallback width, while the text style is not checked for a
    // width.
    const double s = 4; // no canvas
    const auto& line = *styles.defaultLineStyle();
    EXPECT_EQ(colorOf(line, MUAnnotationStyleIDStrokeColor), kDsWhite);
    EXPECT_EQ(numberOf(line, MUAnnotationStyleIDLineWidth), s);
    EXPECT_EQ(numberOf(line, MUAnnotationStyleIDAlpha), 1);
    EXPECT_EQ(numberOf(line, MUAnnotationStyleIDTextSize), 30);
    // The fallback passed here is false, so true can come from nothing but an entry in the style.
    // The text border below is checked in the same way.
    EXPECT_TRUE(line.booleanForStyleOfIDDefaultValue(MUAnnotationStyleIDContrastBorder, false));

    const auto& area = *styles.defaultAreaStyle();
    EXPECT_EQ(colorOf(area, MUAnnotationStyleIDStrokeColor), kDsWhite);
    // No fill means that the entry is absent, not that it holds a clear colour. Code that asks
    // existStyleOfID() depends on this difference.
    EXPECT_FALSE(area.existStyleOfID(MUAnnotationStyleIDFillColor));
    EXPECT_EQ(numberOf(area, MUAnnotationStyleIDAlpha), 1);
    EXPECT_EQ(numberOf(area, MUAnnotationStyleIDLineWidth), s);

    const auto& text = *styles.defaultTextStyle();
    // A lookup that fails gives back the key itself. The check that the result differs from the
    // key comes first, because otherwise the text comparison could pass with the key on both
    // sides.
    std::string localised = platform::Bundle::main()->localizedStringForKeyValueTable(
        "PhotoMarkup_Default_Text", std::nullopt);
    EXPECT_NE(localised, "PhotoMarkup_Default_Text") << "the string table has the text";
    EXPECT_EQ(text.textForStyleOfIDDefaultValue(MUAnnotationStyleIDText, std::nullopt), localised);
    EXPECT_EQ(colorOf(text, MUAnnotationStyleIDTextColor), kDsWhite);
    // Text boxes start at 70, while the label size kept in the line style starts at 30; the two
    // fallbacks are separate.
    EXPECT_EQ(numberOf(text, MUAnnotationStyleIDTextSize), 70);
    EXPECT_TRUE(text.booleanForStyleOfIDDefaultValue(MUAnnotationStyleIDTextBorder, false));
    EXPECT_FALSE(text.existStyleOfID(MUAnnotationStyleIDFillColor));

    const auto& ink = *styles.defaultHandDrawStyle();
    EXPECT_EQ(colorOf(ink, MUAnnotationStyleIDStrokeColor), kDsWhite);
    EXPECT_EQ(numberOf(ink, MUAnnotationStyleIDLineWidth), s);
    EXPECT_EQ(numberOf(ink, MUAnnotationStyleIDAlpha), 1);
}

// Each row stores one setting in otherwise empty settings, loads the styles and reads one number
// back. Most rows sit at or beyond a limit, and the others show that a value inside the limits is
// kept.
TEST_F(DefaultStylesTest, StoredValuesAreKeptWithinTheirBounds) {
    struct Case {
        const char* name;
        std::function<void(TRSettingsDAO&)> store;
        // Picks the style to read. It need not be the one the setting is named after: one row
        // stores the line width and reads the ink.
        std::function<const MUAnnotationStyle&(const TRMarkupDefaultStyles&)> style;
        uint64_t id;
        double expected;
    };
    // The return type is spelled out because a plain lambda would return the style by value, and
    // the reference that std::function hands on would then refer to a destroyed temporary.
    auto line = [](const TRMarkupDefaultStyles& s) -> const MUAnnotationStyle& {
        return *s.defaultLineStyle();
    };
    auto area = [](const TRMarkupDefaultStyles& s) -> const MUAnnotationStyle& {
        return *s.defaultAreaStyle();
    };
    auto text = [](const TRMarkupDefaultStyles& s) -> const MUAnnotationStyle& {
        return *s.defaultTextStyle();
    };
    auto ink = [](const TRMarkupDefaultStyles& s) -> const MUAnnotationStyle& {
        return *s.defaultHandDrawStyle();
    };
    // Values out of range are treated in two ways. Sizes move to the nearest limit: text size 5
    // becomes 15 and 500 becomes 300, while a label may go up to 1000, so 500 stays. Alphas and
    // widths that are too small drop to the fallback instead: line alpha 0.05 becomes 1 and line
    // width 0.5 becomes 4. The alpha limit differs by kind, since 0.05 is refused for line and
    // area but kept for text, where 0.04 is refused.
    const Case cases[] = {
        {"line alpha 0.05", [](TRSettingsDAO& d) { d.setMarkupLineAlpha(0.05); }, line,
         MUAnnotationStyleIDAlpha, 1},
        {"line alpha 0.4", [](TRSettingsDAO& d) { d.setMarkupLineAlpha(0.4); }, line,
         MUAnnotationStyleIDAlpha, 0.4},
        {"area alpha 0.05", [](TRSettingsDAO& d) { d.setMarkupAreaAlpha(0.05); }, area,
         MUAnnotationStyleIDAlpha, 1},
        {"text alpha 0.05", [](TRSettingsDAO& d) { d.setMarkupTextAlpha(0.05); }, text,
         MUAnnotationStyleIDAlpha, 0.05},
        {"text alpha 0.04", [](TRSettingsDAO& d) { d.setMarkupTextAlpha(0.04); }, text,
         MUAnnotationStyleIDAlpha, 1},
        {"text size 5", [](TRSettingsDAO& d) { d.setMarkupTextSize(5); }, text,
         MUAnnotationStyleIDTextSize, 15},
        {"text size 500", [](TRSettingsDAO& d) { d.setMarkupTextSize(500); }, text,
         MUAnnotationStyleIDTextSize, 300},
        {"label size 500", [](TRSettingsDAO& d) { d.setMarkupLineLabelSize(500); }, line,
         MUAnnotationStyleIDTextSize, 500},
        {"label size 5", [](TRSettingsDAO& d) { d.setMarkupLineLabelSize(5); }, line,
         MUAnnotationStyleIDTextSize, 15},
        {"label size 2000", [](TRSettingsDAO& d) { d.setMarkupLineLabelSize(2000); }, line,
         MUAnnotationStyleIDTextSize, 1000},
        {"line width 0.5", [](TRSettingsDAO& d) { d.setMarkupLineStrokeWidth(0.5); }, line,
         MUAnnotationStyleIDLineWidth, 4},
        {"area width 9", [](TRSettingsDAO& d) { d.setMarkupAreaStrokeWidth(9); }, area,
         MUAnnotationStyleIDLineWidth, 9},
        {"ink width from the line", [](TRSettingsDAO& d) { d.setMarkupLineStrokeWidth(7); }, ink,
         MUAnnotationStyleIDLineWidth, 7},
        {"ink width stored", [](TRSettingsDAO& d) { d.setMarkupHandDrawLineWidth(11); }, ink,
         MUAnnotationStyleIDLineWidth, 11},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // SetUp() ran once for the whole table, so each row clears again. Without this the line
        // width 0.5 of an earlier row could still be stored when a later one is read.
        emptySettings();
        c.store(dao());
        // The styles need a name here: the picker returns a reference to a style that this object
        // gives out.
        TRMarkupDefaultStyles styles = loaded();
        EXPECT_DOUBLE_EQ(numberOf(c.style(styles), c.id), c.expected);
    }
}

// The white outline of empty settings is a fallback for an area with neither colour stored. Once a
// fill is stored, the missing outline is taken as a choice and stays missing.
TEST_F(DefaultStylesTest, StoredColoursAndTheirAbsence) {
    // A fill alone: no outline colour.
    dao().setMarkupAreaFillColor(kDsRed);
    TRMarkupDefaultStyles fillOnly = loaded();
    EXPECT_EQ(colorOf(*fillOnly.defaultAreaStyle(), MUAnnotationStyleIDFillColor), kDsRed);
    EXPECT_FALSE(fillOnly.defaultAreaStyle()->existStyleOfID(MUAnnotationStyleIDStrokeColor));
    // The line colour is the ink's when no ink is stored; a text box colour.
    dao().setMarkupLineStrokeColor(kDsGreen);
    dao().setMarkupTextFillColor(kDsBlue);
    // Loaded again because the two colours were stored after fillOnly was built. The red area fill
    // is still in the settings at this point.
    TRMarkupDefaultStyles more = loaded();
    EXPECT_EQ(colorOf(*more.defaultHandDrawStyle(), MUAnnotationStyleIDStrokeColor), kDsGreen);
    EXPECT_EQ(colorOf(*more.defaultTextStyle(), MUAnnotationStyleIDFillColor), kDsBlue);
    // An ink colour of its own wins over the line colour: the ink was green through the line
    // setting and turns red although the line setting is still green.
    dao().setMarkupHandDrawLineColor(kDsRed);
    EXPECT_EQ(colorOf(*loaded().defaultHandDrawStyle(), MUAnnotationStyleIDStrokeColor), kDsRed);
}

// No width is stored, so the suggested one is used, and with this canvas it is 5.275 instead of
// the 4 that loaded() gives without a canvas. Line and area get the same number.
TEST_F(DefaultStylesTest, LineWidthFollowsTheCanvas) {
    platform::setMainScreenSizeScale(platform::Size{390, 844}, 2);
    std::string photo = writeCanvasPhoto("styles.jpg", 1600, 1200);
    // The shared pointer keeps the view alive while loaded() works with the raw pointer.
    auto canvas = platform::View::make<MUContainerView>(
        platform::Rect{0, 0, 390, 844}, platform::EdgeInsets{86, 60, 70, 60}, photo);
    TRMarkupDefaultStyles styles = loaded(canvas.get());
    EXPECT_DOUBLE_EQ(numberOf(*styles.defaultLineStyle(), MUAnnotationStyleIDLineWidth), 5.275);
    EXPECT_DOUBLE_EQ(numberOf(*styles.defaultAreaStyle(), MUAnnotationStyleIDLineWidth), 5.275);
}

// Taking the fill away has to erase the stored setting. If saving merely skipped a missing colour,
// the old red would return at the next load.
TEST_F(DefaultStylesTest, BoxWithoutFillRemovesTheStoredFill) {
    dao().setMarkupAreaStrokeColor(kDsBlue);
    dao().setMarkupAreaFillColor(kDsRed);
    TRMarkupDefaultStyles styles = loaded();
    auto box = MUAnnotation::initWithRectStyle<MUBox>(KSGRect{{0, 0}, {50, 50}},
                                                      styles.defaultAreaStyle().get());
    // Makes sure that there is a fill to remove; without it the checks below could pass on a box
    // that never had one.
    ASSERT_EQ(colorOf(*box->style(), MUAnnotationStyleIDFillColor), kDsRed);
    box->style()->setColorForStyleOfID(std::nullopt, MUAnnotationStyleIDFillColor);
    // Two steps in this order: the first brings the box's style into the defaults in memory, the
    // second writes those to the settings. Saving first would write the red fill back.
    styles.updateSelectedAnnotationStyleToDefaultStyle(box.get());
    styles.saveDefaultStylesToSettingDAO();
    // Looks at the raw key as well as the DAO, since a getter could report no colour while a value
    // is still stored.
    EXPECT_FALSE(platform::UserDefaults::standard().objectForKey("PK_MARKUP_AREA_FILL_COLOR"));
    EXPECT_EQ(dao().markupAreaFillColor(), std::nullopt);
    TRMarkupDefaultStyles next = loaded();
    EXPECT_FALSE(next.defaultAreaStyle()->existStyleOfID(MUAnnotationStyleIDFillColor));
    // Blue proves that the outline was saved. With both colours gone the load would have fallen
    // back to white.
    EXPECT_EQ(colorOf(*next.defaultAreaStyle(), MUAnnotationStyleIDStrokeColor), kDsBlue);
}

// The steps share one style object and build on each other, so the later expectations include what
// earlier edits left behind.
TEST_F(DefaultStylesTest, EditsFlowIntoTheDefaultsOfTheirKind) {
    TRMarkupDefaultStyles styles = loaded();
    // A free-hand stroke recoloured and widened: the line default and the ink.
    auto stroke = MUAnnotation::initWithRectStyle<MUBezierLine>(KSGRect{{0, 0}, {80, 40}},
                                                                styles.defaultLineStyle().get());
    stroke->style()->setColorForStyleOfID(kDsRed, MUAnnotationStyleIDStrokeColor);
    stroke->style()->setDoubleForStyleOfID(9, MUAnnotationStyleIDLineWidth);
    styles.updateSelectedAnnotationStyleToDefaultStyle(stroke.get());
    EXPECT_EQ(colorOf(*styles.defaultLineStyle(), MUAnnotationStyleIDStrokeColor), kDsRed);
    EXPECT_EQ(colorOf(*styles.defaultHandDrawStyle(), MUAnnotationStyleIDStrokeColor), kDsRed);
    EXPECT_EQ(numberOf(*styles.defaultHandDrawStyle(), MUAnnotationStyleIDLineWidth), 9);
    // The stroke is a line kind, so the area default must still have its first colour.
    EXPECT_EQ(colorOf(*styles.defaultAreaStyle(), MUAnnotationStyleIDStrokeColor), kDsWhite);

    // A measure's label size becomes the text boxes' size, not the line's.
    auto measure = MUAnnotation::initWithRectStyle<MUArrow>(KSGRect{{0, 0}, {80, 40}},
                                                            styles.defaultLineStyle().get());
    // Both heads make an arrow count as a measure, and this is what sends its text size to the
    // text default.
    measure->style()->setIntegerForStyleOfID(MUArrowEndTypeBothHeads,
                                             MUAnnotationStyleIDArrowEndType);
    measure->style()->setDoubleForStyleOfID(44, MUAnnotationStyleIDTextSize);
    styles.updateSelectedAnnotationStyleToDefaultStyle(measure.get());
    EXPECT_EQ(numberOf(*styles.defaultTextStyle(), MUAnnotationStyleIDTextSize), 44);
    EXPECT_EQ(numberOf(*styles.defaultLineStyle(), MUAnnotationStyleIDTextSize), 30);

    // A plain arrow's size goes nowhere; a text box's colours go to text.
    measure->style()->setIntegerForStyleOfID(MUArrowEndTypeHeadAtEnd,
                                             MUAnnotationStyleIDArrowEndType);
    measure->style()->setDoubleForStyleOfID(99, MUAnnotationStyleIDTextSize);
    styles.updateSelectedAnnotationStyleToDefaultStyle(measure.get());
    // The 44 is left from the measure step; a 99 here would mean that the plain arrow's size had
    // been taken over.
    EXPECT_EQ(numberOf(*styles.defaultTextStyle(), MUAnnotationStyleIDTextSize), 44);
    auto text = MUAnnotation::initWithRectStyle<MUText>(KSGRect{{0, 0}, {80, 40}},
                                                        styles.defaultTextStyle().get());
    text->style()->setColorForStyleOfID(kDsGreen, MUAnnotationStyleIDTextColor);
    text->style()->setColorForStyleOfID(kDsBlue, MUAnnotationStyleIDFillColor);
    styles.updateSelectedAnnotationStyleToDefaultStyle(text.get());
    EXPECT_EQ(colorOf(*styles.defaultTextStyle(), MUAnnotationStyleIDTextColor), kDsGreen);
    EXPECT_EQ(colorOf(*styles.defaultTextStyle(), MUAnnotationStyleIDFillColor), kDsBlue);

    // Written and read again: the same values.
    styles.saveDefaultStylesToSettingDAO();
    // A new object knows nothing of the edits, so equal values must have passed through the
    // settings.
    TRMarkupDefaultStyles next = loaded();
    EXPECT_EQ(colorOf(*next.defaultLineStyle(), MUAnnotationStyleIDStrokeColor), kDsRed);
    EXPECT_EQ(numberOf(*next.defaultHandDrawStyle(), MUAnnotationStyleIDLineWidth), 9);
    EXPECT_EQ(numberOf(*next.defaultTextStyle(), MUAnnotationStyleIDTextSize), 44);
    EXPECT_EQ(colorOf(*next.defaultTextStyle(), MUAnnotationStyleIDFillColor), kDsBlue);
}

TEST(MarkupItemType, ExactClassDecides) {
    auto style = MUAnnotationStyle::style();
    // The tag carries the class to build, as a lambda has no other simple way to be given a type.
    // The result is turned into a base pointer so that all kinds fit into one table.
    auto make = [&](auto tag) {
        using T = typename decltype(tag)::type;
        return std::shared_ptr<MUAnnotation>(
            MUAnnotation::initWithRectStyle<T>(KSGRect{{0, 0}, {50, 40}}, style.get()));
    };
    auto measure = make(std::type_identity<MUArrow>{});
    measure->style()->setIntegerForStyleOfID(MUArrowEndTypeBothHeads,
                                             MUAnnotationStyleIDArrowEndType);
    // Arrow and measure are the same class and differ by their end type alone. MUEllipse is the
    // circle item, while MUCircle maps to none, so the class name is no guide to the item type.
    const std::pair<std::shared_ptr<MUAnnotation>, TRMarkupItemType> cases[] = {
        {make(std::type_identity<MUPolyline>{}), TRMarkupItemTypeLine},
        {make(std::type_identity<MUArrow>{}), TRMarkupItemTypeArrow},
        {measure, TRMarkupItemTypeMeasure},
        {make(std::type_identity<MUBox>{}), TRMarkupItemTypeBox},
        {make(std::type_identity<MUPolygon>{}), TRMarkupItemTypePolygon},
        {make(std::type_identity<MUText>{}), TRMarkupItemTypeText},
        {make(std::type_identity<MUEllipse>{}), TRMarkupItemTypeCircle},
        {make(std::type_identity<MUCircle>{}), TRMarkupItemTypeNone},
        {make(std::type_identity<MUBezierLine>{}), TRMarkupItemTypeFreeLine},
        {make(std::type_identity<MUBezierArea>{}), TRMarkupItemTypeFreeArea},
    };
    for (const auto& [annotation, type] : cases) {
        // Stops before a null annotation is used, because the failure message calls className() on
        // it.
        ASSERT_TRUE(annotation);
        EXPECT_EQ(TRMarkupItemTypeForAnnotation(annotation.get()), type) << annotation->className();
    }
    // Null is valid input, so a caller may pass an empty selection without checking it first.
    EXPECT_EQ(TRMarkupItemTypeForAnnotation(nullptr), TRMarkupItemTypeNone);
}
