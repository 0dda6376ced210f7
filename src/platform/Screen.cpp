#include "platform/Screen.h"

#include <atomic>

namespace platform {

namespace {

std::atomic<bool>& keepAwakeFlag() {
    static std::atomic<bool> flag{false};
    return flag;
}

} // namespace

void setScreenKeepAwake(bool keepAwake) {
    keepAwakeFlag().store(keepAwake);
}

bool isScreenKeepAwake() {
    return keepAwakeFlag().load();
}

} // namespace platform
