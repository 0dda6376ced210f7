#pragma once

#include <memory>
#include <string>
#include <vector>

class TRItem;

// The name a selection of items is exported or shared under: one item's
// title, or a localised format of the first two different titles (or of
// the one title every item shares); the localised "Export" when there is
// no title to use. Titles are trimmed of blanks and tabs at both ends.
std::string TRExportGroupNameOfItems(const std::vector<std::shared_ptr<TRItem>>& items);
