// The rewriter of drawings the DXF driver wrote. Two passes over the file,
// each one group at a time: the first learns what the second must know
// before it reaches it (the code page, the handle seed and the largest
// handle, the application names the APPID table already holds), the second
// copies every group it leaves alone byte for byte and adds ours.
#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>

#include "io/gdal/TRCADDXFGroupCodes.h"
#include "io/gdal/TRCADDXFGroupStream.h"
#include "io/gdal/TRGDALEnvironment.h"
#include "foundation/text/KSStringCore.h"
#include "platform/FileHandle.h"
#include "platform/Format.h"

namespace {

using DXFRewriteFile = std::unique_ptr<std::FILE, int (*)(std::FILE*)>;
using DXFRewriteEntries = std::vector<TRCADDXFExtendedDataEntry>;

// Raises ASCII letters only. Bytes from 0x80 on stay as they are, so it can be applied to text
// still in the drawing's code page.
std::string dxfRewriteUpper(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'a' && c <= 'z')
            c = char(c - 32);
    return out;
}

// An unusable handle counts as 0, which cannot raise a maximum. Normalizing first limits the text
// to 16 hex digits, so strtoull cannot overflow: "001f" gives 31.
uint64_t dxfRewriteHandleValue(std::string_view text) {
    std::string handle = TRCADDXFNormalizedHandle(text);
    return handle.empty() ? 0 : std::strtoull(handle.c_str(), nullptr, 16);
}

bool dxfRewriteHasHighByte(std::string_view text) {
    return std::any_of(text.begin(), text.end(), [](char c) { return uint8_t(c) >= 0x80; });
}

// What the second pass must know before it gets there.
struct DXFRewriteSurvey {
    std::string acadVersion;
    std::string codePage;
    // Zero when the header has no "$HANDSEED" or its value is not a hex number.
    uint64_t handleSeed = 0;
    uint64_t largestHandle = 0;
    bool hasAppIDTable = false;
    std::vector<std::string> appIDs; // upper-cased
    // Set only by the group "EOF"; a file that stops earlier is refused before the target is
    // touched.
    bool reachedEnd = false;
    bool malformed = false;
};

DXFRewriteSurvey dxfRewriteSurvey(std::FILE* file) {
    DXFRewriteSurvey survey;
    TRCADDXFGroupReader reader(file);
    TRCADDXFGroup group;
    std::string section, record, variable, table;
    bool awaitingSectionName = false;
    while (reader.next(group)) {
        if (group.code == 0) {
            record = group.value;
            awaitingSectionName = record == "SECTION";
            if (record == "EOF") {
                survey.reachedEnd = true;
                break;
            }
            continue;
        }
        // The group 2 after "SECTION" names the section. It is consumed here so that it is not
        // taken for a table or record name below.
        if (awaitingSectionName && group.code == 2) {
            section = group.value;
            awaitingSectionName = false;
            continue;
        }
        if (section == "HEADER") {
            if (group.code == 9)
                variable = group.value;
            else if (variable == "$ACADVER" && group.code == 1)
                survey.acadVersion = group.value;
            else if (variable == "$DWGCODEPAGE" && group.code == 3)
                survey.codePage = group.value;
            else if (variable == "$HANDSEED" && group.code == 5)
                survey.handleSeed = dxfRewriteHandleValue(group.value);
            // Header groups end here, so the seed, which is also a group 5, is not counted as a
            // handle in use.
            continue;
        }
        // Handles from the tables, blocks, entities and later sections all count, because new
        // handles must lie above the largest one even when the header's seed is too low.
        if (group.code == 5 || group.code == 105)
            survey.largestHandle = std::max(survey.largestHandle, dxfRewriteHandleValue(group.value));
        // Group 2 has two meanings here: in a TABLE record it names the table, in an APPID record
        // it names one application.
        if (section == "TABLES" && group.code == 2 && record == "TABLE" && group.value == "APPID")
            survey.hasAppIDTable = true;
        if (section == "TABLES" && group.code == 2 && record == "APPID")
            survey.appIDs.push_back(dxfRewriteUpper(group.value));
    }
    survey.malformed = reader.isMalformed();
    return survey;
}

