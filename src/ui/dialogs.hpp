#pragma once
// The main menu's own screens: the menu overlay brought back or taken away.

// Clears the screen, keeps what lies under the menu area and draws the main menu.
void show_main_menu();
// Puts back what lay under the menu area (the menu, a loader, the help window).
void restore_menu_area();
