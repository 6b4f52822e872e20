// The application menu (File, Help) and what each of its items does.
#pragma once

#include "platform/platform.h"

#include <optional>
#include <string>
#include <vector>

namespace korvel::app {

// The menu bar, in order: File (Open Korvel from Folder…, Import Korvel…,
// Open Recent…, separator, Exit) and Help (Check for Updates…, separator,
// About). Every item is enabled and has no accelerator.
const std::vector<platform::Submenu>& application_menu();

// Installs the menu as the application menu, routing every chosen item to
// route_menu_event. Returns the platform's error text, or nothing on success.
std::optional<std::string> install_application_menu(platform::Platform& platform);

// Acts on the chosen item's id: "exit" ends the application with code 0,
// "about" and "check-for-updates" open or bring forward their windows (the
// latter also broadcasts "update-manual-check"), and the document items
// broadcast "menu-soon". Any other id does nothing; failures are dropped.
void route_menu_event(platform::Platform& platform, const std::string& item_id);

}  // namespace korvel::app
