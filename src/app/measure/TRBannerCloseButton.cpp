/*
 * Sets up the text, font, colours and tap action of one button and returns it without adding it to
 * a view, so the caller adds it and sets its frame.
 */
#include "app/measure/TRBannerCloseButton.h"

#include "platform/Bundle.h"
#include "uikit/scheme/TRUIResourceManager.h"

std::shared_ptr<platform::Button> TRBannerCloseButton(const void* target,
                                                      std::function<void()> onClick) {
    auto button = std::make_shared<platform::Button>(platform::ButtonType::Custom);
    button->setTitleForState(
        platform::Bundle::main()->localizedStringForKeyValueTable("DropPanel_Quit", "", ""),
        platform::ControlStateNormal);
    button->titleLabel()->setFont(platform::Font::systemFont(18));
    // Read once, when the button is made; the highlighted colour below is derived from the same
    // value.
    const platform::Color action = TRUIResourceManager::currentScheme().commonActionColor();
    button->setTitleColorForState(action, platform::ControlStateNormal);
    button->setTitleColorForState(TRUIResourceManager::defaultActionHighlightedColorOfColor(action),
                                  platform::ControlStateHighlighted);
    // The callback is called without a check, so it must not be empty.
    button->addTargetActionForControlEvents(
        target,
        [onClick = std::move(onClick)](platform::Control&, const platform::Event*) { onClick(); },
        platform::ControlEventTouchUpInside);
    return button;
}
