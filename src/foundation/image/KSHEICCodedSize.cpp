/*
 * Decides from the bytes of a HEIC file, without decoding it, whether the pictures its items code
 * stay within a pixel limit. KSHEICCodedPicturesWithinLimit walks the top-level boxes as far as
 * "meta", readMeta turns that box into tables of item types, data locations and properties, and
 * the hvc1, grid and iovl items are then checked against them in turn. For hvc1 the size comes
 * from the SPS units, read by KSHEVCPictureSizeOfSPS, and not from the size box alone. Spans and
 * boxes point into the caller's bytes, and all items draw on one copying budget.
 */
#include "foundation/image/KSHEICCodedSize.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

// HEVC pads the coded picture to whole coding blocks of at most 64 samples
// and crops the padding away (the conformance window).
constexpr uint64_t kCodingBlockPadding = 64;
// The NAL unit type of a sequence parameter set, the unit that states the coded width and height.
constexpr uint8_t kSPSNalType = 33;

// ---- bits of an SPS ----

class BitReader {
public:
    explicit BitReader(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {}

    // Takes the most significant bit first: 3 bits of 0xA0 (1010 0000) give 101, that is 5. A
    // failed read leaves the value untouched but has used up the bits before the end, so callers
    // give up instead of trying again.
    bool read(unsigned count, uint64_t* value) {
        uint64_t v = 0;
        for (unsigned i = 0; i < count; ++i) {
            if (position_ >= bytes_.size() * 8)
                return false;
            v = v << 1 | ((bytes_[position_ / 8] >> (7 - position_ % 8)) & 1);
            ++position_;
        }
        *value = v;
        return true;
    }
    // Goes in steps that fit one read: 96 bits are two rounds of 32 and a final read of 32.
    bool skip(unsigned count) {
        uint64_t ignored;
        for (; count > 32; count -= 32)
            if (!read(32, &ignored))
                return false;
        return read(count, &ignored);
    }
    // Exp-Golomb ue(v); codes of more than 32 leading zeros are refused.
    bool readUE(uint64_t* value) {
        // Counts the zeros before the first 1, then reads as many bits again. For 00101 there are
        // 2 zeros and the rest is 01, so the value is (4 - 1) + 1 = 4.
        unsigned zeros = 0;
        uint64_t bit = 0;
        while (read(1, &bit) && bit == 0)
            if (++zeros > 32)
                return false;
        // The loop also ends when the bits run out; bit is then still 0, which tells that case
        // from a code that was found.
        if (bit != 1)
            return false;
        uint64_t rest = 0;
        if (!read(zeros, &rest))
            return false;
        *value = ((uint64_t(1) << zeros) - 1) + rest;
        return true;
    }

private:
    std::vector<uint8_t> bytes_;
    size_t position_ = 0;
};

// The payload with the emulation-prevention bytes (00 00 03) taken out.
std::vector<uint8_t> rbspOf(const uint8_t* payload, size_t length) {
    std::vector<uint8_t> rbsp;
    rbsp.reserve(length);
    unsigned zeros = 0;
    for (size_t i = 0; i < length; ++i) {
        // The encoder puts a 3 after two zero bytes so that the payload cannot look like a start
        // code: 00 00 03 01 becomes 00 00 01. Left in, these bytes would shift each field behind
        // them. The count restarts at 0 after one is dropped.
        if (zeros >= 2 && payload[i] == 3) {
            zeros = 0;
            continue;
        }
        zeros = payload[i] == 0 ? zeros + 1 : 0;
        rbsp.push_back(payload[i]);
    }
    return rbsp;
}

// Moves past the profile and level fields, whose length depends on the sub-layer flags, to reach
// the fields after them. maxSubLayersMinus1 must be at most 7, which its 3-bit field ensures, or
// the arrays of 8 would overflow.
bool skipProfileTierLevel(BitReader& bits, uint64_t maxSubLayersMinus1) {
    // General profile space to level: 96 bits.
    if (!bits.skip(96))
        return false;
    bool profilePresent[8] = {}, levelPresent[8] = {};
    for (uint64_t i = 0; i < maxSubLayersMinus1; ++i) {
        uint64_t p = 0, l = 0;
        if (!bits.read(1, &p) || !bits.read(1, &l))
            return false;
        profilePresent[i] = p, levelPresent[i] = l;
    }
    // With sub-layers present the flags are padded to 8 pairs: for 2 sub-layers, 4 flag bits were
    // read and 2 * (8 - 2) = 12 are skipped, 16 in all.
    if (maxSubLayersMinus1 > 0 && !bits.skip(unsigned(2 * (8 - maxSubLayersMinus1))))
        return false;
    // The data follow after all the flags, for each sub-layer 88 bits of profile and 8 of level,
    // each only if its flag was set.
    for (uint64_t i = 0; i < maxSubLayersMinus1; ++i)
        if ((profilePresent[i] && !bits.skip(88)) || (levelPresent[i] && !bits.skip(8)))
            return false;
    return true;
}

// ---- boxes ----

struct Span {
    // Points into bytes held elsewhere, which must outlive the span.
    const uint8_t* data = nullptr;
    size_t length = 0;
};

uint64_t bigEndian(const uint8_t* p, size_t count) {
    uint64_t v = 0;
    for (size_t i = 0; i < count; ++i)
        v = v << 8 | p[i];
    return v;
}

// A cursor over a span that fails instead of reading past its end.
class Cursor {
public:
    explicit Cursor(Span span) : span_(span) {}
    size_t remaining() const { return span_.length - position_; }
    size_t position() const { return position_; }
    bool read(size_t count, uint64_t* value) {
        // A value holds at most 8 bytes. Nothing moves on failure, and position_ advances only
        // after this test, so it never passes the length and remaining() cannot wrap.
        if (count > 8 || remaining() < count)
            return false;
        *value = bigEndian(span_.data + position_, count);
        position_ += count;
        return true;
    }
    bool skip(size_t count) {
        if (remaining() < count)
            return false;
        position_ += count;
        return true;
    }
    const uint8_t* here() const { return span_.data + position_; }

private:
    Span span_;
    size_t position_ = 0;
};

struct Box {
    char type[4];
    Span body;
    // Compares exactly four bytes, so the name must have at least four characters.
    bool is(const char* name) const { return std::memcmp(type, name, 4) == 0; }
};

// The boxes of a span, in order; false when one runs past its end.
bool boxesOf(Span span, std::vector<Box>* boxes) {
    Cursor cursor(span);
    while (cursor.remaining() > 0) {
        size_t start = cursor.position();
        uint64_t size = 0, type = 0;
        if (!cursor.read(4, &size) || !cursor.read(4, &type))
            return false;
        // A size of 1 means that the real size follows the type as 8 bytes, which makes the header
        // 16 bytes instead of 8.
        if (size == 1 && !cursor.read(8, &size))
            return false;
        size_t header = cursor.position() - start;
        // A size of 0 means that the box reaches to the end of the span.
        if (size == 0)
            size = span.length - start;
        // The first test keeps size - header from wrapping. The size counts the header: a box of
        // size 20 with an 8-byte header has a body of 12.
        if (size < header || size - header > cursor.remaining())
            return false;
        Box box;
        // The type is always at offset 4, even when a long size follows it.
        std::memcpy(box.type, span.data + start + 4, 4);
        box.body = {cursor.here(), size_t(size - header)};
        boxes->push_back(box);
        cursor.skip(size - header);
    }
    return true;
}

// The pointer leads into the vector and is valid only until that grows or goes away.
const Box* firstBox(const std::vector<Box>& boxes, const char* type) {
    for (const Box& box : boxes)
        if (box.is(type))
            return &box;
    return nullptr;
}

// The top-level boxes up to and including "meta"; what follows it (the
// coded data) is reached through the item locations.
bool topLevelBoxesOf(Span file, std::vector<Box>* boxes) {
    Cursor cursor(file);
    while (cursor.remaining() >= 8) {
        size_t start = cursor.position();
        uint64_t size = 0, type = 0;
        // The loop condition guarantees these 8 bytes, so the results need no test.
        cursor.read(4, &size);
        cursor.read(4, &type);
        if (size == 1 && !cursor.read(8, &size))
            return false;
        size_t header = cursor.position() - start;
        if (size == 0)
            size = file.length - start;
        if (size < header || size - header > cursor.remaining())
            return false;
        Box box;
        std::memcpy(box.type, file.data + start + 4, 4);
        box.body = {cursor.here(), size_t(size - header)};
        boxes->push_back(box);
        // Stopping here makes "meta" the last box of the list, which the caller relies on when it
        // takes back(). A file that ends without one gives false.
        if (box.is("meta"))
            return true;
        cursor.skip(size - header);
    }
    return false;
}

struct Extent {
    uint64_t offset = 0;
    uint64_t length = 0;
};

// Where an item's bytes are: construction method 0 counts offsets from the start of the file, 1
// from the start of the "idat" body. A data reference of 0 means this same file.
struct Location {
    unsigned constructionMethod = 0;
    uint64_t dataReference = 0;
    std::vector<Extent> extents;
};

// The box chooses its own field widths: a width of 0 stores nothing and stands for the value 0,
// and widths other than 0, 4 and 8 are refused.
bool readSized(Cursor& c, uint64_t size, uint64_t* value) {
    if (size == 0) {
        *value = 0;
        return true;
    }
    return (size == 4 || size == 8) && c.read(size_t(size), value);
}

// Fills the map from an iloc box of version 0 to 2. A second entry for the same item replaces the
// first.
bool readItemLocations(Span body, std::map<uint64_t, Location>* locations) {
    Cursor c(body);
    uint64_t version = 0, sizes = 0, moreSizes = 0, count = 0;
    if (!c.read(1, &version) || !c.skip(3) || version > 2 || !c.read(1, &sizes) ||
        !c.read(1, &moreSizes) || !c.read(version < 2 ? 2 : 4, &count))
        return false;
    // Each half byte is a field width: sizes 0x48 means offsets of 4 bytes and lengths of 8.
    uint64_t offsetSize = sizes >> 4, lengthSize = sizes & 15, baseSize = moreSizes >> 4;
    // Version 0 has no extent index, so the low half is ignored there and no index is read below.
    uint64_t indexSize = version >= 1 ? moreSizes & 15 : 0;
    // An extent of no offset or length bytes costs nothing to claim: more
    // extents than the box has bytes would stand for memory the file never
    // paid for.
    uint64_t extentsLeft = body.length;
    for (uint64_t i = 0; i < count; ++i) {
        uint64_t itemID = 0, method = 0, base = 0, extents = 0;
        Location location;
        if (!c.read(version < 2 ? 2 : 4, &itemID) || (version >= 1 && !c.read(2, &method)) ||
            !c.read(2, &location.dataReference) || !readSized(c, baseSize, &base) ||
            !c.read(2, &extents))
            return false;
        location.constructionMethod = unsigned(method & 15);
        if (extents > extentsLeft)
            return false;
        extentsLeft -= extents;
        for (uint64_t e = 0; e < extents; ++e) {
            uint64_t index = 0;
            Extent extent;
            if ((indexSize > 0 && !readSized(c, indexSize, &index)) ||
                !readSized(c, offsetSize, &extent.offset) ||
                !readSized(c, lengthSize, &extent.length))
                return false;
            // The base is added next; testing against the room left above it keeps the sum from
            // wrapping to a small offset that would pass later range checks.
            if (extent.offset > UINT64_MAX - base)
                return false;
            extent.offset += base;
            location.extents.push_back(extent);
        }
        (*locations)[itemID] = std::move(location);
    }
    return true;
}

bool readItemTypes(Span body, std::map<uint64_t, std::string>* types) {
    Cursor c(body);
    uint64_t version = 0, count = 0;
    if (!c.read(1, &version) || !c.skip(3) || !c.read(version == 0 ? 2 : 4, &count))
        return false;
    // The entries are found by walking the boxes; count is read only to get past it.
    std::vector<Box> entries;
    if (!boxesOf({c.here(), c.remaining()}, &entries))
        return false;
    for (const Box& entry : entries) {
        if (!entry.is("infe"))
            continue;
        Cursor e(entry.body);
        uint64_t entryVersion = 0, itemID = 0;
        if (!e.read(1, &entryVersion) || !e.skip(3))
            return false;
        if (entryVersion < 2)
            continue; // no item type: no image item
        // The item ID takes 2 bytes in version 2 and 4 in later ones. The 2 bytes skipped lie
        // between it and the four-character type.
        if (!e.read(entryVersion == 2 ? 2 : 4, &itemID) || !e.skip(2) || e.remaining() < 4)
            return false;
        (*types)[itemID] = std::string(reinterpret_cast<const char*>(e.here()), 4);
    }
    return true;
}

bool readAssociations(Span body, std::map<uint64_t, std::vector<uint64_t>>* associations) {
    Cursor c(body);
    uint64_t version = 0, flags = 0, count = 0;
    if (!c.read(1, &version) || !c.read(3, &flags) || !c.read(4, &count))
        return false;
    // The top bit of an entry is a flag, not part of the index: 0x83 means property 3, and with
    // 2-byte entries 0x8102 means 0x102 = 258. Entries are appended, so several ipma boxes add up
    // for one item.
    for (uint64_t i = 0; i < count; ++i) {
        uint64_t itemID = 0, n = 0;
        if (!c.read(version < 1 ? 2 : 4, &itemID) || !c.read(1, &n))
            return false;
        for (uint64_t a = 0; a < n; ++a) {
            uint64_t entry = 0;
            if (!c.read((flags & 1) ? 2 : 1, &entry))
                return false;
            (*associations)[itemID].push_back(entry & ((flags & 1) ? 0x7FFF : 0x7F));
        }
    }
    return true;
}

// The coded data of an item, its extents joined. `budget` is what the
// items may still copy together: their data never holds more bytes than
// the file, unless extents are made to point at the same bytes again.
bool itemData(const Location& location, Span file, const Box* itemDataBox, size_t* budget,
              std::vector<uint8_t>* data) {
    // Data in another file and other construction methods are refused, as their bytes cannot be
    // located here.
    if (location.dataReference != 0 || location.constructionMethod > 1)
        return false;
    // Without an "idat" box the source is empty, so an extent that asks for bytes from it fails
    // below.
    Span source =
        location.constructionMethod == 0 ? file : (itemDataBox ? itemDataBox->body : Span{});
    for (const Extent& extent : location.extents) {
        if (extent.offset > source.length)
            return false;
        // A length of 0 means up to the end of the source: offset 60 in 100 bytes gives 40. The
        // offset was tested first, so the subtraction cannot wrap.
        uint64_t length = extent.length == 0 ? source.length - extent.offset : extent.length;
        // The budget is tested before it is reduced, so it never wraps either. It stays reduced
        // for the items that follow.
        if (length > source.length - extent.offset || length > *budget)
            return false;
        *budget -= size_t(length);
        data->insert(data->end(), source.data + extent.offset,
                     source.data + extent.offset + length);
    }
    return true;
}

// The type is the six bits after the top bit of the first byte: 0x42 >> 1 is 33. The length test
// covers the two-byte NAL header.
bool isSPS(Span unit) {
    return unit.length >= 2 && ((unit.data[0] >> 1) & 0x3F) == kSPSNalType;
}

// What an item's coded pictures are measured against: the size it announces, if it has one,
// otherwise the pixel limit itself.
struct ItemLimits {
    std::optional<KSHEVCPictureSize> announced;
    uint64_t maxPixels = 0;
};

// The pictures the SPS units among some parameter sets code, taken
// together: the widest, the tallest and the largest. Every SPS is within
// an item's limits exactly when these are, so a decoder configuration
// that many items share is read once.
struct CodedPictures {
    // Once false it stays false, so one unreadable SPS refuses the item whatever the others say.
    bool readable = true;
    uint64_t maxWidth = 0, maxHeight = 0, maxPixels = 0;

