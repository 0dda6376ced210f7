#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "io/gdal/TRCADDXFTexts.h"
#include "platform/KSError.h"
#include "platform/Value.h"

// A small reader and writer of DXF group codes that works beside OGR's DXF
// driver. The driver reads and writes geometry, layers, texts and blocks;
// what it leaves out -- the extended data of entities and blocks, the
// application names that data needs, and our escapes of layer names and
// MTEXT texts -- is read from, or added to, the drawing's text here, matched
// to OGR features by entity handle.
//
// Only ASCII DXF is read and written: a binary DXF (its sentinel
// "AutoCAD Binary DXF") reads as a drawing without extended data, and is
// refused by the rewriter.

// The extended data of one drawing.
struct TRCADDXFDrawingExtendedData {
    // "$DWGCODEPAGE" as the header gives it ("ANSI_1252"); empty when absent.
    std::string codePage;
    // Entries by entity handle (TRCADDXFNormalizedHandle), for entities of
    // the ENTITIES section and of block definitions alike.
    std::unordered_map<std::string, std::vector<TRCADDXFExtendedDataEntry>> entitiesByHandle;
    // Entries of the block definition itself (its BLOCK record), by block name.
    std::unordered_map<std::string, std::vector<TRCADDXFExtendedDataEntry>> blocksByName;

    // The "XData" byte value of an entity or a block (TRCADDXFExtendedDataBytes);
    // empty when it has no extended data.
    platform::Bytes extendedDataOfEntityHandle(std::string_view handle) const;
    platform::Bytes extendedDataOfBlockName(const std::string& name) const;
};

// A handle as the maps above key it: upper-case hex without leading zeros
// ("0001f" -> "1F"); empty for a text that is no hex number.
std::string TRCADDXFNormalizedHandle(std::string_view handle);
// The handle the driver wrote for a feature: after CreateFeature on the
// entity layer the feature's id is its entity handle (the driver ignores an
// "EntityHandle" value set on the feature and numbers entities one by one
// from "FIRST_ENTITY"). A feature written as several entities (one polyline
// per part) has the id of its last; its others are the handles between the
// previous feature's id and its own. Features of the "blocks" layer get no
// id (their block is written at the end): their data goes by block name.
std::string TRCADDXFHandleOfFeatureID(int64_t featureID);

// Every extended-data group of codes 1000-1005, 1010, 1011, 1013, 1020,
// 1021, 1023, 1030, 1031, 1033, 1040-1042, 1070 and 1071, in file order, per
// entity and block. Texts are converted from the drawing's code page to UTF-8
// (a drawing of version AC1021 or later is UTF-8); with `escapeUnicode` the
// "\U+xxxx" and "\\" escapes are then decoded. Reading stops quietly at a
// truncated or malformed group; what was read before stays.
TRCADDXFDrawingExtendedData TRCADDXFReadExtendedDataFromText(std::string_view text,
                                                             bool escapeUnicode);
// The same from a file, read through GDAL's virtual file layer: `path` may
// be the path GDAL opened ("/vsizip/archive.zip/drawing.dxf"). Nil with an
// error when the file cannot be opened.
std::optional<TRCADDXFDrawingExtendedData>
TRCADDXFReadExtendedDataAtPath(const std::string& path, bool escapeUnicode, KSError* error);

// The "Layer" value to hand the driver: TRCADDXFLayerNameEscaped without
// its "\U+xxxx" escapes (the driver would turn their backslash into "_"),
// so characters from U+0080 on stay as they are; the rewriter escapes them.
std::string TRCADDXFLayerNameForDriver(std::string_view name);

// What the rewriter adds to one entity the driver wrote.
struct TRCADDXFEntityAdditions {
    // Written after the entity's own groups, in order. Each group 1001 names
    // an application; the APPID table gets a record for each name it lacks.
    std::vector<TRCADDXFExtendedDataEntry> extendedData;
    // For an MTEXT entity: the label's text as the user wrote it, which
    // replaces the driver's text, escaped as TRCADDXFMTextEscaped does.
    std::optional<std::string> mtextText;
    // The entity's colour as 0xRRGGBB, written as group 420 after its layer
    // (group 8): the driver gives only the nearest palette colour (group
    // 62), which readers then prefer less.
    std::optional<uint32_t> trueColor;
};

struct TRCADDXFRewriteOptions {
    // "ESCAPE_XDATA_UNICODE": characters from U+0100 on in extended-data
    // texts as "\U+xxxx", and backslashes as "\\" (which the reader's
    // escape turns back into one).
    bool escapeXDataUnicode = false;
    // "ESCAPE_MTEXT_SPECIAL_CHAR": blanks, braces and backslashes of MTEXT
    // texts escaped.
    bool escapeMTextSpecialChar = true;
};

// Rewrites a drawing the driver wrote at `sourcePath` into `targetPath`
// (which may be the same path), written durably (temporary file, sync,
// rename, folder sync):
// - the additions of each entity handle (TRCADDXFNormalizedHandle keys);
// - extended data of block definitions, by block name;
// - an APPID table record for each application name the table lacks (with
//   "$HANDSEED" raised past the new handles);
// - entity layer names and the layer table's names escaped as
//   TRCADDXFLayerNameEscaped does, where the driver left characters from
//   U+0080 on in them (names the driver got from TRCADDXFLayerNameForDriver
//   end up exactly as TRCADDXFLayerNameEscaped writes them).
// Texts we write go into the drawing's code page; a character the code page
// cannot hold is written "\U+xxxx". The file is read as a stream, one group at
// a time. Fails (NO with an error, the target untouched) for a file that
// cannot be read or written, a binary DXF, or text that is not a DXF drawing.
bool TRCADDXFRewriteDrawing(
    const std::string& sourcePath, const std::string& targetPath,
    const std::unordered_map<std::string, TRCADDXFEntityAdditions>& additionsByHandle,
    const std::unordered_map<std::string, std::vector<TRCADDXFExtendedDataEntry>>&
        blockExtendedData,
    const TRCADDXFRewriteOptions& options, KSError* error);