// The second pass.
class DXFRewriteWriter {
public:
    // The survey, both maps and the options are kept by reference and must outlive the writer. The
    // code page is set up in the initializer list because collectNewAppIDs already encodes names
    // with it.
    DXFRewriteWriter(const DXFRewriteSurvey& survey,
                     const std::unordered_map<std::string, TRCADDXFEntityAdditions>& additions,
                     const std::unordered_map<std::string, DXFRewriteEntries>& blocks,
                     const TRCADDXFRewriteOptions& options)
        : survey_(survey), additions_(additions), blocks_(blocks), options_(options),
          codePage_(survey.acadVersion, survey.codePage) {
        collectNewAppIDs();
    }

    // NO when the source is no complete drawing or a write fails.
    bool run(std::FILE* source, int fd) {
        fd_ = fd;
        TRCADDXFGroupReader reader(source);
        TRCADDXFGroup group;
        bool reachedEnd = false;
        while (!failed_ && reader.next(group)) {
            // Set before the group is handled, since handling it may write lines of ours, which
            // should end as the source's lines do.
            lineEnd_ = reader.usesCRLF() ? "\r\n" : "\n";
            take(group);
            if (group.code == 0 && group.value == "EOF") {
                reachedEnd = true;
                break;
            }
        }
        // The last partial buffer goes out here, so failed_ is final only after this call.
        flush();
        return !failed_ && reachedEnd;
    }

private:
    void collectNewAppIDs() {
        // Keyed by the upper-cased name, so "MyApp" and "MYAPP" yield one record with the spelling
        // met first. The map also puts the new records in sorted order.
        std::map<std::string, std::string> byUpper;
        auto collect = [&](const DXFRewriteEntries& entries) {
            for (const auto& entry : entries) {
                if (entry.groupCode != 1001)
                    continue;
                // Encoded before it is compared, because the survey holds names as bytes of the
                // file. It also makes the table record match the group 1001 that writeEntries
                // produces from the same text.
                std::string name = encodedExtendedDataText(entry.text);
                std::string upper = dxfRewriteUpper(name);
                if (!name.empty() &&
                    std::find(survey_.appIDs.begin(), survey_.appIDs.end(), upper) == survey_.appIDs.end())
                    byUpper.emplace(upper, name);
            }
        };
        for (const auto& [handle, addition] : additions_)
            collect(addition.extendedData);
        for (const auto& [name, entries] : blocks_)
            collect(entries);
        for (auto& [upper, name] : byUpper)
            newAppIDs_.push_back(name);
        // Starts at the header's seed or just past the largest handle, whichever is higher.
        nextHandle_ = std::max(survey_.handleSeed, survey_.largestHandle + 1);
        // One handle for each new name, plus one for the table if it must be created. With a next
        // handle of 1A1, two new names and no table, 3 are needed: the table takes 1A1, the
        // records 1A2 and 1A3, and the seed becomes 1A4.
        uint64_t needed = newAppIDs_.size() + (survey_.hasAppIDTable || newAppIDs_.empty() ? 0 : 1);
        handleSeed_ = nextHandle_ + needed;
    }

    // With the Unicode escape a reader turns "\\" into one backslash, so a
    // backslash of ours is doubled: else "a\\b" or a literal "\U+4e2d" in a
    // property would come back changed.
    std::string encodedExtendedDataText(const std::string& text) {
        if (!options_.escapeXDataUnicode || text.find('\\') == std::string::npos)
            return codePage_.fromUTF8(TRCADDXFExtendedDataTextEscaped(text, options_.escapeXDataUnicode));
        // Doubling comes before escaping; done afterwards, it would also double the backslash of
        // each "\U+xxxx" that the escape adds.
        std::string doubled;
        for (char c : text) {
            doubled += c;
            if (c == '\\')
                doubled += c;
        }
        return codePage_.fromUTF8(TRCADDXFExtendedDataTextEscaped(doubled, true));
    }

