/*
 * Pins the byte format in which markup annotations are saved, and what the reader makes of damaged
 * input. Small builders put blobs together from the inside out (floats, geometry, annotation,
 * drawing), so a test can spoil one layer and leave the others well formed. Fixed hex strings
 * guard the layout, because a round trip alone would miss a change made equally in writer and
 * reader. Random drawings are then exchanged in both directions with a Python codec, and both
 * sides are compared through the one-line text that markupDescribe makes.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <sstream>

#include "foundation/data/KSDataExtension.h"
#include "foundation/image/KSImageCodec.h"
#include "markup/annotation/MUBezierShape.h"
#include "markup/annotation/MUPolyShape.h"
#include "markup/editor/TRMarkUpViewController.h"
#include "markup/encoding/MUMarkupTestSupport.h"
#include "support/GeometryTestSupport.h"
#include "support/TestHome.h"

namespace {

using platform::Bytes;
using tervio::test::bytesOfHex;
using tervio::test::ErrorLogCapture;
using tervio::test::hexOf;
using tervio::test::markupDescribe;
using AnnotationList = std::vector<std::shared_ptr<MUAnnotation>>;

// The fields stand in the order that drawing() and annotationRecord() build: version, count,
// record length, then type, geometry, style, zOrder and angle. The length 1f is 31, so the whole
// is 2 + 1 + 31 = 34 bytes.
const char* const kOneBoxHex = "0101"
                               "1f"
                               "03"
                               "11"
                               "02"
                               "00002041"
                               "0000a041"
                               "0000c842"
                               "00004842"
                               "06"
                               "01"
                               "04"
                               "00004040"
                               "00"
                               "00000000";

// The coordinates and the line width are whole numbers that float32 holds exactly, so the tests
// can compare bytes and doubles without a tolerance.
std::shared_ptr<MUBox> oneBox() {
    MUAnnotationStyle style;
    style.setDoubleForStyleOfID(3.0, MUAnnotationStyleIDLineWidth);
    return MUAnnotation::initWithRectStyle<MUBox>(KSGRect{{10, 20}, {100, 50}}, &style);
}

std::optional<AnnotationList> decode(const Bytes& data) {
    return TRMarkUpViewController::annotationsFromEncodedData(data);
}

// Nil from the encoder becomes empty bytes here, so a test that must tell the two apart has to
// call the controller itself.
Bytes encode(const AnnotationList& list) {
    return TRMarkUpViewController::encodedDataOfAnnotations(&list).value_or(Bytes());
}

// Record builders for hand-made blobs.
Bytes floats(std::initializer_list<float> values) {
    // Only the raw values go in, four bytes each; a count in front, as a poly needs, has to be
    // added by the caller.
    Bytes out;
    for (float v : values)
        KSData::appendFloat(out, v);
    return out;
}

// The record holds no length of its own. The length is written in front of it by
// annotationRecord(), or by the enclosing collection when geometries are nested.
Bytes geometryRecord(uint8_t type, const Bytes& body) {
    Bytes out{type};
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

// One type byte and four floats make 17 bytes, of which the reader counts 16 as the rect body.
Bytes rectRecord() {
    return geometryRecord(2, floats({0, 0, 10, 10}));
}

// The field order is the format itself, so it must not change. With a rect and no style the size
// is 1 type byte, 1 + 17 for the geometry, 1 for the absent style, 1 for a small zOrder and 4 for
// the angle: the 25 bytes named in the messages readerCases() expects.
Bytes annotationRecord(uint8_t type, const std::optional<Bytes>& geometry,
                       const std::optional<Bytes>& style = std::nullopt, int64_t z = 0) {
    Bytes out{type};
    KSData::appendLBEncodedData(out, geometry);
    KSData::appendLBEncodedData(out, style);
    KSData::appendLBEncodedInt(out, z);
    KSData::appendFloat(out, 0);
    return out;
}

// The count is a separate argument so that it can disagree with the records. The default -999
// means "use the real number of records" and therefore cannot itself be written as a count.
Bytes drawing(const std::vector<Bytes>& records, int64_t count = -999, uint8_t version = 1) {
    Bytes out{version};
    KSData::appendLBEncodedInt(out, count == -999 ? int64_t(records.size()) : count);
    for (const Bytes& r : records)
        KSData::appendLBEncodedData(out, r);
    return out;
}

// All these boxes share one rect, so the zOrder is what shows which records survived decoding.
Bytes boxWithZ(int64_t z) {
    return annotationRecord(3, rectRecord(), std::nullopt, z);
}

std::vector<int64_t> zOrdersOf(const AnnotationList& list) {
    std::vector<int64_t> out;
    for (const auto& a : list)
        out.push_back(a->zOrder());
    return out;
}

// Writer and reader are each held against the fixed hex, not against each other, so a matching
// mistake in both still fails.
TEST(MUMarkupDataTest, OneBoxIsTheDocumented34BytesBothWays) {
    Bytes data = encode({oneBox()});
    EXPECT_EQ(hexOf(data), kOneBoxHex);
    EXPECT_EQ(data.size(), 34u);
    auto back = decode(bytesOfHex(kOneBoxHex));
    ASSERT_TRUE(back);
    ASSERT_EQ(back->size(), 1u);
    auto box = std::dynamic_pointer_cast<MUBox>(back->front());
    ASSERT_TRUE(box);
    EXPECT_EQ(box->geometryBounds(), (KSGRect{{10, 20}, {100, 50}}));
    EXPECT_EQ(box->style()->styles().size(), 1u);
    EXPECT_EQ(box->style()->doubleForStyleOfIDDefaultValue(MUAnnotationStyleIDLineWidth, 0), 3.0);
    EXPECT_EQ(box->zOrder(), 0);
    EXPECT_EQ(box->rotateAngle(), 0);
}

// Nil in, nil out: an empty list, a null list, absent data and zero bytes all give no value. An
// empty list is thus never saved as a drawing with count 0.
TEST(MUMarkupDataTest, NothingEncodesAsNil) {
    AnnotationList empty;
    EXPECT_FALSE(TRMarkUpViewController::encodedDataOfAnnotations(&empty));
    EXPECT_FALSE(TRMarkUpViewController::encodedDataOfAnnotations(nullptr));
    EXPECT_FALSE(TRMarkUpViewController::annotationsFromEncodedData(std::nullopt));
    EXPECT_FALSE(decode(Bytes()));
}

// Each blob with what the reader makes of it: nil, or the zOrders of the
// annotations it keeps (the boxes of a blob carry their position as zOrder).
struct ReaderCase {
    std::string name;
    Bytes blob;
    // No value means the whole blob is refused; an empty vector means the blob was read but none
    // of its annotations could be kept.
    std::optional<std::vector<int64_t>> zOrders;
    // A part of the expected error text. When empty, the log is not checked at all, which is not a
    // claim that nothing is logged.
    std::string logged;
};

std::vector<ReaderCase> readerCases() {
    // The bad record sits between two good ones to show that the reader uses the record length to
    // step over it and goes on with the third.
    Bytes threeWithType11 = drawing({boxWithZ(1), annotationRecord(11, rectRecord()), boxWithZ(3)});
    Bytes threeWithType0 = drawing({boxWithZ(1), annotationRecord(0, rectRecord()), boxWithZ(3)});
    Bytes cut = drawing({boxWithZ(1), boxWithZ(2)});
    // The second record still announces 25 bytes but only 22 are left. The first stays readable,
    // and the message counts from zero, hence "at 1 of 2".
    cut.resize(cut.size() - 3);
    Bytes annotationExtra = boxWithZ(2);
    // The byte is added before drawing() measures the record, so the outer length is right and
    // only the annotation's own content is too long.
    annotationExtra.push_back(0);
    Bytes rectExtra = rectRecord();
    rectExtra.push_back(0);
    // A style of one entry (ID 4, value 2) followed by a stray byte. Only the style is lost: the
    // table expects the annotation itself to stay, with zOrder 5.
    Bytes styleExtra;
    KSData::appendLBEncodedInt(styleExtra, 1);
    KSData::appendLBEncodedInt(styleExtra, 4);
    KSData::appendFloat(styleExtra, 2);
    styleExtra.push_back(0);
    Bytes polyZero;
    KSData::appendLBEncodedInt(polyZero, 0);
    Bytes polyHuge;
    // At two four-byte floats a point, 2^60 points would need 2^63 bytes, one more than int64_t
    // can hold. A reader that multiplies before it compares with the bytes present could overflow;
    // the body has just 16 bytes after the count.
    KSData::appendLBEncodedInt(polyHuge, int64_t(1) << 60);
    Bytes polyBody = polyHuge;
    for (int i = 0; i < 4; ++i)
        KSData::appendFloat(polyBody, 1);
    Bytes arrowOne;
    KSData::appendLBEncodedInt(arrowOne, 1);
    Bytes arrowOneBody = arrowOne;
    for (float v : {1.0f, 2.0f})
        KSData::appendFloat(arrowOneBody, v);
    // A well-formed poly of two points, so what is wrong is only its pairing with a box, which
    // takes a rect.
    Bytes boxWithPoly;
    KSData::appendLBEncodedInt(boxWithPoly, 2);
    for (float v : {0.f, 0.f, 5.f, 5.f})
        KSData::appendFloat(boxWithPoly, v);
    float nan = std::numeric_limits<float>::quiet_NaN();
    Bytes afterTail = drawing({boxWithZ(1)});
    afterTail.push_back(0x42);

    // Three outcomes are told apart: a bad version or count refuses the blob, a bad annotation or
    // geometry drops that annotation, and a bad style costs only the style. Bytes after the last
    // counted record are ignored.
    return {
        {"version 0", drawing({boxWithZ(1)}, -999, 0), std::nullopt, ""},
        {"version 2", drawing({boxWithZ(1)}, -999, 2), std::vector<int64_t>{1}, ""},
        {"count 0", drawing({}, 0), std::nullopt, ""},
        {"count -1", drawing({boxWithZ(1)}, -1), std::nullopt, ""},
        {"type 11 in the middle", threeWithType11, std::vector<int64_t>{1, 3},
         "Can not decode markup annotation from data of length 25"},
        {"type 0 in the middle", threeWithType0, std::vector<int64_t>{1, 3},
         "Can not decode markup annotation from data of length 25"},
        {"last record cut short", cut, std::vector<int64_t>{1},
         "Can not decode full markup at 1 of 2"},
        {"bytes after the last record", afterTail, std::vector<int64_t>{1}, ""},
        {"extra byte in an annotation body", drawing({boxWithZ(1), annotationExtra, boxWithZ(3)}),
         std::vector<int64_t>{1, 3}, ""},
        {"extra byte in a rect body", drawing({annotationRecord(3, rectExtra, std::nullopt, 7)}),
         std::vector<int64_t>{}, "can not decode rect markup geo with length (17)"},
        {"extra byte in a style record",
         drawing({annotationRecord(3, rectRecord(), styleExtra, 5)}), std::vector<int64_t>{5},
         "Could not decode markup style from invalid data."},
        {"poly count 0", drawing({annotationRecord(4, geometryRecord(3, polyZero), {}, 4)}),
         std::vector<int64_t>{}, ""},
        {"poly count beyond the bytes",
         drawing({annotationRecord(4, geometryRecord(3, polyBody), {}, 4)}), std::vector<int64_t>{},
         "can not decode polypoint markup geo"},
        {"box with a poly", drawing({annotationRecord(3, geometryRecord(3, boxWithPoly), {}, 1)}),
         std::vector<int64_t>{}, ""},
        {"arrow of one point",
         drawing({annotationRecord(2, geometryRecord(3, arrowOneBody), {}, 1)}),
         std::vector<int64_t>{}, ""},
        {"box without geometry", drawing({annotationRecord(3, std::nullopt, {}, 1)}),
         std::vector<int64_t>{}, ""},
        {"NaN x", drawing({annotationRecord(3, geometryRecord(2, floats({nan, 0, 1, 1})), {}, 1)}),
         std::vector<int64_t>{}, ""},
    };
}

TEST(MUMarkupDataTest, ReaderTable) {
    for (const ReaderCase& c : readerCases()) {
        // Made before decode() runs, so that it is in place when the reader logs.
        ErrorLogCapture log;
        auto result = decode(c.blob);
        // This also guards the dereference of c.zOrders below, since both sides have a value or
        // neither has. A failure ends the whole test, so later cases do not run.
        ASSERT_EQ(bool(result), bool(c.zOrders)) << c.name;
        if (result)
            EXPECT_EQ(zOrdersOf(*result), *c.zOrders) << c.name;
        if (!c.logged.empty())
            EXPECT_TRUE(log.contains(c.logged)) << c.name << "\n" << log.text();
    }
}

// Built in one pass from the inside out, because each header needs the size of all that lies
// within it. Depth 2 gives 06 01 02 06 00; depth 3 puts 06 01 05 in front of that.
Bytes nestedCollection(int depth) {
    // Each level is 06, the count 1 and the length of the level inside it;
    // the innermost is the empty collection 06 00.
    std::vector<Bytes> headers;
    uint64_t inner = 2;
    for (int i = 1; i < depth; ++i) {
        Bytes h{6};
        KSData::appendLBEncodedInt(h, 1);
        KSData::appendLBEncodedInt(h, int64_t(inner));
        // Uses the real header size, because a larger length takes more bytes to encode than a
        // small one.
        inner += h.size();
        headers.push_back(std::move(h));
    }
    Bytes out;
    // The headers were collected innermost first, while the blob starts with the outermost.
    for (auto it = headers.rbegin(); it != headers.rend(); ++it)
        out.insert(out.end(), it->begin(), it->end());
    out.push_back(6);
    out.push_back(0);
    return out;
}

// Follows the last member down as long as it is a collection. A null geometry counts as 0, since
// the cast of a null pointer is null.
int collectionLevels(const std::shared_ptr<MUGeometry>& g) {
    int levels = 0;
    for (auto c = std::dynamic_pointer_cast<MUCollectionGeometry>(g); c;
         c = std::dynamic_pointer_cast<MUCollectionGeometry>(c->lastGeometry()))
        ++levels;
    return levels;
}

TEST(MUMarkupDataTest, DeeplyNestedCollectionsAreReadWithoutDeepRecursion) {
    // The list is present but empty: the drawing was readable and just this annotation was
    // dropped. With 10000 levels, a reader that recursed once for each level would risk running
    // out of stack.
    auto deep = decode(drawing({annotationRecord(10, nestedCollection(10000), {}, 1)}));
    ASSERT_TRUE(deep);
    EXPECT_TRUE(deep->empty());
    // Sixteen levels decode; a seventeenth is left out.
    EXPECT_EQ(collectionLevels(MUGeometryFromEncodedData(nestedCollection(16), 1)), 16);
    EXPECT_EQ(collectionLevels(MUGeometryFromEncodedData(nestedCollection(17), 1)), 16);
}

// The optional body is passed on as it is, so a style that encodes to nil reaches the reader as
// nil.
std::shared_ptr<MUAnnotationStyle> roundTripStyle(const MUAnnotationStyle& style) {
    auto body = style.encodedDataOfVersion(1);
    return MUAnnotationStyle::initWithEncodedDataVersion(body, 1);
}

TEST(MUMarkupStyleDataTest, Values) {
    MUAnnotationStyle white;
    white.setColorForStyleOfID(platform::Color{1, 1, 1, 1}, MUAnnotationStyleIDFillColor);
    // One entry, ID 7, three colour bytes and then the alpha as a percentage: 1.0 is stored as
    // 100, which is hex 64.
    EXPECT_EQ(hexOf(*white.encodedDataOfVersion(1)), "0107ffffff64");

    MUAnnotationStyle half;
    half.setColorForStyleOfID(platform::Color{0.2, 0.4, 0.6, 0.5}, MUAnnotationStyleIDStrokeColor);
    auto halfBack = roundTripStyle(half);
    // An exact comparison works because 0.5 is the whole percentage 50. An alpha between two
    // hundredths would not come back unchanged.
    EXPECT_EQ(halfBack->colorForStyleOfIDDefaultValue(MUAnnotationStyleIDStrokeColor, {})->alpha,
              0.5);

    // A packed value of 0xFF000000 or more is no colour.
    auto noColour = MUAnnotationStyle::initWithEncodedDataVersion(bytesOfHex("010300000"
                                                                             "0ff"),
                                                                  1);
    ASSERT_TRUE(noColour);
    EXPECT_FALSE(noColour->existStyleOfID(MUAnnotationStyleIDStrokeColor));

    MUAnnotationStyle extra;
    extra.setDoubleForStyleOfID(2, 13);
    // The ID 13 is outside the range the format knows. It is still counted and written, but
    // without a value, and the reader then keeps nothing of it.
    EXPECT_EQ(hexOf(*extra.encodedDataOfVersion(1)), "010d");
    EXPECT_TRUE(roundTripStyle(extra)->isEmpty());

    MUAnnotationStyle values;
    values.setDoubleForStyleOfID(0.1, MUAnnotationStyleIDAlpha);
    values.setBooleanForStyleOfID(true, MUAnnotationStyleIDContrastBorder);
    values.setIntegerForStyleOfID(-7, MUAnnotationStyleIDArrowEndType);
    values.setTextForStyleOfID("Zürich", MUAnnotationStyleIDText);
    auto back = roundTripStyle(values);
    // Doubles are stored as float32, so 0.1 comes back as the nearest float widened to double.
    EXPECT_EQ(back->doubleForStyleOfIDDefaultValue(MUAnnotationStyleIDAlpha, 0),
              0.10000000149011612);
    EXPECT_TRUE(back->booleanForStyleOfIDDefaultValue(MUAnnotationStyleIDContrastBorder, false));
    EXPECT_EQ(back->integerForStyleOfIDDefaultValue(MUAnnotationStyleIDArrowEndType, 0), -7);
    EXPECT_EQ(back->textForStyleOfIDDefaultValue(MUAnnotationStyleIDText, ""), "Zürich");
    // Any non-zero boolean byte reads as YES.
    auto yes = MUAnnotationStyle::initWithEncodedDataVersion(bytesOfHex("010607"), 1);
    EXPECT_TRUE(yes->booleanForStyleOfIDDefaultValue(MUAnnotationStyleIDContrastBorder, false));
    // An empty style has no body at all, rather than a body with count 0.
    EXPECT_FALSE(MUAnnotationStyle().encodedDataOfVersion(1));
}

// The noise comes from a seeded generator, so the picture is the same on each run. It hardly
// compresses: 600 x 600 x 3 colour bytes are 1080000, which keeps the PNG above the limit of
// 1048576. Alpha is set to 255 since JPEG has no alpha channel.
std::shared_ptr<KSImage> noiseImage(uint32_t side, uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<uint8_t> rgba(size_t(side) * side * 4);
    for (uint8_t& b : rgba)
        b = uint8_t(rng());
    for (size_t i = 3; i < rgba.size(); i += 4)
        rgba[i] = 255;
    return std::make_shared<KSImage>(side, side, std::move(rgba));
}

TEST(MUMarkupStyleDataTest, LargeImagesAreWrittenAsJPEG) {
    auto image = noiseImage(8, 1);
    // Zero bytes stand in for the PNG because only their number matters. The JPEG expected for the
    // larger buffer must therefore be made from the image argument. The limit is inclusive:
    // exactly 1048576 bytes are kept as they are.
    Bytes justAbove(1048577, 0), atLimit(1048576, 0);
    auto above = MUImageFileDataForPNG(justAbove, *image);
    ASSERT_TRUE(above);
    EXPECT_EQ(KSImageCodecFormatOfBytes(above->data(), above->size()), KSImageCodecFormat::JPEG);
    EXPECT_EQ(MUImageFileDataForPNG(atLimit, *image)->size(), 1048576u);

    // A real noise picture whose PNG form is over the limit.
    auto big = noiseImage(600, 2);
    auto png = KSImageCodecEncodePNG(*big, platform::Dictionary());
    ASSERT_GT(png->size(), 1048576u);
    MUAnnotationStyle style;
    style.setImageForStyleOfID(big, MUAnnotationStyleIDFillImage);
    Bytes body = *style.encodedDataOfVersion(1);
    // The picture's bytes are looked for at offset 6 here but at 5 for the small picture below, so
    // a test picture of another size may need another offset.
    EXPECT_EQ(KSImageCodecFormatOfBytes(body.data() + 6, body.size() - 6),
              KSImageCodecFormat::JPEG);
    auto back = MUAnnotationStyle::initWithEncodedDataVersion(body, 1);
    auto decoded = back->imageForStyleOfIDDefaultValue(MUAnnotationStyleIDFillImage, nullptr);
    ASSERT_TRUE(decoded);
    // Only the width is compared, because JPEG does not preserve the exact pixels.
    EXPECT_EQ(decoded->pixelWidth(), 600u);

    // A small one stays PNG and comes back pixel for pixel.
    MUAnnotationStyle small;
    small.setImageForStyleOfID(noiseImage(8, 3), MUAnnotationStyleIDFillImage);
    Bytes smallBody = *small.encodedDataOfVersion(1);
    EXPECT_EQ(KSImageCodecFormatOfBytes(smallBody.data() + 5, smallBody.size() - 5),
              KSImageCodecFormat::PNG);
    // Image data that does not decode stores nothing.
    auto broken = MUAnnotationStyle::initWithEncodedDataVersion(bytesOfHex("010803010203"), 1);
    ASSERT_TRUE(broken);
    EXPECT_FALSE(broken->existStyleOfID(MUAnnotationStyleIDFillImage));
}

TEST(MUMarkupDataTest, TypesFollowTheExactClass) {
    auto circle = MUAnnotation::initWithRectStyle<MUCircle>(KSGRect{{0, 0}, {10, 10}}, nullptr);
    auto record = MUEncodedDataOfAnnotation(circle.get(), 1);
    // Annotation and geometry types are numbered separately: 6 is a circle here, but a collection
    // in the geometry bytes 0600 below.
    EXPECT_EQ((*record)[0], 6);
    EXPECT_TRUE(std::dynamic_pointer_cast<MUCircle>(MUAnnotationFromEncodedData(record, 1)));

    MUCollectionGeometry empty;
    EXPECT_EQ(hexOf(*MUEncodedDataOfGeometry(&empty, 1)), "0600");
    auto back = std::dynamic_pointer_cast<MUCollectionGeometry>(
        MUGeometryFromEncodedData(bytesOfHex("0600"), 1));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->geometryCount(), 0u);

    ErrorLogCapture log;
    auto shape = std::make_shared<MUShape>();
    shape->setGeometry(MURectGeometry::initWithBoundingRect(KSGRect{}));
    // A class without a type of its own is still written, as type 0, and an error is logged. The
    // reader drops such a record, as the type 0 case in readerCases() shows.
    EXPECT_EQ((*MUEncodedDataOfAnnotation(shape.get(), 1))[0], 0);
    EXPECT_TRUE(
        log.contains("Markup annotation of type [MUShape] does not support encoding/saving."));
    EXPECT_FALSE(MUEncodedDataOfAnnotation(nullptr, 1));
    EXPECT_FALSE(circle->encodedDataOfVersion(0));
    EXPECT_TRUE(
        log.contains("Unknown markup encode version (0) for annotation of class [MUCircle]"));
}

// The inputs are fractions that float32 cannot hold, so a loss of precision beyond the nearest
// float would show in the exact comparisons.
TEST(MUMarkupDataTest, CoordinatesComeBackAsTheNearestFloat) {
    MUBezierPoint points[2] = {{{0.1, 0.2}, {0.3, 0.4}, {0.5, 0.6}, 0},
                               {{1, 2}, {3, 4}, {5, 6}, 0}};
    auto line = std::make_shared<MUBezierLine>();
    line->setGeometry(MUBezierGeometry::initWithBezierPointsCount(points, 2));
    line->setStyle(MUAnnotationStyle::style());
    auto back = decode(encode({line}));
    ASSERT_TRUE(back && back->size() == 1);
    auto g = std::dynamic_pointer_cast<MUBezierGeometry>(back->front()->geometry());
    EXPECT_EQ(g->firstPoint().x, 0.10000000149011612);
    EXPECT_EQ(g->bezierPointAtIndex(0).cp2.y, double(0.6f));
}

// Random drawings of every class we write, from a fixed seed.
AnnotationList randomDrawing(std::mt19937& rng) {
    // The seed repeats a drawing on the same build, but the standard does not fix how the
    // distribution turns engine output into doubles, nor the order in which call arguments draw
    // from it. Another compiler or library may give other drawings, which is harmless because the
    // expected text is made in the same run.
    std::uniform_real_distribution<double> coord(-400, 400);
    auto pt = [&] { return KSGPoint{coord(rng), coord(rng)}; };
    auto bezier = [&](int n) {
        auto g = std::make_shared<MUBezierGeometry>();
        for (int i = 0; i < n; ++i)
            g->addPointWithCp1Cp2(pt(), pt(), pt());
        return g;
    };
    AnnotationList list;
    // From 1 to 6 annotations and never none, since an empty list has no encoding.
    int n = 1 + int(rng() % 6);
    for (int i = 0; i < n; ++i) {
        // Width and height come from the same range as the position and so can be negative.
        KSGRect r{pt(), {coord(rng), coord(rng)}};
        std::shared_ptr<MUAnnotation> a;
        switch (rng() % 10) {
        case 0:
            a = MUAnnotation::initWithRectStyle<MUText>(r, nullptr);
            break;
        case 1:
            a = MUAnnotation::initWithRectStyle<MUArrow>(r, nullptr);
            break;
        case 2:
            a = MUAnnotation::initWithRectStyle<MUBox>(r, nullptr);
            break;
        case 3:
            a = MUAnnotation::initWithRectStyle<MUPolyline>(r, nullptr);
            break;
        case 4:
            a = MUAnnotation::initWithRectStyle<MUPolygon>(r, nullptr);
            break;
        case 5:
            a = MUAnnotation::initWithRectStyle<MUCircle>(r, nullptr);
            break;
        case 6:
            a = MUAnnotation::initWithRectStyle<MUEllipse>(r, nullptr);
            break;
        case 7:
            a = std::make_shared<MUBezierLine>();
            a->setGeometry(bezier(2 + int(rng() % 5)));
            break;
        case 8:
            a = std::make_shared<MUBezierArea>();
            a->setGeometry(bezier(2 + int(rng() % 5)));
            break;
        default: {
            a = std::make_shared<MUBezierLineGroup>();
            auto c = std::make_shared<MUCollectionGeometry>();
            // From 0 to 3 curves, so a group with an empty collection is covered too.
            for (int k = int(rng() % 4); k > 0; --k)
                c->addGeometry(bezier(2 + int(rng() % 3)));
            a->setGeometry(c);
        }
        }
        auto style = MUAnnotationStyle::style();
        // Each style value is left out at times, which also gives empty styles. The alpha moves in
        // steps of 0.01 because the format keeps whole percentages.
        if (rng() % 2)
            style->setColorForStyleOfID(platform::Color::rgb(int(rng() % 256), int(rng() % 256),
                                                             int(rng() % 256),
                                                             (rng() % 101) / 100.0),
                                        MUAnnotationStyleIDStrokeColor);
        if (rng() % 2)
            style->setDoubleForStyleOfID(coord(rng), MUAnnotationStyleIDLineWidth);
        if (rng() % 2)
            style->setBooleanForStyleOfID(rng() % 2, MUAnnotationStyleIDContrastBorder);
        // Gives -1 to 3. The cast comes before the subtraction, as the generator's unsigned result
        // would wrap around below zero.
        if (rng() % 2)
            style->setIntegerForStyleOfID(int64_t(rng() % 5) - 1, MUAnnotationStyleIDArrowEndType);
        if (rng() % 3 == 0)
            style->setTextForStyleOfID(rng() % 2 ? "Label" : "", MUAnnotationStyleIDText);
        a->setStyle(style);
        a->setZOrder(int64_t(rng() % 2000) - 1000);
        a->setRotateAngle(coord(rng) / 100);
        list.push_back(a);
    }
    return list;
}

// A newline at the end adds no empty line, so "a\nb\n" gives two entries; the line counts checked
// below rely on this.
std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        out.push_back(line);
    return out;
}

// Hands over the text of the script, not its path.
std::string pythonCodec() {
    return tervio::test::readFile(
        tervio::test::testSourcePath("markup/encoding/fixtures/markup_codec.py"));
}

// The script gets a command line and then one line of hex for each drawing, and answers with one
// line of description for each, in the same order.
TEST(MUMarkupCrossCheckTest, PythonReadsWhatWeWrite) {
    std::mt19937 rng(20261214);
    std::string input = "describe\n";
    std::vector<std::string> expected;
    for (int i = 0; i < 60; ++i) {
        AnnotationList list = randomDrawing(rng);
        input += hexOf(encode(list)) + "\n";
        expected.push_back(markupDescribe(list));
    }
    std::vector<std::string> described = linesOf(tervio::test::runPython(pythonCodec(), input));
    // The sizes must agree before the loop indexes both lists; output that is too short ends the
    // test here.
    ASSERT_EQ(described.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(described[i], expected[i]) << i;
}

// The script answers in pairs of lines, the hex of a drawing and then its description, so 60
// drawings give 120 lines. The index printed on failure is that of the hex line, twice the number
// of the drawing.
TEST(MUMarkupCrossCheckTest, WeReadWhatPythonWrites) {
    std::vector<std::string> lines =
        linesOf(tervio::test::runPython(pythonCodec(), "generate 60 4242\n"));
    ASSERT_EQ(lines.size(), 120u);
    for (size_t i = 0; i < lines.size(); i += 2) {
        Bytes blob = bytesOfHex(lines[i]);
        auto list = decode(blob);
        ASSERT_TRUE(list) << i;
        EXPECT_EQ(markupDescribe(*list), lines[i + 1]) << i;
        // What we write of it reads back the same.
        auto again = decode(encode(*list));
        // Fails as well if a drawing decoded to an empty list, because that would be encoded as
        // nothing.
        ASSERT_TRUE(again);
        EXPECT_EQ(markupDescribe(*again), lines[i + 1]) << i;
    }
}

} // namespace
