#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "io/export/TRUserItemExportSupport.h"

// Items as one GPX 1.1 document (export type 4), written from the bundle
// template "Template/UserItemExportToGPS.xml": placemarks as `wpt`, lines,
// track paths and routes that are not simple as `trk` (one `trkseg`), each
// multi-polyline as one `trk` with a `trkseg` per member line, and routes
// as `rte`. Line and label looks go into the gpx_style 0.2 extension. The
// document is written beside the destination and renamed over it once
// complete.
class TRGPXExportDAO : public TRUserItemExportSupport {
public:
    bool exportItemsFromRootItemsAndOptionsToPathOnProgressQuit(
        const std::vector<std::shared_ptr<TRItem>>& rootItems, const platform::Dictionary* options,
        const std::string& path, const KSProgressBlock& progress, const KSQuitFlag* quit,
        KSError* error) override;

    // The shortest decimal text that reads back as the same number, never
    // with an exponent (a GPX decimal has none): 52.5, 0.00001, 3000.
    static std::string numberText(double value);
    static std::string numberTextOfFloat(float value);
    // "yyyy-MM-ddTHH:mm:ssZ" in UTC; milliseconds ("…:05.845Z") only when the
    // time has a fraction, so a time read from a file comes back whole.
    static std::optional<std::string> timeText(double time);
};
