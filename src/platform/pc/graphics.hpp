#pragma once
// The graphics operations every screen draws with: a 640 x 480 sixteen-colour
// frame behind a palette, driven the way the program's drawing code expects.
// Coordinates are relative to the current viewport; clipping is never on.
#include <cstddef>
#include <cstdint>

constexpr int VGA = 9;
constexpr int VGAHI = 2;
constexpr int grOk = 0;
constexpr int grNotDetected = -2;
constexpr int grFontNotFound = -8;

constexpr int SOLID_LINE = 0;
constexpr int USERBIT_LINE = 4;
constexpr int NORM_WIDTH = 1;
constexpr int THICK_WIDTH = 3;

constexpr int EMPTY_FILL = 0;
constexpr int SOLID_FILL = 1;
constexpr int CLOSE_DOT_FILL = 11;

constexpr int DEFAULT_FONT = 0;
constexpr int TRIPLEX_FONT = 1;
constexpr int HORIZ_DIR = 0;
constexpr int VERT_DIR = 1;

constexpr int LEFT_TEXT = 0;
constexpr int CENTER_TEXT = 1;
constexpr int RIGHT_TEXT = 2;
constexpr int BOTTOM_TEXT = 0;
constexpr int TOP_TEXT = 2;

constexpr int COPY_PUT = 0;
constexpr int MAXCOLORS = 15;

struct palettetype {
    uint8_t size;
    int8_t colors[MAXCOLORS + 1];
};

// Start-up: the driver and font are compiled in; registering checks them.
int registerbgidriver();
int registerbgifont();
void initgraph(int* driver, int* mode, const char* path);
int graphresult();
const char* grapherrormsg(int code);
void restorecrtmode();

void getpalette(palettetype* palette);
void setrgbpalette(int colour_register, int red, int green, int blue);

void cleardevice();
void putpixel(int x, int y, int colour);
void setcolor(int colour);
void setlinestyle(int style, unsigned pattern, int thickness);
void setfillstyle(int pattern, int colour);
void moveto(int x, int y);
void lineto(int x, int y);
void line(int x1, int y1, int x2, int y2);
void rectangle(int left, int top, int right, int bottom);
void bar(int left, int top, int right, int bottom);
void bar3d(int left, int top, int right, int bottom, int depth, int topflag);

void settextstyle(int font, int direction, int size);
void settextjustify(int horizontal, int vertical);
void outtextxy(int x, int y, const char* text);
int textwidth(const char* text);

void setviewport(int left, int top, int right, int bottom, int clip);

unsigned imagesize(int left, int top, int right, int bottom);
void getimage(int left, int top, int right, int bottom, void* buffer);
void putimage(int left, int top, const void* buffer, int op);