    void add(Span unit) {
        if (!isSPS(unit))
            return;
        auto coded = KSHEVCPictureSizeOfSPS(unit.data, unit.length);
        // Zero sizes are refused as well, which also keeps the division below from dividing by
        // zero.
        if (!coded || coded->width == 0 || coded->height == 0) {
            readable = false;
            return;
        }
        maxWidth = std::max(maxWidth, coded->width);
        maxHeight = std::max(maxHeight, coded->height);
        // Caps a product that would overflow 64 bits at the largest value instead of letting it
        // wrap to a small one.
        uint64_t pixels =
            coded->height > UINT64_MAX / coded->width ? UINT64_MAX : coded->width * coded->height;
        maxPixels = std::max(maxPixels, pixels);
    }
    // Merges the maxima of a cached configuration into an item's own, with the same result as
    // adding its units one by one.
    void add(const CodedPictures& other) {
        readable = readable && other.readable;
        maxWidth = std::max(maxWidth, other.maxWidth);
        maxHeight = std::max(maxHeight, other.maxHeight);
        maxPixels = std::max(maxPixels, other.maxPixels);
    }
    bool within(const ItemLimits& limits) const {
        if (!readable)
            return false;
        // For an announced 1920 x 1080 a coded 1920 x 1088 passes, while a width of 1985 exceeds
        // 1920 + 64. itemWithinLimit has already held the announced size to the pixel limit. Its
        // fields are 32 bits wide, so the additions cannot overflow.
        if (limits.announced)
            return maxWidth <= limits.announced->width + kCodingBlockPadding &&
                   maxHeight <= limits.announced->height + kCodingBlockPadding;
        return maxWidth <= limits.maxPixels && maxPixels <= limits.maxPixels;
    }
};

struct DecoderConfiguration {
    CodedPictures coded;
    size_t lengthSize = 4;
};

// The SPS units of an hvcC box and its NAL length size.
std::optional<DecoderConfiguration> readDecoderConfiguration(Span body) {
    Cursor c(body);
    uint64_t lengthByte = 0, arrays = 0;
    // The fixed fields ahead of the length byte are not needed.
    if (!c.skip(21) || !c.read(1, &lengthByte) || !c.read(1, &arrays))
        return std::nullopt;
    DecoderConfiguration configuration;
    // The low two bits hold the length size minus one: 3 means 4-byte lengths, so the result is 1
    // to 4.
    configuration.lengthSize = size_t(lengthByte & 3) + 1;
    for (uint64_t a = 0; a < arrays; ++a) {
        uint64_t type = 0, count = 0;
        // The array's type is read only to get past it; add() picks out the SPS units by their own
        // headers.
        if (!c.read(1, &type) || !c.read(2, &count))
            return std::nullopt;
        for (uint64_t n = 0; n < count; ++n) {
            uint64_t length = 0;
            if (!c.read(2, &length) || c.remaining() < length)
                return std::nullopt;
            configuration.coded.add(Span{c.here(), size_t(length)});
            c.skip(size_t(length));
        }
    }
    return configuration;
}

// Adds the NAL units behind `lengthSize`-byte lengths; a unit cut short
// ends them (the decoder stops there too). Units are taken as they come:
// a list of them could take 16 times the data's bytes.
void addNalUnitsOf(const std::vector<uint8_t>& data, size_t lengthSize, CodedPictures* coded) {
    Cursor c({data.data(), data.size()});
    uint64_t length = 0;
    // lengthSize is at least 1, so each round moves on, even over a unit of length 0.
    while (c.read(lengthSize, &length) && length <= c.remaining()) {
        coded->add(Span{c.here(), size_t(length)});
        c.skip(size_t(length));
    }
}

// What the checks need from "meta". itemData points into the list of children that readMeta fills,
// so that list must stay alive and unchanged as long as this is used.
struct MetaBoxes {
    std::map<uint64_t, std::string> types;
    std::map<uint64_t, Location> locations;
    std::map<uint64_t, std::vector<uint64_t>> associations;
    std::vector<Box> properties;
    const Box* itemData = nullptr;
    // hvcC properties by index, each read once; nothing for one that
    // cannot be read.
    std::map<uint64_t, std::optional<DecoderConfiguration>> configurations;

