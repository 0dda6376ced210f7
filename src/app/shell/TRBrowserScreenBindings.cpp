#include "app/shell/TRBrowserScreenBindings.h"

#include <utility>

#include "browser/screen/TRBrowserScreenSeams.h"

void TRBrowserScreenBindAppParts() {
    TRBrowserScreenBinding binding;
    // ---- Style menu and bulk style changes ----

    // ---- GIS layer conversions and map operations ----

    // ---- Add and create actions ----

    // ---- Import screen ----

    // ---- Operation menus ----

    // ---- Layers screen ----

    TRBrowserSetScreenBinding(std::move(binding));
}
