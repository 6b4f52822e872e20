/*
 * Builds the menu bar once and gives it to the platform with a callback; each chosen item's id
 * then reaches route_menu_event, which matches it against fixed strings and either exits, opens a
 * child window or broadcasts an event.
 */
#include "app/menu.h"

#include "app/child_windows.h"

namespace korvel::app {

const std::vector<platform::Submenu>& application_menu() {
    using platform::MenuItem;
    // Empty id and text with the third member set; this one value serves both submenus.
    const MenuItem separator{"", "", true};
    // A function-local static is built on the first call and kept, so the returned reference stays
    // valid for the rest of the program.
    static const std::vector<platform::Submenu> menu = {
        {"file",
         "File",
         {
             {"open-korvel", "Open Korvel from Folder\u2026"},
             {"import-korvel", "Import Korvel\u2026 (coming soon)"},
             {"open-recent", "Open Recent\u2026 (coming soon)"},
             separator,
             {"exit", "Exit"},
         }},
        {"help",
         "Help",
         {
             {"check-for-updates", "Check for Updates\u2026"},
             separator,
             {"about", "About"},
         }},
    };
    return menu;
}

std::optional<std::string> install_application_menu(platform::Platform& platform) {
    // The callback holds a reference to `platform`, so the platform has to outlive the installed
    // menu.
    return platform.set_application_menu(application_menu(),
                                         [&platform](const std::string& id) { route_menu_event(platform, id); });
}

void route_menu_event(platform::Platform& platform, const std::string& item_id) {
    if (item_id == "exit") {
        platform.exit(0);
    } else if (item_id == "about") {
        open_or_focus_window(platform, about_window_spec());
    } else if (item_id == "open-korvel" || item_id == "import-korvel" || item_id == "open-recent") {
        platform.emit("menu-soon", nullptr);
    } else if (item_id == "check-for-updates") {
        // The page of a window that was already open runs the check on this
        // event; a new page runs its own check once it has loaded.
        open_or_focus_window(platform, updates_window_spec());
        platform.emit("update-manual-check", nullptr);
    }
}

}  // namespace korvel::app
