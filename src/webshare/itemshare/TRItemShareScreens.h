#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ui/ViewController.h"

class TRItem;

// What an item activity asks of the export option screen: the items and
// their description, how the screen looks, where the file goes and the
// progress title's format (its one %@ is the file name). The completion
// gets the written path (nil when nothing was written) and whether the
// user cancelled.
struct TRExportOptionScreenRequest {
    std::vector<std::shared_ptr<TRItem>> items;
    std::optional<std::string> description;
    std::optional<std::string> title;
    bool canExportNone = false;
    std::optional<std::string> exportTitle;
    std::optional<std::string> exportFooterTitle;
    bool canExportFolder = false;
    std::string directoryPath;
    std::string messageFormat;
    std::function<void(const std::optional<std::string>& path, bool cancelled)> completion;
};

// The export option screen lives on a higher floor, so the program binds
// its maker at start-up. Without a maker an activity ends without showing
// anything.
using TRExportOptionScreenFactory =
    std::function<std::shared_ptr<platform::ViewController>(const TRExportOptionScreenRequest&)>;
void TRSetExportOptionScreenFactory(TRExportOptionScreenFactory factory);
TRExportOptionScreenFactory TRExportOptionScreenFactoryBound();
