#pragma once
// Console text over the graphics screen: 8 x 16 character cells counted from 1,
// written at once.
void gotoxy(int column, int row);
void console_printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
void console_puts(const char* text);  // adds a line break
