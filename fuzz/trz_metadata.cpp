// Package metadata: the bytes are read as the metadata document (with and
// without an icon picture), and written as a package file whose metadata
// and icon entries are read the way the document list reads them.
// Oracles: a description that comes out is the document's text, so written
// into a new document and read again it comes out the same; reading a
// package changes neither the file nor its folder.
#include <fstream>
#include <memory>
#include <string>

#include "FuzzSupport.h"
#include "foundation/xml/KSXMLElementData.h"
#include "io/trz/TRTRZFileDAO.h"
#include "model/document/TRDocumentItem.h"

using namespace tervio::fuzz;

namespace {

std::optional<std::string> descriptionOf(const platform::Dictionary& metadata) {
    auto found = metadata.find(TRDocumentItemMetadataDescriptionKey);
    if (found == metadata.end())
        return std::nullopt;
    FUZZ_CHECK(found->second.isString());
    return found->second.stringValue();
}

void checkDescriptionRoundTrip(const platform::Dictionary& metadata) {
    auto description = descriptionOf(metadata);
    if (!description)
        return;
    auto root = KSXMLElementData::dataWithName("MetaData");
    root->setObjectForKeyedSubscript(*description, "Description");
    std::string xml = root->xmlStringWithHeader();
    auto again = TRTRZFileDAO::getFileMetadatasFromMetadataXMLDataAndIconPNGData(
        platform::Bytes(xml.begin(), xml.end()), std::nullopt, nullptr);
    FUZZ_CHECK(again);
    FUZZ_CHECK_TEXT(descriptionOf(*again), description);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    scratchFolder();
    platform::Bytes bytes(data, data + size);

    KSError error;
    if (auto metadata = TRTRZFileDAO::getFileMetadatasFromMetadataXMLDataAndIconPNGData(
            bytes, std::nullopt, &error))
        checkDescriptionRoundTrip(*metadata);
    TRTRZFileDAO::getFileMetadatasFromMetadataXMLDataAndIconPNGData(bytes, bytes, nullptr);

    // The package alone in a folder of its own, so that anything a read
    // leaves beside it shows.
    std::string folder = freshFolder();
    std::string path = folder + "/input.trz";
    {
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(data), std::streamsize(size));
    }
    KSError readError;
    if (auto metadata = TRTRZFileDAO(path).fileMetadatas(&readError))
        checkDescriptionRoundTrip(*metadata);
    checkFolderHoldsOnlyTheUnchangedInput(folder, path, data, size);
    return 0;
}
