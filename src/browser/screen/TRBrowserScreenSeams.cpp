#include "browser/screen/TRBrowserScreenSeams.h"

#include <utility>

namespace {
// Never destroyed: the makers may hold objects whose own statics are gone
// by the time the program's exit handlers run.
TRBrowserScreenBinding& boundBinding() {
    static auto* binding = new TRBrowserScreenBinding();
    return *binding;
}
} // namespace

void TRBrowserSetScreenBinding(TRBrowserScreenBinding binding) {
    boundBinding() = std::move(binding);
}

const TRBrowserScreenBinding& TRBrowserScreenBindingBound() {
    return boundBinding();
}
