/*
 * Picks the encoding for a layer's names and texts by weighing the chosen one against the code
 * page file beside the layer. TRGDALTextEncodingOfLayer first has that file found and read, and
 * its text folded and looked up in the table. Only when the file names a different encoding are
 * the layer's field names and features scanned for a text the chosen encoding cannot decode. The
 * scan moves the layer's reading position, so it must not run in the middle of another read of the
 * same layer.
 */
#include "io/gdal/TRGDALLayerEncoding.h"

#include <array>
#include <string>
#include <utility>
#include <vector>

#include "foundation/log/KSFileLog.h"
#include "foundation/text/KSStringCore.h"
#include "io/gdal/TRGDALLibrary.h"

namespace {

// Upper case, without blanks, "-" and "_": "ISO-8859-1" -> "ISO88591".
std::string layerEncodingFolded(std::string_view text) {
    std::string folded;
    for (char c : text) {
        // Line breaks go too, so a code page file that ends in a newline still matches the table.
        if (c == ' ' || c == '-' || c == '_' || c == '\t' || c == '\r' || c == '\n')
            continue;
        // Only ASCII letters change, whatever the locale; other bytes pass through as they are.
        folded += (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c;
    }
    return folded;
}

struct LayerCodePage {
    const char* name; // folded, without a "CP", "ANSI", "WINDOWS" or "ISO" prefix
    KSStringEncoding encoding;
};

constexpr KSStringEncoding kLayerEncodingWindows949 = 0x80000422;

// Names are compared whole after folding, so a new entry must be in upper case, without separators
// or a stripped prefix: "Shift_JIS" is found as "SHIFTJIS", "ISO-8859-2" as "88592".
const std::array kLayerCodePages = {
    LayerCodePage{"UTF8", KSUTF8StringEncoding},
    LayerCodePage{"65001", KSUTF8StringEncoding},
    // GB18030 reads GBK and GB2312 texts unchanged.
    LayerCodePage{"936", KSGB18030StringEncoding},
    LayerCodePage{"GBK", KSGB18030StringEncoding},
    LayerCodePage{"GB2312", KSGB18030StringEncoding},
    LayerCodePage{"GB18030", KSGB18030StringEncoding},
    LayerCodePage{"54936", KSGB18030StringEncoding},
    LayerCodePage{"EUCCN", KSGB18030StringEncoding},
    LayerCodePage{"950", KSBig5StringEncoding},
    LayerCodePage{"BIG5", KSBig5StringEncoding},
    LayerCodePage{"932", KSShiftJISStringEncoding},
    LayerCodePage{"SHIFTJIS", KSShiftJISStringEncoding},
    LayerCodePage{"SJIS", KSShiftJISStringEncoding},
    LayerCodePage{"949", kLayerEncodingWindows949},
    LayerCodePage{"EUCKR", KSEUCKRStringEncoding},
    LayerCodePage{"EUCJP", KSJapaneseEUCStringEncoding},
    LayerCodePage{"874", 0x8000041D},
    LayerCodePage{"1250", KSWindowsCP1250StringEncoding},
    LayerCodePage{"1251", KSWindowsCP1251StringEncoding},
    LayerCodePage{"1252", KSWindowsCP1252StringEncoding},
    LayerCodePage{"1253", KSWindowsCP1253StringEncoding},
    LayerCodePage{"1254", KSWindowsCP1254StringEncoding},
    LayerCodePage{"1255", 0x80000505},
    LayerCodePage{"1256", 0x80000506},
    LayerCodePage{"1257", 0x80000507},
    LayerCodePage{"1258", 0x80000508},
    LayerCodePage{"88591", KSISOLatin1StringEncoding},
    LayerCodePage{"28591", KSISOLatin1StringEncoding},
    LayerCodePage{"LATIN1", KSISOLatin1StringEncoding},
    LayerCodePage{"88592", KSISOLatin2StringEncoding},
    LayerCodePage{"28592", KSISOLatin2StringEncoding},
    LayerCodePage{"88594", 0x80000204},
    LayerCodePage{"88595", 0x80000205},
    LayerCodePage{"88596", 0x80000206},
    LayerCodePage{"88597", 0x80000207},
    LayerCodePage{"88598", 0x80000208},
    LayerCodePage{"88599", 0x80000209},
    LayerCodePage{"KOI8R", KSKOI8RStringEncoding},
    LayerCodePage{"20866", KSKOI8RStringEncoding},
    LayerCodePage{"KOI8U", 0x80000A08},
};

// The first lines of a small text file through GDAL's file layer, so a
// layer inside an archive finds its companion too; nil without the file.
std::optional<std::string> layerEncodingReadSmallFile(const std::string& path) {
    VSILFILE* file = VSIFOpenL(path.c_str(), "rb");
    if (!file)
        return std::nullopt;
    // Anything past 128 bytes is cut off. The buffer need not end in a zero, as the string is
    // built from the count read.
    std::array<char, 128> buffer{};
    size_t count = VSIFReadL(buffer.data(), 1, buffer.size(), file);
    VSIFCloseL(file);
    return std::string(buffer.data(), count);
}

// The ".cpg" or ".cst" file beside the layer's own file: the dataset is the
// layer's file, or a folder of layers named after their files.
std::optional<KSStringEncoding> layerEncodingDeclared(GDALDatasetH dataset, OGRLayerH layer) {
    const char* description = GDALGetDescription(dataset);
    const char* layerName = OGR_L_GetName(layer);
    if (!description || !*description || !layerName || !*layerName)
        return std::nullopt;
    VSIStatBufL stat;
    // A description that cannot be examined counts as a file, and its parent folder is searched.
    bool isFolder = VSIStatL(description, &stat) == 0 && VSI_ISDIR(stat.st_mode);
    // Copied into a string at once, because CPLGetPath answers from a buffer GDAL reuses.
    // "/data/roads.shp" gives "/data", and with layer "roads" the first path tried is
    // "/data/roads.cpg".
    std::string folder = isFolder ? std::string(description) : std::string(CPLGetPath(description));
    // Both cases are tried for file systems that tell them apart.
    for (const char* extension : {"cpg", "CPG", "cst", "CST"}) {
        std::string path = CPLFormFilename(folder.c_str(), layerName, extension);
        auto text = layerEncodingReadSmallFile(path);
        if (!text)
            continue;
        auto encoding = TRGDALEncodingOfCodePageText(*text);
        if (!encoding)
            KSLog("Code page [%@] of %@ names no encoding we read", *text, path);
        // The first file that opens decides, even when its text names no known encoding: a ".cst"
        // is not consulted after a ".cpg" that was read.
        return encoding;
    }
    return std::nullopt;
}

// A missing text counts as decodable, so it never speaks against an encoding.
bool layerEncodingDecodes(const char* bytes, KSStringEncoding encoding) {
    return !bytes || KSString::stringWithBytesEncoding(std::string_view(bytes), encoding);
}

// The first field name or text of the layer that does not decode; nil
// when all do.
std::optional<std::string> layerEncodingFirstUndecodable(OGRLayerH layer,
                                                         KSStringEncoding encoding) {
    OGRFeatureDefnH defn = OGR_L_GetLayerDefn(layer);
    int fieldCount = OGR_FD_GetFieldCount(defn);
    std::vector<int> textFields;
    for (int i = 0; i < fieldCount; ++i) {
        OGRFieldDefnH field = OGR_FD_GetFieldDefn(defn, i);
        const char* name = OGR_Fld_GetNameRef(field);
        // Names come first because they need no feature to be read.
        if (!layerEncodingDecodes(name, encoding))
            return std::string(name);
        if (OGR_Fld_GetType(field) == OFTString)
            textFields.push_back(i);
    }
    std::optional<std::string> found;
    OGR_L_ResetReading(layer);
    // Without text fields no feature is read. Otherwise the scan stops at the first failing text,
    // and a layer that decodes throughout is read to its end.
    while (!found && !textFields.empty()) {
        OGRFeatureH feature = OGR_L_GetNextFeature(layer);
        if (!feature)
            break;
        for (int index : textFields) {
            if (!OGR_F_IsFieldSetAndNotNull(feature, index))
                continue;
            const char* text = OGR_F_GetFieldAsString(feature, index);
            if (!layerEncodingDecodes(text, encoding)) {
                // Copied before the feature is destroyed, since the text belongs to the feature.
                found = std::string(text);
                break;
            }
        }
        // The break above leaves only the field loop, so the feature with the failing text is
        // released here as well.
        OGR_F_Destroy(feature);
    }
    OGR_L_ResetReading(layer);
    return found;
}

} // namespace

// At most one prefix is removed, and only when something follows it: "ANSI 1251" folds to
// "ANSI1251" and is looked up as "1251", while a bare "ISO" stays whole and finds nothing.
std::optional<KSStringEncoding> TRGDALEncodingOfCodePageText(std::string_view text) {
    std::string folded = layerEncodingFolded(text);
    for (std::string_view prefix : {"ANSI", "WINDOWS", "CP", "MS", "ISO", "IBM"}) {
        if (folded.size() > prefix.size() && folded.starts_with(prefix)) {
            folded.erase(0, prefix.size());
            break;
        }
    }
    for (const auto& page : kLayerCodePages)
        if (folded == page.name)
            return page.encoding;
    return std::nullopt;
}

KSStringEncoding TRGDALTextEncodingOfLayer(void* dataset, void* layer, KSStringEncoding chosen) {
    auto handle = static_cast<OGRLayerH>(layer);
    if (!dataset || !handle)
        return chosen;
    auto declared = layerEncodingDeclared(static_cast<GDALDatasetH>(dataset), handle);
    // Leaving here when both agree spares a scan of the whole layer.
    if (!declared || *declared == chosen)
        return chosen;
    // Only texts that do not decode in the chosen encoding overrule it:
    // the user's choice stands for a file whose texts read in it.
    auto undecodable = layerEncodingFirstUndecodable(handle, chosen);
    // The declared encoding has to decode the one text that failed, not the whole layer. With
    // UTF-8 chosen and "936" in the file, the bytes D6 D0 are invalid UTF-8 but decode in GB18030,
    // so GB18030 is returned. A text that fails in both leaves the choice standing.
    if (!undecodable || !layerEncodingDecodes(undecodable->c_str(), *declared))
        return chosen;
    KSLog("Layer %s read in the encoding %llu its code page file names: its texts are not in "
          "encoding %llu",
          OGR_L_GetName(handle), (unsigned long long)*declared, (unsigned long long)chosen);
    return *declared;
}
