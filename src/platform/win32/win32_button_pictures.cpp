/*
 * Draws one of five button pictures as a small square icon. makeButtonPicture draws the same
 * shapes twice in one memory DC: first on a one-bit mask filled white, then on a
 * display-compatible colour bitmap filled black. It then joins the two bitmaps with
 * CreateIconIndirect. drawShapes creates the brush and pen for each picture and selects them
 * before drawing. Before deleting them it selects the null stock objects, so no created object is
 * still in the DC when it is deleted.
 */
#include "platform/win32/win32_button_pictures.h"

#include <array>

namespace tar {
namespace {

// Draws the picture's shapes. On the mask every shape is black (opaque) on white; on the colour
// bitmap the shapes have their colours on black, which the mask leaves transparent.
void drawShapes(HDC dc, ButtonPicture picture, int size, bool mask) {
    auto brushOf = [mask](COLORREF colour) {
        return CreateSolidBrush(mask ? RGB(0, 0, 0) : colour);
    };
    auto penOf = [mask](COLORREF colour, int width) {
        return CreatePen(PS_SOLID, width, mask ? RGB(0, 0, 0) : colour);
    };
    const int s = size;
    // Outline width depends on size: 16 pixels gives 1, 24 or 32 gives 2.
    const int line = s >= 24 ? 2 : 1;
    HBRUSH brush = nullptr;
    HPEN pen = nullptr;
    switch (picture) {
    case ButtonPicture::Start: {
        brush = brushOf(RGB(40, 170, 70));
        pen = penOf(RGB(20, 110, 40), line);
        // Triangle pointing right; for s = 32 the corners are (6,4), (28,16) and (6,28).
        const std::array<POINT, 3> points{{{s / 5, s / 8}, {s - s / 8, s / 2}, {s / 5, s - s / 8}}};
        SelectObject(dc, brush);
        SelectObject(dc, pen);
        Polygon(dc, points.data(), static_cast<int>(points.size()));
        break;
    }
    case ButtonPicture::Stop:
        brush = brushOf(RGB(215, 50, 50));
        pen = penOf(RGB(150, 25, 25), line);
        SelectObject(dc, brush);
        SelectObject(dc, pen);
        // For s = 32 the box runs from 5 to 27 on both axes, with corners rounded by 8.
        RoundRect(dc, s / 6, s / 6, s - s / 6, s - s / 6, s / 4, s / 4);
        break;
    case ButtonPicture::Cloud:
        brush = brushOf(RGB(90, 160, 230));
        pen = penOf(RGB(50, 110, 190), line);
        SelectObject(dc, brush);
        SelectObject(dc, pen);
        // Three overlapping ellipses; for s = 32 the lower two span x 0..16 and 16..32 over y
        // 12..28, and the top one spans x 6..25 over y 5..24.
        Ellipse(dc, 0, s * 2 / 5, s / 2, s - s / 8);
        Ellipse(dc, s / 2, s * 2 / 5, s, s - s / 8);
        Ellipse(dc, s / 5, s / 6, s * 4 / 5, s * 3 / 4);
        break;
    case ButtonPicture::Settings: {
        brush = brushOf(RGB(120, 130, 145));
        pen = penOf(RGB(70, 80, 95), line);
        SelectObject(dc, brush);
        SelectObject(dc, pen);
        Ellipse(dc, s / 8, s / 8, s - s / 8, s - s / 8);
        // The hole in the middle: transparent on the mask, black on the colour bitmap.
        HBRUSH hole = CreateSolidBrush(mask ? RGB(255, 255, 255) : RGB(0, 0, 0));
        HPEN holePen = CreatePen(PS_SOLID, 1, mask ? RGB(255, 255, 255) : RGB(0, 0, 0));
        SelectObject(dc, hole);
        SelectObject(dc, holePen);
        // For s = 32 the hole spans 12..20 on both axes and is drawn over the filled disc.
        Ellipse(dc, s * 3 / 8, s * 3 / 8, s - s * 3 / 8, s - s * 3 / 8);
        // Deselects the hole's brush and pen so they are not selected when deleted; the shared
        // brush and pen are freed after the switch.
        SelectObject(dc, GetStockObject(NULL_BRUSH));
        SelectObject(dc, GetStockObject(NULL_PEN));
        DeleteObject(hole);
        DeleteObject(holePen);
        break;
    }
    case ButtonPicture::Console: {
        brush = brushOf(RGB(30, 40, 60));
        pen = penOf(RGB(110, 120, 140), line);
        SelectObject(dc, brush);
        SelectObject(dc, pen);
        // Insets of 1 keep the outline inside the bitmap; at width 2, a frame at 0 would lose half
        // a pixel.
        Rectangle(dc, 1, s / 8, s - 1, s - s / 8);
        // A prompt on the screen.
        HPEN prompt = penOf(RGB(120, 255, 120), line);
        SelectObject(dc, prompt);
        MoveToEx(dc, s / 4, s * 3 / 8, nullptr);
        LineTo(dc, s / 2 - 1, s / 2);
        LineTo(dc, s / 4, s * 5 / 8);
        // Only the prompt pen is swapped out here; the screen's brush stays selected until after
        // the switch.
        SelectObject(dc, GetStockObject(NULL_PEN));
        DeleteObject(prompt);
        break;
    }
    }
    // brush and pen stay null only for a picture value that matches no case, so the checks below
    // skip deleting nothing.
    SelectObject(dc, GetStockObject(NULL_BRUSH));
    SelectObject(dc, GetStockObject(NULL_PEN));
    if (brush != nullptr) {
        DeleteObject(brush);
    }
    if (pen != nullptr) {
        DeleteObject(pen);
    }
}

} // namespace

HICON makeButtonPicture(ButtonPicture picture, int size) {
    // The screen DC serves only as a format template, so the colour bitmap matches the display;
    // the mask is a separate one-bit bitmap.
    HDC screen = GetDC(nullptr);
    HDC dc = CreateCompatibleDC(screen);
    HBITMAP colour = CreateCompatibleBitmap(screen, size, size);
    HBITMAP mask = CreateBitmap(size, size, 1, 1, nullptr);
    ReleaseDC(nullptr, screen);
    const RECT all{0, 0, size, size};

    // Keeps the DC's initial bitmap, which is restored before DeleteDC so neither drawn bitmap is
    // still selected.
    HGDIOBJ old = SelectObject(dc, mask);
    // White marks the mask as transparent everywhere no shape is later drawn black.
    FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    drawShapes(dc, picture, size, true);
    SelectObject(dc, colour);
    // Black keeps the uncovered area of the colour bitmap from changing what shows through the
    // transparent mask.
    FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
    drawShapes(dc, picture, size, false);
    SelectObject(dc, old);
    DeleteDC(dc);

    ICONINFO info{};
    // TRUE makes an icon rather than a cursor, so no hotspot is needed.
    info.fIcon = TRUE;
    info.hbmMask = mask;
    info.hbmColor = colour;
    HICON icon = CreateIconIndirect(&info);
    // Both bitmaps are freed once the icon exists; the caller owns only the icon.
    DeleteObject(mask);
    DeleteObject(colour);
    return icon;
}

} // namespace tar