    void take(const TRCADDXFGroup& group) {
        if (group.code == 0) {
            // Must precede the copy: what is added to the ending record has to stand before the
            // group 0 that starts the next one.
            endRecord(group.value);
            copy(group);
            return;
        }
        if (awaitingSectionName_ && group.code == 2) {
            section_ = group.value;
            awaitingSectionName_ = false;
            copy(group);
            return;
        }
        if (section_ == "HEADER")
            takeHeaderGroup(group);
        else if (section_ == "TABLES")
            takeTableGroup(group);
        else if (section_ == "ENTITIES" || section_ == "BLOCKS")
            takeEntityGroup(group);
        else
            copy(group);
    }

    // Before the group 0 that starts the next record: what belongs at the
    // end of the one that ends, and the APPID records at the end of their
    // table (or a table of their own at the end of the TABLES section).
    void endRecord(std::string_view nextRecord) {
        // Extended data goes at the very end of the record, after the groups copied from the
        // source.
        if (entityAdditions_)
            writeEntries(entityAdditions_->extendedData);
        if (recordType_ == "BLOCK" && !blockName_.empty()) {
            // The driver writes the names it is given as they are; a
            // template's names are in the drawing's code page.
            auto found = blocks_.find(blockName_);
            // The raw bytes are tried first, then the name converted from the drawing's code page,
            // so a block is found under either spelling.
            if (found == blocks_.end())
                found = blocks_.find(codePage_.toUTF8(blockName_));
            if (found != blocks_.end())
                writeEntries(found->second);
        }
        // These tests need the old section_ and table_, so they come before the resets below. At
        // "ENDTAB" the records join the existing table; at "ENDSEC" a whole table is inserted
        // while the TABLES section is still open.
        if (section_ == "TABLES" && nextRecord == "ENDTAB" && table_ == "APPID")
            writeNewAppIDs(tableHandle_);
        if (section_ == "TABLES" && nextRecord == "ENDSEC" && !survey_.hasAppIDTable &&
            !newAppIDs_.empty())
            writeAppIDTable();
        // State of a single record. If it were kept, the next entity would receive this one's
        // colour, text and extended data.
        entityAdditions_ = nullptr;
        handleSeen_ = false;
        blockName_.clear();
        mtextWritten_ = false;
        trueColorWritten_ = false;
        recordType_ = nextRecord;
        if (nextRecord == "ENDSEC")
            section_.clear();
        if (nextRecord == "TABLE") {
            table_.clear();
            // Stands as the owner of new records when the table gives no handle of its own.
            tableHandle_ = "0";
        }
        awaitingSectionName_ = nextRecord == "SECTION";
    }

    void takeHeaderGroup(const TRCADDXFGroup& group) {
        if (group.code == 9)
            variable_ = group.value;
        // The seed is only ever raised. If it is already high enough, the group is copied
        // unchanged.
        if (variable_ == "$HANDSEED" && group.code == 5 && handleSeed_ > survey_.handleSeed) {
            char buffer[24];
            // Pads with zeros to the width of the old value, up to 16 digits: a seed of 1A4
            // replacing "00100" is written "001A4". A longer number is not cut.
            std::snprintf(buffer, sizeof buffer, "%0*llX", int(std::min<size_t>(group.value.size(), 16)),
                          static_cast<unsigned long long>(handleSeed_));
            write(group.codeLine, buffer);
            return;
        }
        copy(group);
    }

    void takeTableGroup(const TRCADDXFGroup& group) {
        if (recordType_ == "TABLE" && group.code == 2)
            table_ = group.value;
        else if (recordType_ == "TABLE" && group.code == 5)
            tableHandle_ = group.value;
        else if (recordType_ == "LAYER" && group.code == 2) {
            // Goes through the same function as group 8 of the entities; if only one side were
            // escaped, entities would name a layer that the table does not have.
            write(group.codeLine, layerName(group.value));
            return;
        }
        copy(group);
    }

