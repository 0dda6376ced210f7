#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "media/share/KSActivityItems.h"
#include "webshare/itemshare/TRItemShareScreens.h"

class TRItem;
class TRBasicViewController;

// What the item activities share: the items and description of the sheet's
// items dictionary, and the way to the export option screen.
struct TRItemActivityShare {
    std::vector<std::shared_ptr<TRItem>> items;
    std::optional<std::string> description;
};

// Nil without an items dictionary or with a malformed one (logged).
std::optional<TRItemActivityShare> TRItemActivityShareOfItems(const KSActivityItems& items);

// A text of the program's table.
std::string TRItemActivityString(const std::string& key);

// Opens the export option screen for the request, pushed by the screen.
// NO (and nothing shown) while no maker is bound.
bool TRItemActivityOpenExportOptionScreen(const std::shared_ptr<TRBasicViewController>& screen,
                                          const TRExportOptionScreenRequest& request);

// The success message of an export into a folder the user sees: the folder
// or the file format with the written name.
std::string TRItemActivityExportedMessage(const std::string& path);
