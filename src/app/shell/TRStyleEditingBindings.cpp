#include "app/shell/TRStyleEditingBindings.h"

#include "detail/screen/TRDetailScreenSeams.h"
#include "style/TRStyleEditing.h"
#include "style/icons/TRChooseIconViewController.h"

void TRStyleEditingBindAppParts() {
    TRDetailStyleEditingBinding binding;
    // The item style editor is not part of the program yet: its maker stays
    // unbound and a tap on a styled item's icon opens nothing.
    binding.makeIconChooser = [](const std::shared_ptr<TRItem>& item,
                                 std::function<void(uint64_t)> onChanged)
        -> std::shared_ptr<platform::ViewController> {
        return TRItemStyleChooseIconViewControllerForItem(item, std::move(onChanged));
    };
    TRDetailSetStyleEditingBinding(std::move(binding));
}
