#pragma once
// The instructions shown before set origin and zoom; returns when the pointer
// moves or an arrow key is pressed. The caller removes the window.
void help_window();
