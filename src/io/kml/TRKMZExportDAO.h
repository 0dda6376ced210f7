#pragma once

#include <memory>
#include <string>
#include <vector>

#include "io/export/TRUserItemExportSupport.h"

// Items as a KMZ archive (export type 3): the KML writer runs in KMZ mode
// into a work folder beside the destination, which is then zipped with its
// entries relative to the folder ("doc.kml" at the top, pictures below).
// The work folder lives for one export only; one standing there before is
// not ours and refuses the export.
class TRKMZExportDAO : public TRUserItemExportSupport {
public:
    static constexpr const char* kWorkFolderName = "kmz_files";
    static constexpr const char* kDocumentFileName = "doc.kml";

    // The path is the zip file to write; it is replaced only by a whole
    // archive.
    bool exportItemsFromRootItemsAndOptionsToPathOnProgressQuit(
        const std::vector<std::shared_ptr<TRItem>>& rootItems, const platform::Dictionary* options,
        const std::string& path, const KSProgressBlock& progress, const KSQuitFlag* quit,
        KSError* error) override;
};
