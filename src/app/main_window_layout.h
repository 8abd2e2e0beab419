#pragma once

namespace tar {

// A rectangle of the main window's design, in pixels at 96 DPI (left, top, width, height).
struct LayoutRect {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
    bool operator==(const LayoutRect&) const = default;
};

// The main window as designed. Control positions are in the window's client area.
namespace layout {
inline constexpr int kDesignDpi = 96;
inline constexpr LayoutRect kWindow{50, 50, 390, 534};
// The created handler shortens the window to this height.
inline constexpr int kWindowHeightAfterCreate = 512;
inline constexpr LayoutRect kStartButton{16, 16, 72, 32};
inline constexpr LayoutRect kStopButton{104, 16, 72, 32};
inline constexpr LayoutRect kCloudButton{192, 16, 88, 32};
inline constexpr LayoutRect kSettingsButton{296, 16, 72, 32};
inline constexpr LayoutRect kTesselButton{16, 64, 160, 32};
inline constexpr LayoutRect kAiButton{192, 64, 176, 32};
inline constexpr LayoutRect kLogBox{16, 112, 352, 352};
// Button font size in points, and the side of a button's picture at 96 DPI.
inline constexpr int kButtonFontPoints = 9;
inline constexpr int kButtonPicturePixels = 16;
} // namespace layout

// A length of the design scaled to `dpi`, rounded to the nearest pixel. At 96 DPI it is the
// design's own number.
int scaleToDpi(int value, int dpi);
LayoutRect scaleToDpi(const LayoutRect& rect, int dpi);

// The font height (negative: character height) for a point size at `dpi`.
int fontHeightForDpi(int points, int dpi);

} // namespace tar
