/*
 * Collects the extended data of an ASCII DXF drawing into maps keyed by entity handle and by block
 * name, and turns a stored entry list into bytes on request. Both read functions answer a binary
 * drawing with an empty result; otherwise they hand a group reader to one scanner, which fills the
 * drawing as records close. Handles go through the same normalizing function when stored and when
 * looked up, so spellings that differ in case or padding meet at one key. The other functions turn
 * a feature id into such a key and a layer name into a form for the driver.
 */
#include "io/gdal/TRCADDXFGroupCodes.h"

#include <cstdio>
#include <memory>
#include <string>

#include "platform/Format.h"
#include "io/gdal/TRCADDXFGroupStream.h"
#include "io/gdal/TRGDALEnvironment.h"

namespace {

// An explicit list rather than a range: 1012, 1022 and 1032 lie between listed codes and still
// give false, so their groups are dropped.
bool dxfCodesIsExtendedDataCode(int32_t code) {
    switch (code) {
    case 1000: case 1001: case 1002: case 1003: case 1004: case 1005:
    case 1010: case 1011: case 1013:
    case 1020: case 1021: case 1023:
    case 1030: case 1031: case 1033:
    case 1040: case 1041: case 1042:
    case 1070: case 1071:
        return true;
    default:
        return false;
    }
}

// Reads group by group: the header's version and code page (which come
// before any entity), then the extended data of every record of the BLOCKS
// and ENTITIES sections.
class DXFCodesExtendedDataScanner {
public:
    DXFCodesExtendedDataScanner(TRCADDXFDrawingExtendedData& drawing, bool escapeUnicode)
        : drawing_(drawing), escapeUnicode_(escapeUnicode) {}

    void scan(TRCADDXFGroupReader& reader) {
        TRCADDXFGroup group;
        while (reader.next(group))
            take(group);
        // A record is stored only when the next group 0 arrives. If the text stops inside a
        // record, this call stores what was gathered for it.
        endRecord();
    }

private:
    void take(const TRCADDXFGroup& group) {
        if (group.code == 0) {
            // Must run before recordType_ changes, because it decides by the type of the record
            // that is ending.
            endRecord();
            recordType_ = group.value;
            if (group.value == "ENDSEC")
                section_.clear();
            awaitingSectionName_ = group.value == "SECTION";
            return;
        }
        // Tested before the section checks: section_ does not hold the new name until this group
        // has been read.
        if (awaitingSectionName_ && group.code == 2) {
            section_ = group.value;
            awaitingSectionName_ = false;
            return;
        }
        if (section_ == "HEADER") {
            takeHeaderGroup(group);
            return;
        }
        if (section_ != "ENTITIES" && section_ != "BLOCKS")
            return;
        if (group.code >= 1000) {
            if (dxfCodesIsExtendedDataCode(group.code))
                entries_.push_back({group.code, textOf(group.value)});
        } else if (group.code == 5 && handle_.empty()) {
            // The first usable handle wins; a later group 5 of the same record is ignored.
            handle_ = TRCADDXFNormalizedHandle(group.value);
        } else if (group.code == 2 && recordType_ == "BLOCK" && blockName_.empty()) {
            blockName_ = codePage().toUTF8(group.value);
        }
    }

    void takeHeaderGroup(const TRCADDXFGroup& group) {
        if (group.code == 9) {
            variable_ = group.value;
            return;
        }
        if (variable_ == "$ACADVER" && group.code == 1)
            acadVersion_ = group.value;
        else if (variable_ == "$DWGCODEPAGE" && group.code == 3)
            drawing_.codePage = group.value;
        else
            return;
        // The converter is built from both header values, so a change to either discards it and
        // the next text builds a new one.
        codePage_.reset();
    }

    TRCADDXFCodePage& codePage() {
        if (!codePage_)
            codePage_ = std::make_unique<TRCADDXFCodePage>(acadVersion_, drawing_.codePage);
        return *codePage_;
    }

    // The byte value ends each text in a zero byte, so a zero inside one
    // (as read, or escaped as "\U+0000") would end it early and make the
    // rest of it read as the next entry: it is dropped.
    std::string textOf(std::string_view bytes) {
        std::string text = codePage().toUTF8(bytes);
        if (escapeUnicode_)
            text = TRCADDXFExtendedDataTextUnescaped(text);
        // Runs last, since unescaping can itself produce a zero byte.
        std::erase(text, '\0');
        return text;
    }

    void endRecord() {
        if (!entries_.empty()) {
            // The block map takes a copy because the handle map may move the same entries away
            // just below. A repeated name or handle replaces the earlier entries, and a record
            // with neither key is dropped.
            if (recordType_ == "BLOCK" && !blockName_.empty())
                drawing_.blocksByName[blockName_] = entries_;
            if (!handle_.empty())
                drawing_.entitiesByHandle[handle_] = std::move(entries_);
        }
        entries_.clear();
        handle_.clear();
        blockName_.clear();
        recordType_.clear();
    }

