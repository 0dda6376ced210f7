#include "io/kml/TRKMLStyleSetters.h"

void TRKMLSetStylesFromElementDataFolderPathAddToDBUserDataDAOImageInfosNeedDownloadExistIconIDForHref(
    TRMapItem&, const KSXMLElementDataRef&, const std::optional<std::string>&, bool,
    const std::shared_ptr<TRUserDataDAO>&, std::map<uint64_t, std::string>*,
    std::map<std::string, uint64_t>*, const TRKMLPathPolicy*) {}

void TRKMLSetHotspotWithElementData(TRImage&, const KSXMLElementDataRef&) {}
