#include "detail/datatable/TRDataTableItemDataViewController.h"
#include "detail/screen/TRDetailInfoViewController.h"
#include "foundation/log/KSFileLog.h"
#include "model/item/TRUserDataTableItem.h"

// The records of the data-table item shown, one by one, on a screen of
// their own.
void TRDetailInfoViewController::showDataTableRecordsOfItem() {
    auto table = std::dynamic_pointer_cast<TRUserDataTableItem>(item_);
    if (!KSExpect(table != nullptr))
        return;
    pushViewControllerAnimated(std::make_shared<TRDataTableItemDataViewController>(table), true);
}
