#pragma once

#include <memory>
#include <vector>

#include "ui/ViewController.h"

class TRItem;

// The listener of the import screen: told of the items an import appended
// at the top level of its target folder, just before the import's
// notifications go out. The import screen sits above the browser, so the
// browser adopts this role from here.
class TRImportViewControllerDelegate {
public:
    virtual ~TRImportViewControllerDelegate() = default;
    virtual void importViewControllerWillPostImportNotificationsWithRootItems(
        platform::ViewController& importViewController,
        const std::vector<std::shared_ptr<TRItem>>& rootItems) {
        (void)importViewController;
        (void)rootItems;
    }
};
