#include "browser/screen/TRBrowserScreenSeams.h"

#include <utility>

namespace {
TRBrowserScreenBinding& boundBinding() {
    static TRBrowserScreenBinding binding;
    return binding;
}
} // namespace

void TRBrowserSetScreenBinding(TRBrowserScreenBinding binding) {
    boundBinding() = std::move(binding);
}

const TRBrowserScreenBinding& TRBrowserScreenBindingBound() {
    return boundBinding();
}