    // The index counts from 1 and must be within properties; the caller tests both. An empty entry
    // is inserted first and filled only when new, so a failed read is remembered too. The
    // reference stays valid, since map entries do not move.
    const std::optional<DecoderConfiguration>& configurationAt(uint64_t index) {
        auto [at, added] = configurations.try_emplace(index);
        if (added)
            at->second = readDecoderConfiguration(properties[index - 1].body);
        return at->second;
    }
};

bool readMeta(const Box& meta, std::vector<Box>* children, MetaBoxes* parts) {
    // The body starts with 4 bytes of version and flags, before the child boxes.
    if (meta.body.length < 4 || !boxesOf({meta.body.data + 4, meta.body.length - 4}, children))
        return false;
    const Box* iinf = firstBox(*children, "iinf");
    const Box* iloc = firstBox(*children, "iloc");
    const Box* iprp = firstBox(*children, "iprp");
    parts->itemData = firstBox(*children, "idat");
    if (iinf && !readItemTypes(iinf->body, &parts->types))
        return false;
    if (iloc && !readItemLocations(iloc->body, &parts->locations))
        return false;
    // An item without properties has no decoder configuration, so its check fails later on.
    if (!iprp)
        return true;
    std::vector<Box> groups;
    if (!boxesOf(iprp->body, &groups))
        return false;
    // The properties are kept whole and in order, unknown types included, because associations
    // refer to them by position.
    if (const Box* ipco = firstBox(groups, "ipco");
        ipco && !boxesOf(ipco->body, &parts->properties))
        return false;
    for (const Box& box : groups)
        if (box.is("ipma") && !readAssociations(box.body, &parts->associations))
            return false;
    return true;
}

// The announced size (ispe) of an item, nothing when it has none; false
// when a size box cannot be read.
bool announcedSizeOf(uint64_t itemID, const MetaBoxes& parts,
                     std::optional<KSHEVCPictureSize>* size) {
    auto associated = parts.associations.find(itemID);
    if (associated == parts.associations.end())
        return true;
    // Index 0 means no property, and 1 is the first. Indexes past the list are passed over, and if
    // an item has several size boxes the last one counts.
    for (uint64_t index : associated->second) {
        if (index == 0 || index > parts.properties.size() ||
            !parts.properties[index - 1].is("ispe"))
            continue;
        Cursor c(parts.properties[index - 1].body);
        uint64_t width = 0, height = 0;
        if (!c.skip(4) || !c.read(4, &width) || !c.read(4, &height))
            return false;
        *size = KSHEVCPictureSize{width, height};
    }
    return true;
}

// Gathers the SPS units from both places a decoder may take them from, the hvcC properties and the
// item's own data, and tests them together. parts is not const because configurationAt() stores
// what it reads.
bool itemWithinLimit(uint64_t itemID, MetaBoxes& parts, Span file, uint64_t maxPixels,
                     size_t* budget) {
    ItemLimits limits;
    limits.maxPixels = maxPixels;
    CodedPictures coded;
    size_t lengthSize = 4;
    bool configured = false;
    auto associated = parts.associations.find(itemID);
    if (associated != parts.associations.end()) {
        for (uint64_t index : associated->second) {
            if (index == 0 || index > parts.properties.size())
                continue;
            if (parts.properties[index - 1].is("hvcC")) {
                const auto& configuration = parts.configurationAt(index);
                if (!configuration)
                    return false;
                coded.add(configuration->coded);
                lengthSize = configuration->lengthSize;
                configured = true;
            }
        }
    }
    // Without an hvcC property the item is refused: neither its parameter sets nor its length size
    // would be known.
    if (!configured || !announcedSizeOf(itemID, parts, &limits.announced))
        return false;
    // Dividing instead of multiplying avoids overflow: with a limit of 100 and a width of 30, 100
    // / 30 is 3, so height 3 passes (90 pixels) and height 4 does not (120). The test for a
    // positive width prevents a division by zero.
    if (limits.announced && (limits.announced->width > maxPixels ||
                             (limits.announced->width > 0 &&
                              limits.announced->height > maxPixels / limits.announced->width)))
        return false;
    auto location = parts.locations.find(itemID);
    std::vector<uint8_t> data;
    // An item without a location is judged by its hvcC units alone; one whose data cannot be
    // gathered is refused.
    if (location != parts.locations.end() &&
        !itemData(location->second, file, parts.itemData, budget, &data))
        return false;
    // An SPS among the item's data can state another size than the configuration, so it has to
    // count as well.
    addNalUnitsOf(data, lengthSize, &coded);
    return coded.within(limits);
}

// A grid or overlay item: the decoder allocates the canvas its own data
// declare, whatever its size box says, and pastes the tiles in after. That
// canvas must be within the pixel limit and no larger than the size box.
bool derivedItemWithinLimit(uint64_t itemID, const std::string& type, const MetaBoxes& parts,
                            Span file, uint64_t maxPixels, size_t* budget) {
    auto location = parts.locations.find(itemID);
    std::vector<uint8_t> data;
    // Unlike a coded item, a derived one needs its data, because the canvas size is stated only
    // there.
    if (location == parts.locations.end() ||
        !itemData(location->second, file, parts.itemData, budget, &data))
        return false;
    Cursor c({data.data(), data.size()});
    uint64_t version = 0, flags = 0, width = 0, height = 0;
    if (!c.read(1, &version) || !c.read(1, &flags) || version != 0)
        return false;
    // A grid has its rows and columns, an overlay its four fill values.
    if (!c.skip(type == "grid" ? 2 : 8))
        return false;
    // Bit 0 of the flags chooses 4-byte fields for the width and height instead of 2-byte ones.
    size_t fieldSize = (flags & 1) ? 4 : 2;
    if (!c.read(fieldSize, &width) || !c.read(fieldSize, &height) || width == 0 || height == 0 ||
        height > maxPixels / width)
        return false;
    std::optional<KSHEVCPictureSize> announced;
    if (!announcedSizeOf(itemID, parts, &announced))
        return false;
    // No 64-sample allowance here: a canvas is not padded to coding blocks. Without a size box
    // only the pixel limit applies.
    return !announced || (width <= announced->width && height <= announced->height);
}

} // namespace

