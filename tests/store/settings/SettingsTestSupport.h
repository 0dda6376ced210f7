#pragma once

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "foundation/log/KSFileLog.h"
#include "platform/Console.h"
#include "platform/Device.h"
#include "platform/Paths.h"
#include "platform/UserDefaults.h"
#include "store/settings/TRSettingsDAO.h"
#include "support/TestHome.h"

namespace tervio::test {

// Each test starts with empty user defaults (a fresh home) and no shared
// settings instance; the first sharedDAO() is the first start of the program.
class SettingsTest : public ::testing::Test {
protected:
    void SetUp() override {
        platform::setPreferredLanguages(std::vector<std::string>{"en"});
        TRSettingsDAO::resetSharedDAOForTesting();
    }
    void TearDown() override { TRSettingsDAO::resetSharedDAOForTesting(); }

    static platform::UserDefaults& defaults() { return platform::UserDefaults::standard(); }
    static TRSettingsDAO& dao() { return TRSettingsDAO::sharedDAO(); }

    // The next start of the program: what is on disk is all that survives.
    static TRSettingsDAO& restart() {
        defaults().synchronize();
        TRSettingsDAO::resetSharedDAOForTesting();
        defaults().reload();
        return TRSettingsDAO::sharedDAO();
    }

    // Error-log lines written from now on.
    void captureErrors() {
        KSFileLog::setApplicationErrorLog(
            std::make_shared<KSFileLog>(platform::paths::join(testHome(), "error.log")));
        auto lines = errors_;
        platform::setConsoleSink([lines](const std::string& line) { lines->push_back(line); });
    }
    const std::vector<std::string>& errors() const { return *errors_; }
    bool loggedErrorContaining(const std::string& text) const {
        for (const auto& line : *errors_)
            if (line.find(text) != std::string::npos)
                return true;
        return false;
    }

private:
    std::shared_ptr<std::vector<std::string>> errors_ =
        std::make_shared<std::vector<std::string>>();
};

} // namespace tervio::test
