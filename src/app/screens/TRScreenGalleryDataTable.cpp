#include "app/screens/TRScreenGalleryDataTable.h"

#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

#include "app/screens/TRScreenGallery.h"
#include "app/screens/TRScreenGallerySetup.h"
#include "app/screens/TRScreenGalleryTemporaryHome.h"
#include "detail/datatable/TRDataTableItemDataViewController.h"
#include "model/item/TRUserDataTableItem.h"
#include "platform/Dispatch.h"
#include "platform/Format.h"
#include "ui/NavigationController.h"
#include "ui/Window.h"
#include "uikit/toolbar/TRToolBarView.h"
#include "uikit/toolbar/TRToolViewContainer.h"

using namespace platform;

namespace {

// The table's fields and its three records: web links of both letter
// cases, a link of another scheme, phone numbers with blanks, a number too
// short to call and a blank note.
const char* const kDataTableGalleryFields[] = {"Site",  "Website",   "Phone",
                                               "Depth", "Inspector", "Notes"};
const char* const kDataTableGalleryRecords[][6] = {
    {"North well", "https://example.com/north", "+49 30 1234567", "42.5 m", "A. Lindqvist",
     "Pump replaced in spring"},
    {"Mill pond", "HTTPS://example.com/mill", "+44 20 7946 0958", "7.8 m", "R. Osei",
     "Fenced; key at the farm"},
    {"Old quarry", "ftp://files.example.com/quarry", "1234", "18 m", "M. Tanaka", "  "},
};

// A folder removed when the process ends; the person's home is never
// written.
const std::string& dataTableGalleryFolder() {
    static const std::string folder = [] {
        TRScreenGalleryTemporaryHome home("tervio-screens-datatable-");
        const char* path = std::getenv("TERVIO_HOME");
        return home.ready() && path ? std::string(path) : std::string();
    }();
    return folder;
}

// A new table file for each picture, so paging in one window never shows
// what another left.
std::shared_ptr<TRUserDataTableItem> dataTableGalleryItem() {
    auto item = std::make_shared<TRUserDataTableItem>();
    item->setTitle(std::string("Well survey"));
    if (dataTableGalleryFolder().empty())
        return item;
    static int made = 0;
    const std::string path = KSFormat("%@/records-%d.sqlite", dataTableGalleryFolder(), ++made);
    std::ofstream(path).flush();
    std::vector<std::string> fields(std::begin(kDataTableGalleryFields),
                                    std::end(kDataTableGalleryFields));
    if (!item->initializeTableStructureAndDataToEmptyFileAtPathWithFieldNames(path, fields,
                                                                              nullptr))
        return item;
    for (const auto& record : kDataTableGalleryRecords) {
        TRDataTableDAO::RowValues values;
        for (size_t i = 0; i < fields.size(); ++i)
            values[fields[i]] = record[i];
        item->addValues(values, nullptr);
    }
    return item;
}

// The screen as a person uses it in a window: each page change reported.
class DataTableGalleryScreen : public TRDataTableItemDataViewController {
public:
    using TRDataTableItemDataViewController::TRDataTableItemDataViewController;

    void didSelectToolView(TRToolView& toolView) override {
        const uint64_t before = currentDataIndex();
        TRDataTableItemDataViewController::didSelectToolView(toolView);
        if (currentDataIndex() != before)
            TRScreenGallery::report(KSFormat("datatable record %@/%@", currentDataIndex() + 1,
                                             dataTableItem()->dataCount()));
    }
};

} // namespace

namespace TRScreenGalleryDataTable {

void record(View& root, TestDriver& driver) {
    auto screen = std::make_shared<DataTableGalleryScreen>(dataTableGalleryItem());
    TRScreenGallerySetup::showScreen(root, driver, screen);
    if (auto* window = root.window()) {
        auto stack = std::make_shared<NavigationController>(screen);
        std::static_pointer_cast<Window>(window->sharedView())->setRootViewController(stack);
    }
    RunLoop::drainMain();
    driver.settle();
    if (!screen->footerView() || !screen->footerView()->toolContainer())
        return;
    if (auto next = screen->footerView()->toolContainer()->subviewOfIDAs<TRToolView>(
            TRDataTableItemDataViewController::kNextToolViewID))
        screen->didSelectToolView(*next);
    driver.advance(0.5);
}

} // namespace TRScreenGalleryDataTable
