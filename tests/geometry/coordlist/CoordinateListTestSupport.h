#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "foundation/log/KSFileLog.h"
#include "geometry/coordlist/TRCoordinateList.h"

namespace tervio::test {

inline std::string hexOf(const platform::Bytes& bytes) {
    std::string s;
    char buf[3];
    for (uint8_t b : bytes) {
        std::snprintf(buf, sizeof buf, "%02x", b);
        s += buf;
    }
    return s;
}

inline platform::Bytes bytesOfHex(const std::string& hex) {
    platform::Bytes out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(uint8_t(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return out;
}

// Installs the error log of the test's home and answers what it holds.
class ErrorLogCapture {
public:
    ErrorLogCapture() { KSSetupApplicationErrorLog(std::string("errors.log")); }
    std::string text() const {
        auto content = KSApplicationErrorLogContent();
        return content ? std::string(content->begin(), content->end()) : std::string();
    }
    bool contains(const std::string& part) const { return text().find(part) != std::string::npos; }
};

// A 4D list of the given points (latitude, longitude), altitudes and times.
inline std::shared_ptr<TRCoordinateList>
make4DList(const std::vector<TRLocationCoordinate>& points, const std::vector<float>& altitudes,
           const std::vector<double>& times, uint8_t geometryType = TRCoordinateListGeometryLine) {
    return TRCoordinateList::
        init4DListWithCoordinatesCoordinateTypeAltitudesTimestampsGeometryTypeCount(
            points.data(), TRCoordinateTypeReal, altitudes.data(), times.data(), geometryType,
            uint32_t(points.size()));
}

inline std::vector<uint32_t> partsOf(const TRCoordinateList& list) {
    if (!list.segmentIndexes())
        return {};
    return std::vector<uint32_t>(list.segmentIndexes(),
                                 list.segmentIndexes() + list.segmentCount());
}

} // namespace tervio::test