    void takeEntityGroup(const TRCADDXFGroup& group) {
        // Only the record's first group 5 selects the additions. The layer, colour and text
        // branches below rely on it having come before them.
        if (group.code == 5 && !handleSeen_) {
            handleSeen_ = true;
            auto found = additions_.find(TRCADDXFNormalizedHandle(group.value));
            if (found != additions_.end())
                entityAdditions_ = &found->second;
        } else if (group.code == 2 && recordType_ == "BLOCK" && blockName_.empty()) {
            blockName_ = group.value;
        } else if (group.code == 8) {
            write(group.codeLine, layerName(group.value));
            if (entityAdditions_ && entityAdditions_->trueColor && !trueColorWritten_) {
                trueColorWritten_ = true;
                // Written as a decimal number with anything above the low 24 bits masked off:
                // 0xFF8000 becomes 16744448. The flag keeps a second group 8 from writing it
                // again.
                write("420", KSFormat("%u", unsigned(*entityAdditions_->trueColor & 0xFFFFFFu)));
            }
            return;
        } else if (group.code == 420 && entityAdditions_ && entityAdditions_->trueColor) {
            return; // ours stands after the layer
        } else if ((group.code == 1 || group.code == 3) && recordType_ == "MTEXT" && entityAdditions_ &&
                   entityAdditions_->mtextText) {
            // The driver's text (in one group 1, or in groups 3 before it)
            // gives way to ours, written once where its group 1 was.
            if (group.code == 1 && !mtextWritten_) {
                mtextWritten_ = true;
                write(group.codeLine,
                      codePage_.fromUTF8(TRCADDXFMTextEscaped(*entityAdditions_->mtextText,
                                                              options_.escapeMTextSpecialChar)));
            }
            // Groups 3 and any further group 1 are dropped as well; left in, they would add pieces
            // of the driver's text to ours.
            return;
        }
        copy(group);
    }

    // The driver writes characters from U+0080 on as they came; names that
    // are not UTF-8 came from a template in its own code page and stay.
    std::string layerName(std::string_view value) {
        // Plain ASCII names and names that are not valid UTF-8 are returned unchanged. The rest
        // are escaped first and then encoded, so the escape works on UTF-8.
        if (!dxfRewriteHasHighByte(value) || !KSString::isValidUTF8(value))
            return std::string(value);
        return codePage_.fromUTF8(TRCADDXFLayerNameEscaped(value));
    }

    void writeEntries(const DXFRewriteEntries& entries) {
        // Entries with a code outside 1000 to 1071 are skipped, so they cannot be read as ordinary
        // groups of the entity.
        for (const auto& entry : entries)
            if (entry.groupCode >= 1000 && entry.groupCode <= 1071)
                write(codeLineOf(entry.groupCode), encodedExtendedDataText(entry.text));
    }

    static std::string_view codeLineOf(int32_t code) {
        // The returned view points into this buffer and holds only until the next call on the same
        // thread. write appends it at once, so nothing keeps it longer.
        static thread_local char buffer[16];
        int length = std::snprintf(buffer, sizeof buffer, "%d", int(code));
        return std::string_view(buffer, size_t(length));
    }

    void writeNewAppIDs(const std::string& owner) {
        for (const auto& name : newAppIDs_) {
            write("  0", "APPID");
            // Takes the next reserved handle. The number taken must agree with the count in
            // collectNewAppIDs, or the seed written earlier in the header would be wrong.
            write("  5", TRCADDXFHandleOfFeatureID(int64_t(nextHandle_++)));
            write("330", owner);
            write("100", "AcDbSymbolTableRecord");
            write("100", "AcDbRegAppTableRecord");
            write("  2", name);
            write(" 70", "0");
        }
    }

    void writeAppIDTable() {
        // The table takes its handle before its records do, since each record names it as owner in
        // group 330.
        std::string handle = TRCADDXFHandleOfFeatureID(int64_t(nextHandle_++));
        write("  0", "TABLE");
        write("  2", "APPID");
        write("  5", handle);
        write("330", "0");
        write("100", "AcDbSymbolTable");
        write(" 70", KSFormat("%d", int(newAppIDs_.size())));
        writeNewAppIDs(handle);
        write("  0", "ENDTAB");
    }

    void copy(const TRCADDXFGroup& group) {
        // The lines as read, their own line ends included.
        out_.append(group.codeLine);
        out_ += '\n';
        out_.append(group.valueLine);
        out_ += '\n';
        flushIfFull();
    }

