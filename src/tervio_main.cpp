// The program's entry. Until the application shell exists it sets up the
// logs and reports what the system can do so far.
#include <cstdio>

#include "foundation/log/KSFileLog.h"
#include "platform/Bundle.h"
#include "platform/Paths.h"

int main() {
    KSSetupApplicationEventLog("log/common.log");
    KSSetupApplicationErrorLog("log/errors.log");
    auto bundle = platform::Bundle::main();
    std::printf("Tervio %s\n", bundle->shortVersionString().c_str());
    std::printf("home folder: %s\n", platform::paths::home().c_str());
    std::printf("event log:   %s\n", KSApplicationEventLogFilePath().value_or("").c_str());
    std::printf("\nWhat the system can do so far:\n");
    std::printf("  - log events and errors to Documents/log/common.log and errors.log\n");
    std::printf("  - report failures as errors with domains, codes and user info\n");
    KSLog("Tervio %@ started", bundle->shortVersionString());
    return 0;
}
