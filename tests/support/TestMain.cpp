// The main of every test program: each test runs with a fresh home folder of
// its own (TERVIO_HOME), removed afterwards, and with no log installed.
#include <cstdlib>
#include <filesystem>
#include <fstream>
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
// (tests/ubsan.supp and tests/tsan.supp say which and why). The build copies
// them beside the test folders; the sanitizers look for a relative name from
// the working folder, then from the program's folder.
extern "C" const char* __ubsan_default_options() {
    return "print_stacktrace=1:suppressions=../ubsan.supp";
}

extern "C" const char* __tsan_default_options() {
    return "suppressions=../tsan.supp";
}

namespace {

// A program run by hand, not by CTest, takes the values CTest would give it
// (see tests/CMakeLists.txt) from the file the build writes beside the test
// folders. Values already in the environment win.
void takeBuildEnvironment() {
    if (std::getenv("TERVIO_TEST_SOURCE_DIR"))
        return;
    std::error_code ec;
    std::filesystem::path exe = std::filesystem::canonical("/proc/self/exe", ec);
    if (ec)
        return;
    std::ifstream in(exe.parent_path().parent_path() / "tervio-test-environment");
    std::string line;
    while (std::getline(in, line)) {
        std::string::size_type eq = line.find('=');
        if (eq != std::string::npos)
            setenv(line.substr(0, eq).c_str(), line.substr(eq + 1).c_str(), 0);
    }
}

} // namespace

int main(int argc, char** argv) {
    takeBuildEnvironment();
    // Tests talk to servers of their own on 127.0.0.1: never through a proxy.
    setenv("no_proxy", "127.0.0.1,localhost", 1);
    setenv("NO_PROXY", "127.0.0.1,localhost", 1);
    // A fresh home would show the public base map: tests reach no server
    // but their own, and name one where they want the default base map.
    setenv("TERVIO_DEFAULT_BASEMAP_URL", "", 0);
    // The interpreter itself ahead of any version-manager shim (see
    // tests/CMakeLists.txt).
    const char* python3Dir = std::getenv("TERVIO_PYTHON3_DIR");
    if (python3Dir && *python3Dir) {
        const char* path = std::getenv("PATH");
        std::string joined = std::string(python3Dir) + (path ? ":" + std::string(path) : "");
        setenv("PATH", joined.c_str(), 1);
    }
    testing::InitGoogleMock(&argc, argv);
    testing::UnitTest::GetInstance()->listeners().Append(new FreshHome());
    return RUN_ALL_TESTS();
}
