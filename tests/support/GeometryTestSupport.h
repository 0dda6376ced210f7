#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "foundation/log/KSFileLog.h"
#include "geometry/tiles/TRTileMath.h"
#include "platform/Device.h"
#include "platform/Value.h"

// Helpers the geometry, shape and map tests share: blobs as hex, the error
// log, the screen's scale.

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

// Installs the error log of the test's home and answers what it holds;
// removes it again afterwards.
class ErrorLogCapture {
public:
    ErrorLogCapture() { KSSetupApplicationErrorLog(std::string("errors.log")); }
    ~ErrorLogCapture() { KSFileLog::setApplicationErrorLog(nullptr); }
    ErrorLogCapture(const ErrorLogCapture&) = delete;
    ErrorLogCapture& operator=(const ErrorLogCapture&) = delete;
    std::string text() const {
        auto content = KSApplicationErrorLogContent();
        return content ? std::string(content->begin(), content->end()) : std::string();
    }
    bool contains(const std::string& part) const { return text().find(part) != std::string::npos; }
};

// Sets the screen's scale factor (points to pixels, and the density the
// map-point helpers ask for) and forgets the kept density answer; puts the
// device back afterwards.
class ScreenScale {
public:
    explicit ScreenScale(double scale) : saved_(platform::currentDevice()) {
        platform::DeviceDescription d = saved_;
        d.screenScale = scale;
        platform::setCurrentDevice(d);
        tr_detail::resetScreenDensity();
    }
    ~ScreenScale() {
        platform::setCurrentDevice(saved_);
        tr_detail::resetScreenDensity();
    }
    ScreenScale(const ScreenScale&) = delete;
    ScreenScale& operator=(const ScreenScale&) = delete;

private:
    platform::DeviceDescription saved_;
};

} // namespace tervio::test
