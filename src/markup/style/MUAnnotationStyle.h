#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "foundation/image/KSImage.h"
#include "markup/encoding/MUEncodeSupportObject.h"
#include "platform/Color.h"

// Style ids of a markup annotation; only 1 to 12 survive encoding.
enum MUAnnotationStyleID : uint64_t {
    MUAnnotationStyleIDReservedFlag = 1,
    MUAnnotationStyleIDAlpha = 2,
    MUAnnotationStyleIDStrokeColor = 3,
    MUAnnotationStyleIDLineWidth = 4,
    MUAnnotationStyleIDArrowEndType = 5,
    MUAnnotationStyleIDContrastBorder = 6,
    MUAnnotationStyleIDFillColor = 7,
    MUAnnotationStyleIDFillImage = 8,
    MUAnnotationStyleIDTextColor = 9,
    MUAnnotationStyleIDText = 10,
    MUAnnotationStyleIDTextSize = 11,
    MUAnnotationStyleIDTextBorder = 12,
};

// Values of MUAnnotationStyleIDArrowEndType; any other value has no head.
enum MUArrowEndType : int64_t {
    MUArrowEndTypeHeadAtEnd = 0,
    MUArrowEndTypeHeadAtStart = 1,
    MUArrowEndTypeBothHeads = 2,
    MUArrowEndTypeNoHead = 3,
};

// A number of a style keeps the kind it was stored as.
struct MUStyleNumber {
    enum class Kind : uint8_t { Boolean, Integer, Double };
    Kind kind = Kind::Double;
    int64_t integer = 0;
    double real = 0;
    double asDouble() const;
    int64_t asInteger() const;
    bool asBoolean() const;
    bool operator==(const MUStyleNumber&) const = default;
};

// One style value: a colour, an image (shared, never changed), a text or a
// number. Values are immutable and shared between copies of a style.
using MUStyleValue =
    std::variant<MUStyleNumber, platform::Color, std::shared_ptr<const KSImage>, std::string>;

// The style of a markup annotation: a table from style id to value. Id 0 is
// never stored. Readers take a default for every id they use.
class MUAnnotationStyle : public MUEncodeSupportObject {
public:
    MUAnnotationStyle() = default;
    // A style holding the same entries as the other (empty without one).
    explicit MUAnnotationStyle(const MUAnnotationStyle* other);
    static std::shared_ptr<MUAnnotationStyle> style() {
        return std::make_shared<MUAnnotationStyle>();
    }
    static std::shared_ptr<MUAnnotationStyle> initWithStyle(const MUAnnotationStyle* other) {
        return std::make_shared<MUAnnotationStyle>(other);
    }
    // The empty style for nil or empty data; nil (after a message) when the
    // body does not decode.
    static std::shared_ptr<MUAnnotationStyle>
    initWithEncodedDataVersion(const std::optional<platform::Bytes>& data, uint8_t version);

    const std::map<uint64_t, MUStyleValue>& styles() const { return styles_; }
    bool isEmpty() const { return styles_.empty(); }

    std::optional<MUStyleValue> valueForStyleOfID(uint64_t styleID) const;
    void setValueForStyleOfID(const std::optional<MUStyleValue>& value, uint64_t styleID);
    bool existStyleOfID(uint64_t styleID) const { return styles_.count(styleID) > 0; }
    void removeStyleOfID(uint64_t styleID);
    void setStyleOfIDFromStyle(uint64_t styleID, const MUAnnotationStyle* other);

    std::optional<platform::Color>
    colorForStyleOfIDDefaultValue(uint64_t styleID,
                                  std::optional<platform::Color> defaultValue) const;
    std::shared_ptr<const KSImage>
    imageForStyleOfIDDefaultValue(uint64_t styleID,
                                  std::shared_ptr<const KSImage> defaultValue) const;
    std::optional<std::string>
    textForStyleOfIDDefaultValue(uint64_t styleID, std::optional<std::string> defaultValue) const;
    double doubleForStyleOfIDDefaultValue(uint64_t styleID, double defaultValue) const;
    int64_t integerForStyleOfIDDefaultValue(uint64_t styleID, int64_t defaultValue) const;
    bool booleanForStyleOfIDDefaultValue(uint64_t styleID, bool defaultValue) const;

    void setColorForStyleOfID(std::optional<platform::Color> color, uint64_t styleID);
    void setImageForStyleOfID(std::shared_ptr<const KSImage> image, uint64_t styleID);
    void setTextForStyleOfID(std::optional<std::string> text, uint64_t styleID);
    void setDoubleForStyleOfID(double value, uint64_t styleID);
    void setIntegerForStyleOfID(int64_t value, uint64_t styleID);
    void setBooleanForStyleOfID(bool value, uint64_t styleID);

    bool setWithEncodedDataVersion(const std::optional<platform::Bytes>& data,
                                   uint8_t version) override;
    std::optional<platform::Bytes> encodedDataOfVersion(uint8_t version) const override;

private:
    const MUStyleNumber* numberOf(uint64_t styleID) const;

    std::map<uint64_t, MUStyleValue> styles_;
};

// The packed colour of the markup data: red, green and blue bytes, opacity
// in percent in the top byte; 0xFFFFFFFF for no colour.
uint32_t MUPackedColor(const std::optional<platform::Color>& color);
// Values from 0xFF000000 up mean no colour.
std::optional<platform::Color> MUColorFromPacked(uint32_t packed);

// The image file a style stores for an image: PNG, or JPEG at quality 0.8
// when the PNG form is larger than 1,048,576 bytes. `png` is the PNG form
// already made (MUImageFileData makes it).
std::optional<platform::Bytes> MUImageFileDataForPNG(std::optional<platform::Bytes> png,
                                                     const KSImage& image);
std::optional<platform::Bytes> MUImageFileData(const KSImage& image);
