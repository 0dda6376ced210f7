#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "model/document/TRUserItemImportSupport.h"

class TRItem;

// Imports one item from a short text instead of a file, as a scanned QR
// code gives it: a "GEO:" placemark text, a place, polyline or polygon link
// of the program's schemes ("otrs", "trld", "trps"), or any text the tile
// source reader takes as a tile source definition.
class TRGEOStringDAO : public TRUserItemImportSupport {
public:
    explicit TRGEOStringDAO(std::string string) : m_string(std::move(string)) {}
    static std::shared_ptr<TRGEOStringDAO> initWithString(const std::string& string) {
        return std::make_shared<TRGEOStringDAO>(string);
    }

    const std::string& string() const { return m_string; }

    // The item the text describes, unstored; null when none does.
    static std::shared_ptr<TRItem> itemFromString(const std::string& text);

    bool isSupportedProgress() const override { return false; }
    // Only the visibility option is read; progress and quit are not used.
    // No item: code 4 (content).
    bool importToCategoryOfIDWithOptionsInTransactionOnProgressResultsAddToQuit(
        uint64_t categoryID, const platform::Dictionary& options, bool inTransaction,
        const KSProgressBlock& onProgress, platform::Dictionary* results, const KSQuitFlag* quit,
        KSError* error) override;

private:
    std::string m_string;
};
