/*
 * Runs any of the OziExplorer readers over the store of the GPX tests and keeps what they log. A
 * test describes one import in an OziRun, and importOzi turns it into the options dictionary,
 * picks the reader by its template argument and imports into the fixture's target category inside
 * a transaction. Console lines are collected under a mutex from SetUp until TearDown, for tests
 * that look for a message.
 */
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "foundation/text/KSStringEncoding.h"
#include "io/gpx/GPXTestSupport.h"
#include "io/ozi/TROziExplorerReaders.h"
#include "platform/Console.h"

namespace tervio::test {

// How one import runs.
struct OziRun {
    KSStringEncoding encoding = KSUTF8StringEncoding;
    uint16_t visibility = 1;
    const KSQuitFlag* quit = nullptr;
    KSProgressBlock progress;
    // Left null, the results go into a dictionary that ends with the call.
    platform::Dictionary* results = nullptr;
};

// The GPX tests' store, target category and item descriptions, with the
// OziExplorer readers run over it.
class OziTest : public GPXTest {
protected:
    void SetUp() override {
        GPXTest::SetUp();
        // Set before the event log is opened, so that lines printed from then on are caught.
        platform::setConsoleSink([this](const std::string& line) {
            std::lock_guard lock(consoleMutex_);
            console_.push_back(line);
        });
        KSSetupApplicationEventLog("log/events.log");
    }
    void TearDown() override {
        // The sink captures this fixture, so it is taken out before the fixture goes away.
        platform::setConsoleSink({});
        GPXTest::TearDown();
    }

    // Whether a line the logs printed holds the text.
    bool consoleLineWith(const std::string& text) {
        std::lock_guard lock(consoleMutex_);
        for (const std::string& line : console_)
            if (line.find(text) != std::string::npos)
                return true;
        return false;
    }

    template <typename Reader>
    bool importOzi(const std::string& path, KSError* error = nullptr,
                   const OziRun& run = OziRun()) {
        auto reader = Reader::initWithFilePath(path);
        platform::Dictionary options;
        // The same for every import: positions are taken as real coordinates. Visibility and
        // encoding come from the run.
        KSDictionary::setCoordinateType(options, TRCoordinateTypeReal);
        KSDictionary::setVisibility(options, run.visibility);
        KSDictionary::setPlacemarkIconID(options, 0);
        KSDictionary::setTextFileEncoding(options, run.encoding);
        platform::Dictionary own = TRImportResultsWithEmptyContainers();
        return reader->importToCategoryOfIDWithOptionsInTransactionOnProgressResultsAddToQuit(
            targetID_, options, true, run.progress, run.results ? run.results : &own, run.quit,
            error);
    }

    uint64_t itemCount() { return countOf("SELECT count(*) FROM t_item"); }

    // Writes the bytes as a file of the test's home.
    std::string writeBytes(const std::string& name, const std::string& bytes) {
        return gpxWriteHomeFile(name, bytes);
    }

private:
    std::mutex consoleMutex_;
    std::vector<std::string> console_;
};

} // namespace tervio::test