// Gives the coded size, before the conformance window crops it, so it can exceed the size shown.
// Zero values are returned as read; CodedPictures refuses them.
std::optional<KSHEVCPictureSize> KSHEVCPictureSizeOfSPS(const uint8_t* nal, size_t length) {
    if (!nal || length < 2 || ((nal[0] >> 1) & 0x3F) != kSPSNalType)
        return std::nullopt;
    // The two header bytes are left out, and the emulation bytes must go before any bit is read.
    BitReader bits(rbspOf(nal + 2, length - 2));
    uint64_t maxSubLayersMinus1 = 0, chromaFormat = 0, ignored = 0;
    KSHEVCPictureSize size;
    // The fields have no fixed positions, so each one before the width must be read or skipped in
    // this exact order. Chroma format 3 alone is followed by one more bit.
    if (!bits.skip(4) || !bits.read(3, &maxSubLayersMinus1) || !bits.skip(1) ||
        !skipProfileTierLevel(bits, maxSubLayersMinus1) || !bits.readUE(&ignored) ||
        !bits.readUE(&chromaFormat) || (chromaFormat == 3 && !bits.skip(1)) ||
        !bits.readUE(&size.width) || !bits.readUE(&size.height))
        return std::nullopt;
    return size;
}

bool KSHEICCodedPicturesWithinLimit(const uint8_t* bytes, size_t length, uint64_t maxPixels) {
    if (!bytes)
        return false;
    Span file{bytes, length};
    std::vector<Box> top, children;
    if (!topLevelBoxesOf(file, &top))
        return false;
    MetaBoxes parts;
    // The list ends with "meta" whenever topLevelBoxesOf succeeds. children lives here because
    // parts keeps a pointer into it.
    if (!readMeta(top.back(), &children, &parts))
        return false;
    // All items together may copy as many bytes as the file has. In a file of 1000 bytes, two
    // items that both claim the same 600 fail at the second, with 400 left.
    size_t budget = length;
    // Items are taken in order of their ID and the first that fails decides. Those of other types
    // are not examined.
    for (const auto& [itemID, type] : parts.types) {
        if (type == "hvc1" && !itemWithinLimit(itemID, parts, file, maxPixels, &budget))
            return false;
        if ((type == "grid" || type == "iovl") &&
            !derivedItemWithinLimit(itemID, type, parts, file, maxPixels, &budget))
            return false;
    }
    return true;
}