    void write(std::string_view codeLine, std::string_view value) {
        // In a CRLF file the code line still carries its "\r"; without this it would be doubled by
        // lineEnd_.
        if (!codeLine.empty() && codeLine.back() == '\r')
            codeLine.remove_suffix(1);
        out_.append(codeLine);
        out_ += lineEnd_;
        out_.append(value);
        out_ += lineEnd_;
        flushIfFull();
    }

    void flushIfFull() {
        // Output is gathered to about 1 MiB per write, so memory stays bounded however large the
        // drawing is.
        if (out_.size() >= (1 << 20))
            flush();
    }

    void flush() {
        if (!out_.empty() && !platform::writeAllBytes(fd_, out_.data(), out_.size()))
            failed_ = true;
        // Cleared after a failure too: failed_ stops the loop in run, and its final flush does not
        // send the same bytes again.
        out_.clear();
    }

    const DXFRewriteSurvey& survey_;
    const std::unordered_map<std::string, TRCADDXFEntityAdditions>& additions_;
    const std::unordered_map<std::string, DXFRewriteEntries>& blocks_;
    const TRCADDXFRewriteOptions& options_;
    // Must stand after survey_ and before the constructor body uses it; it converts both ways, for
    // block names read and for texts written.
    TRCADDXFCodePage codePage_;
    std::vector<std::string> newAppIDs_;
    uint64_t nextHandle_ = 0;
    uint64_t handleSeed_ = 0;

    int fd_ = -1;
    std::string out_;
    std::string lineEnd_ = "\n";
    bool failed_ = false;
    std::string section_;
    bool awaitingSectionName_ = false;
    std::string recordType_;
    std::string variable_;
    std::string table_;
    std::string tableHandle_ = "0";
    // Points into additions_, so that map must not change during a run. Null while the current
    // record has no additions.
    const TRCADDXFEntityAdditions* entityAdditions_ = nullptr;
    bool handleSeen_ = false;
    std::string blockName_;
    bool mtextWritten_ = false;
    bool trueColorWritten_ = false;
};

KSError dxfRewriteError(const std::string& text) {
    return TRGDALErrorWithCodeText(TRGDALErrorExportCannotCreateFile, text);
}

} // namespace

// Reads one open stream three times, for the binary probe, the survey and the copy, rewinding
// between them. Errors found in the first two steps return before the target is opened.
bool TRCADDXFRewriteDrawing(
    const std::string& sourcePath, const std::string& targetPath,
    const std::unordered_map<std::string, TRCADDXFEntityAdditions>& additionsByHandle,
    const std::unordered_map<std::string, std::vector<TRCADDXFExtendedDataEntry>>& blockExtendedData,
    const TRCADDXFRewriteOptions& options, KSError* error) {
    // The deleter closes the file on each return path, and is not called when the open failed.
    DXFRewriteFile source(std::fopen(sourcePath.c_str(), "rb"), &std::fclose);
    if (!source) {
        KSSetError(error, dxfRewriteError(KSFormat("Cannot open file %@.", sourcePath)));
        return false;
    }
    char start[22] = {};
    // A file shorter than the buffer gives a smaller count, and the check sees only the bytes
    // really read.
    size_t got = std::fread(start, 1, sizeof start, source.get());
    if (TRCADDXFIsBinaryDrawing(std::string_view(start, got))) {
        KSSetError(error, dxfRewriteError(KSFormat("Binary DXF is not supported: %@.", sourcePath)));
        return false;
    }
    std::rewind(source.get());
    DXFRewriteSurvey survey = dxfRewriteSurvey(source.get());
    if (!survey.reachedEnd) {
        KSSetError(error, dxfRewriteError(KSFormat("Not a complete DXF drawing: %@.", sourcePath)));
        return false;
    }
    std::rewind(source.get());
    DXFRewriteWriter writer(survey, additionsByHandle, blockExtendedData, options);
    // The writer's result is passed on, so a source that ends early on the second pass counts as a
    // failed write.
    bool written = platform::writeFileDurably(targetPath, [&](int fd) { return writer.run(source.get(), fd); });
    if (!written)
        KSSetError(error, dxfRewriteError(KSFormat("Cannot write file %@.", targetPath)));
    return written;
}
