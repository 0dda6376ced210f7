#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/data/KSDataScanner.h"
#include "platform/Value.h"

// Hand-built TIFF blocks and the JPEG files around them, for the tests of
// the EXIF locator and the IFD readers.
namespace exif_test {

using platform::Bytes;

// The bytes of numbers in one byte order.
class Writer {
public:
    explicit Writer(bool bigEndian) : bigEndian_(bigEndian) {}
    bool bigEndian() const { return bigEndian_; }

    Bytes u16(std::initializer_list<uint16_t> values) const { return numbers(values); }
    Bytes u32(std::initializer_list<uint32_t> values) const { return numbers(values); }
    Bytes i16(std::initializer_list<int16_t> values) const { return numbers(values); }
    Bytes i32(std::initializer_list<int32_t> values) const { return numbers(values); }
    Bytes f32(std::initializer_list<float> values) const { return numbers(values); }
    Bytes f64(std::initializer_list<double> values) const { return numbers(values); }
    // Numerator, denominator pairs.
    Bytes rationals(std::initializer_list<uint32_t> values) const { return numbers(values); }

private:
    template <typename T> Bytes numbers(std::initializer_list<T> values) const {
        Bytes out;
        for (T v : values) {
            uint8_t raw[sizeof(T)];
            std::memcpy(raw, &v, sizeof v); // the hosts are little-endian
            for (size_t i = 0; i < sizeof v; i++)
                out.push_back(raw[bigEndian_ ? sizeof v - 1 - i : i]);
        }
        return out;
    }
    bool bigEndian_;
};

struct Entry {
    uint16_t tag;
    uint16_t type;
    uint32_t count;
    // Up to 4 bytes go into the value field; more are laid out after the
    // IFD and the value field gets their offset.
    Bytes value;
    // When set, the value field holds exactly this (an offset or anything
    // else a test wants) and `value` is ignored.
    std::optional<uint32_t> field = std::nullopt;
};

// A TIFF block under construction: the 8-byte header, then whatever the test
// appends. The IFD0 offset is 8 unless changed.
class Tiff : public Writer {
public:
    Bytes bytes;

    explicit Tiff(bool bigEndian) : Writer(bigEndian) {
        bytes = bigEndian ? Bytes{0x4D, 0x4D, 0x00, 0x2A} : Bytes{0x49, 0x49, 0x2A, 0x00};
        append(u32({8}));
    }

    uint32_t size() const { return uint32_t(bytes.size()); }
    void append(const Bytes& more) { bytes.insert(bytes.end(), more.begin(), more.end()); }
    void put32(uint32_t at, uint32_t value) {
        Bytes b = u32({value});
        std::memcpy(bytes.data() + at, b.data(), 4);
    }

    // Appends an IFD and the values that do not fit in their value fields;
    // answers the IFD's offset. `countField` overrides the entry count.
    uint32_t ifd(const std::vector<Entry>& entries, uint32_t next = 0,
                 std::optional<uint16_t> countField = std::nullopt) {
        uint32_t start = size();
        append(u16({countField.value_or(uint16_t(entries.size()))}));
        uint32_t valueAt = start + 2 + 12 * uint32_t(entries.size()) + 4;
        Bytes values;
        for (const Entry& e : entries) {
            append(u16({e.tag, e.type}));
            append(u32({e.count}));
            if (e.field) {
                append(u32({*e.field}));
            } else if (e.value.size() <= 4) {
                Bytes field = e.value;
                field.resize(4, 0);
                append(field);
            } else {
                append(u32({valueAt + uint32_t(values.size())}));
                values.insert(values.end(), e.value.begin(), e.value.end());
            }
        }
        append(u32({next}));
        append(values);
        return start;
    }
};

inline Bytes asciiz(const std::string& text) {
    Bytes b(text.begin(), text.end());
    b.push_back(0);
    return b;
}

// A JPEG file around a TIFF block: start of image, a JFIF APP0 segment
// (unless left out), the APP1 "Exif" segment, a start of scan with a few
// bytes of image data and the end of image. `app1Length` overrides the
// segment's length field.
inline Bytes jpegAround(const Bytes& tiff, bool withAPP0 = true,
                        std::optional<uint32_t> app1Length = std::nullopt) {
    Bytes out = {0xFF, 0xD8};
    if (withAPP0) {
        const Bytes app0 = {0xFF, 0xE0, 0x00, 0x10, 'J',  'F',  'I',  'F',  0x00,
                            0x01, 0x01, 0x00, 0x00, 0x01, 0x00, 0x01, 0x00, 0x00};
        out.insert(out.end(), app0.begin(), app0.end());
    }
    uint32_t length = app1Length.value_or(uint32_t(2 + 6 + tiff.size()));
    const Bytes app1 = {0xFF, 0xE1, uint8_t(length >> 8), uint8_t(length), 'E', 'x', 'i', 'f',
                        0,    0};
    out.insert(out.end(), app1.begin(), app1.end());
    out.insert(out.end(), tiff.begin(), tiff.end());
    const Bytes scan = {0xFF, 0xDA, 0x00, 0x02, 0x12, 0x34, 0x56, 0xFF, 0xD9};
    out.insert(out.end(), scan.begin(), scan.end());
    return out;
}

// The single value or the array under a tag; nullptr when there is none of
// that kind.
inline const DTValue* single(const KSExifDictionary& d, uint16_t tag) {
    auto it = d.find(tag);
    return it == d.end() ? nullptr : std::get_if<DTValue>(&it->second);
}
inline const std::vector<DTValue>* array(const KSExifDictionary& d, uint16_t tag) {
    auto it = d.find(tag);
    return it == d.end() ? nullptr : std::get_if<std::vector<DTValue>>(&it->second);
}

} // namespace exif_test
