/*
 * Writes values into a style under numeric ids and reads them back through typed readers, covering
 * conversion between kinds, removal and copying. A stored value keeps the kind it was written
 * with, and it is the reader that converts it or falls back to the default passed in.
 */
#include <gtest/gtest.h>

#include "markup/style/MUAnnotationStyle.h"

namespace {

TEST(MUAnnotationStyleTest, IdZeroIsNeverStored) {
    MUAnnotationStyle s;
    s.setValueForStyleOfID(MUStyleValue(std::string("x")), 0);
    EXPECT_TRUE(s.isEmpty());
    EXPECT_FALSE(s.valueForStyleOfID(0));
    // The value is 2 and the id 0, so nothing may be stored.
    s.setDoubleForStyleOfID(2, 0);
    s.setStyleOfIDFromStyle(0, &s);
    EXPECT_TRUE(s.isEmpty());
}

TEST(MUAnnotationStyleTest, TypedReadersAnswerTheDefaultForAnotherKind) {
    MUAnnotationStyle s;
    // The id does not fix the kind: a number is accepted under a colour id, and the colour reader
    // then answers its default.
    s.setDoubleForStyleOfID(4.5, MUAnnotationStyleIDStrokeColor);
    platform::Color red{1, 0, 0, 1};
    EXPECT_EQ(s.colorForStyleOfIDDefaultValue(MUAnnotationStyleIDStrokeColor, red), red);
    s.setBooleanForStyleOfID(true, MUAnnotationStyleIDContrastBorder);
    // Numbers and booleans do convert: true reads as 1, not the default 7, and 4.5 reads as the
    // integer 4.
    EXPECT_EQ(s.doubleForStyleOfIDDefaultValue(MUAnnotationStyleIDContrastBorder, 7), 1);
    EXPECT_EQ(s.integerForStyleOfIDDefaultValue(MUAnnotationStyleIDStrokeColor, 0), 4);
    EXPECT_EQ(s.textForStyleOfIDDefaultValue(MUAnnotationStyleIDStrokeColor, "d"), "d");
    EXPECT_FALSE(s.booleanForStyleOfIDDefaultValue(MUAnnotationStyleIDText, false));
}

TEST(MUAnnotationStyleTest, RemovingThroughNilAndThroughAnotherStyle) {
    MUAnnotationStyle s, other;
    s.setColorForStyleOfID(platform::Color{0, 0, 1, 1}, MUAnnotationStyleIDFillColor);
    // An empty optional removes the entry.
    s.setColorForStyleOfID(std::nullopt, MUAnnotationStyleIDFillColor);
    EXPECT_FALSE(s.existStyleOfID(MUAnnotationStyleIDFillColor));

    s.setTextForStyleOfID("label", MUAnnotationStyleIDText);
    // Copying an id which the source lacks removes it here too.
    s.setStyleOfIDFromStyle(MUAnnotationStyleIDText, &other);
    EXPECT_FALSE(s.existStyleOfID(MUAnnotationStyleIDText));
    other.setIntegerForStyleOfID(2, MUAnnotationStyleIDArrowEndType);
    s.setStyleOfIDFromStyle(MUAnnotationStyleIDArrowEndType, &other);
    EXPECT_EQ(s.integerForStyleOfIDDefaultValue(MUAnnotationStyleIDArrowEndType, 0), 2);
}

TEST(MUAnnotationStyleTest, CopyDoesNotFollowLaterChanges) {
    MUAnnotationStyle s;
    s.setDoubleForStyleOfID(3, MUAnnotationStyleIDLineWidth);
    auto copy = MUAnnotationStyle::initWithStyle(&s);
    s.setDoubleForStyleOfID(9, MUAnnotationStyleIDLineWidth);
    s.setTextForStyleOfID("t", MUAnnotationStyleIDText);
    EXPECT_EQ(copy->doubleForStyleOfIDDefaultValue(MUAnnotationStyleIDLineWidth, 0), 3);
    EXPECT_FALSE(copy->existStyleOfID(MUAnnotationStyleIDText));
    // A null source gives an empty style, not a null pointer.
    EXPECT_TRUE(MUAnnotationStyle::initWithStyle(nullptr)->isEmpty());
}

} // namespace
