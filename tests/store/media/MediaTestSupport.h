#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <functional>
#include <string>

#include "foundation/text/KSStringCore.h"
#include "platform/Format.h"
#include "store/dao/PropsTestSupport.h"
#include "support/TestHome.h"

namespace tervio::test {

// The store with helpers for source files in the test's home and for the
// rows the attachment operations write.
class MediaStoreTest : public PropsStoreTest {
protected:
    // A file of the given content at name below the test's home.
    std::string sourceFile(const std::string& name, const std::string& content) {
        std::string path = KSString::stringByAppendingPathComponent(testHome(), name);
        std::ofstream(path, std::ios::binary) << content;
        return path;
    }

    // Runs the block in an update runner and answers what it answered.
    bool tryUpdate(const std::function<bool(TRUserDataDAO& dao, KSError* error)>& block,
                   KSError* error = nullptr) {
        return TRUserDataDAO::updateWithBlock(error, block);
    }

    uint64_t addFile(const std::string& path, bool deleteSource = false) {
        uint64_t fileID = 0;
        update([&](TRUserDataDAO& dao, KSError* error) {
            return dao.addFileWithPathDeleteSourceOnProgressFileIDToQuit(path, deleteSource, {},
                                                                         &fileID, nullptr, error);
        });
        return fileID;
    }

    // One column of one row, as python3's sqlite3 prints it (None for NULL).
    std::string column(const std::string& sql) {
        return pythonOverStore("print(sqlite3.connect(path).execute(\"" + sql +
                               "\").fetchone()[0])");
    }
};

} // namespace tervio::test