    TRCADDXFDrawingExtendedData& drawing_;
    bool escapeUnicode_;
    std::unique_ptr<TRCADDXFCodePage> codePage_;
    std::string acadVersion_;
    std::string section_;
    bool awaitingSectionName_ = false;
    std::string variable_;
    std::string recordType_;
    std::string handle_;
    std::string blockName_;
    std::vector<TRCADDXFExtendedDataEntry> entries_;
};

platform::Bytes dxfCodesBytesOf(const std::vector<TRCADDXFExtendedDataEntry>* entries) {
    return entries ? TRCADDXFExtendedDataBytes(*entries) : platform::Bytes();
}

} // namespace

// Blanks are trimmed, letters raised and leading zeros skipped: " 0001f" gives "1F" and "000"
// gives "0", while "" and "12G" give an empty string.
std::string TRCADDXFNormalizedHandle(std::string_view handle) {
    while (!handle.empty() && (handle.front() == ' ' || handle.front() == '\t'))
        handle.remove_prefix(1);
    while (!handle.empty() && (handle.back() == ' ' || handle.back() == '\t' || handle.back() == '\r'))
        handle.remove_suffix(1);
    std::string out;
    for (char c : handle) {
        if (c >= 'a' && c <= 'f')
            c = char(c - 32);
        else if (!(c >= '0' && c <= '9') && !(c >= 'A' && c <= 'F'))
            return {};
        // Skipped zeros never reach the length check below, so a handle padded beyond 16 digits is
        // still accepted if its significant digits fit.
        if (out.empty() && c == '0')
            continue;
        out += c;
    }
    // Handles are at most 64 bits.
    if (out.size() > 16)
        return {};
    return out.empty() && !handle.empty() ? "0" : out;
}

// Gives the form that TRCADDXFNormalizedHandle produces, so the result can serve directly as a map
// key: 31 becomes "1F" and 0 becomes "0".
std::string TRCADDXFHandleOfFeatureID(int64_t featureID) {
    char buffer[24];
    std::snprintf(buffer, sizeof buffer, "%llX", static_cast<unsigned long long>(featureID));
    return buffer;
}

// A line feed becomes a blank and a carriage return vanishes, so "A/B\r\nC" becomes "A_B C" with
// one blank, not two.
std::string TRCADDXFLayerNameForDriver(std::string_view name) {
    std::string out;
    out.reserve(name.size());
    for (char c : name) {
        if (c == '\n')
            out += ' ';
        else if (c == '\r')
            continue;
        else if (c != 0 && std::string_view("\"*,/:;<=>?\\`|").find(c) != std::string_view::npos)
            out += '_';
        else
            out += c;
    }
    return out;
}

platform::Bytes TRCADDXFDrawingExtendedData::extendedDataOfEntityHandle(std::string_view handle) const {
    auto found = entitiesByHandle.find(TRCADDXFNormalizedHandle(handle));
    return dxfCodesBytesOf(found == entitiesByHandle.end() ? nullptr : &found->second);
}

// The name must match exactly, in UTF-8, as the scanner stored it; unlike a handle it is not
// normalized.
platform::Bytes TRCADDXFDrawingExtendedData::extendedDataOfBlockName(const std::string& name) const {
    auto found = blocksByName.find(name);
    return dxfCodesBytesOf(found == blocksByName.end() ? nullptr : &found->second);
}

TRCADDXFDrawingExtendedData TRCADDXFReadExtendedDataFromText(std::string_view text, bool escapeUnicode) {
    TRCADDXFDrawingExtendedData drawing;
    if (TRCADDXFIsBinaryDrawing(text))
        return drawing;
    TRCADDXFGroupReader reader(text);
    DXFCodesExtendedDataScanner(drawing, escapeUnicode).scan(reader);
    return drawing;
}

// Only a failed open gives nullopt and sets the error. A binary drawing, or a file that cannot be
// rewound after the probe, gives an empty drawing with no error.
std::optional<TRCADDXFDrawingExtendedData>
TRCADDXFReadExtendedDataAtPath(const std::string& path, bool escapeUnicode, KSError* error) {
    TRCADDXFDrawingFile file(path);
    if (!file.isOpen()) {
        KSSetError(error, TRGDALErrorWithCodeText(TRGDALErrorCannotOpenFile,
                                                  KSFormat("Cannot open file %@.", path)));
        return std::nullopt;
    }
    TRCADDXFDrawingExtendedData drawing;
    char start[22] = {};
    size_t got = file.read(start, sizeof start);
    if (TRCADDXFIsBinaryDrawing(std::string_view(start, got)) || !file.rewind())
        return drawing;
    TRCADDXFGroupReader reader = file.groupReader();
    DXFCodesExtendedDataScanner(drawing, escapeUnicode).scan(reader);
    return drawing;
}
