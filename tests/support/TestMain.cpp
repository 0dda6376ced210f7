// The main of every test program: each test runs with a fresh home folder of
// its own (TERVIO_HOME), removed afterwards, and with no log installed.
#include <cstdlib>
#include <filesystem>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "foundation/log/KSFileLog.h"
#include "platform/Console.h"
#include "platform/Device.h"
#include "platform/Dispatch.h"

namespace {

class FreshHome : public testing::EmptyTestEventListener {
public:
    void OnTestStart(const testing::TestInfo&) override {
        std::string base = std::filesystem::temp_directory_path().string() + "/tervio-test-XXXXXX";
        home_ = base;
        if (!mkdtemp(home_.data()))
            std::abort();
        setenv("TERVIO_HOME", home_.c_str(), 1);
        reset();
    }

    void OnTestEnd(const testing::TestInfo&) override {
        platform::RunLoop::drainMain();
        reset();
        if (!std::getenv("TERVIO_KEEP_TEST_HOME")) {
            std::error_code ec;
            std::filesystem::remove_all(home_, ec);
        }
    }

private:
    static void reset() {
        KSFileLog::setApplicationErrorLog(nullptr);
        KSFileLog::setApplicationEventLog(nullptr);
        platform::setConsoleSink(nullptr);
        platform::setPreferredLanguages(std::nullopt);
        platform::setCurrentDevice(defaultDevice());
    }

    static const platform::DeviceDescription& defaultDevice() {
        static const platform::DeviceDescription d = platform::currentDevice();
        return d;
    }

    std::string home_;
};

} // namespace

// Allocation-failure paths are tested with impossible sizes; under the
// address sanitizer those must fail like an exhausted heap, not abort.
extern "C" const char* __asan_default_options() {
    return "allocator_may_return_null=1";
}

// Narrow exemptions for libraries built without the sanitizers' assumptions
// (tests/ubsan.supp and tests/tsan.supp say which and why).
extern "C" const char* __ubsan_default_options() {
    return "print_stacktrace=1:suppressions=" TERVIO_UBSAN_SUPPRESSIONS;
}

extern "C" const char* __tsan_default_options() {
    return "suppressions=" TERVIO_TSAN_SUPPRESSIONS;
}

int main(int argc, char** argv) {
    // Tests talk to servers of their own on 127.0.0.1: never through a proxy.
    setenv("no_proxy", "127.0.0.1,localhost", 1);
    setenv("NO_PROXY", "127.0.0.1,localhost", 1);
    // The interpreter itself ahead of any version-manager shim (see
    // tests/CMakeLists.txt).
    if (*TERVIO_PYTHON3_DIR) {
        const char* path = std::getenv("PATH");
        std::string joined =
            std::string(TERVIO_PYTHON3_DIR) + (path ? ":" + std::string(path) : "");
        setenv("PATH", joined.c_str(), 1);
    }
    testing::InitGoogleMock(&argc, argv);
    testing::UnitTest::GetInstance()->listeners().Append(new FreshHome());
    return RUN_ALL_TESTS();
}
