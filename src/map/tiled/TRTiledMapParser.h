#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/document/TRUserItemImportSupport.h"

class TRItem;

// Tile sources from outside: definition files (XML, line format, tile
// scripts), tile databases and pictures, links and QR-code texts. Every
// builder answers none instead of failing. As an importer it adds the item
// a file gives under a category.
class TRTiledMapParser : public TRUserItemImportFromFileSupport {
public:
    // How long a definition link may stall before it counts as unreachable.
    static constexpr double kDefinitionLinkTimeout = 20;

    explicit TRTiledMapParser(std::string path) : path_(std::move(path)) {}
    static std::shared_ptr<TRTiledMapParser> initWithFilePath(const std::string& path) {
        return std::make_shared<TRTiledMapParser>(path);
    }
    const std::string& filePath() const { return path_; }

    // By the lower-cased extension: a picture gives an image overlay, "xml"
    // an XML definition, "js" and "lua" tile scripts, anything else a tile
    // database.
    static std::shared_ptr<TRItem> userTiledMapFromFileAtPath(const std::string& path);
    // An online map, or a multi-layer map for "customMultiLayerMapSource".
    static std::shared_ptr<TRItem>
    userTiledMapFromXMLString(const std::optional<std::string>& text);
    // One group of lines gives an online map; two or more a multi-layer map.
    static std::shared_ptr<TRItem> userTiledMapFromTRLineFormatedString(std::string_view text);
    // XML text, "trps://" or "otrs://" texts of scripts and lines, or the
    // http(s) address of an XML definition (fetched with the time-out).
    static std::shared_ptr<TRItem> userTiledMapFromQRCodeString(const std::string& text);
    static std::shared_ptr<TRItem> userTiledMapFromQRCodeStringTimeout(const std::string& text,
                                                                       double timeout);
    // Lines split at line ends, empty ones dropped, grouped at lines that
    // begin with "------" (empty groups dropped).
    static std::vector<std::vector<std::string>> lineGroupsOfString(std::string_view text);
    // The body of the address as text; none when it cannot be fetched
    // within the time-out or the server answers a failure.
    static std::optional<std::string> textOfDefinitionLinkTimeout(const std::string& url,
                                                                  double timeout);

    // TRUserItemImportFromFileSupport
    bool isSupportedProgress() const override { return false; }
    bool importToCategoryOfIDWithOptionsInTransactionOnProgressResultsAddToQuit(
        uint64_t categoryID, const platform::Dictionary& options, bool inTransaction,
        const KSProgressBlock& onProgress, platform::Dictionary* results, const KSQuitFlag* quit,
        KSError* error) override;
    std::optional<platform::Dictionary> fileMetadatas(KSError* error) override;

private:
    std::string path_;
};
