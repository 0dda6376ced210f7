#pragma once

#include <cstdint>
#include <optional>
#include <string>

// The attached-file statistics of a selection of items: how many attached
// files there are and which one comes first.
class TRStaticFileInfo {
public:
    TRStaticFileInfo() = default;

    void reset();

    uint64_t fileCount() const { return fileCount_; }
    void setFileCount(uint64_t count) { fileCount_ = count; }
    uint64_t firstFileID() const { return firstFileID_; }
    void setFirstFileID(uint64_t fileID) { firstFileID_ = fileID; }
    // Nothing until a first file is counted.
    const std::optional<std::string>& firstFileName() const { return firstFileName_; }
    void setFirstFileName(std::optional<std::string> name) { firstFileName_ = std::move(name); }

private:
    uint64_t fileCount_ = 0;
    uint64_t firstFileID_ = 0;
    std::optional<std::string> firstFileName_;
};
