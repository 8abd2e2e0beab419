/*
 * Captures screen areas as Image values and saves them as PNG artifacts. captureScreen copies
 * pixels through a memory bitmap and turns the 32-bit BGRA rows into RGB. The save helpers pass
 * the result through encodePng to a file named by artifactPath. waitForPainted repeats captures
 * until the window shows drawn content.
 */
#include "support/screenshot.h"

#include "support/files.h"
#include "support/wait.h"

namespace e2e {

Image captureScreen(RECT area) {
    Image image;
    image.width = area.right - area.left;
    image.height = area.bottom - area.top;
    // An empty or inverted rectangle gives an Image with no pixels, before any GDI object is made.
    if (image.width <= 0 || image.height <= 0)
        return {};
    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    HBITMAP bitmap = CreateCompatibleBitmap(screen, image.width, image.height);
    HGDIOBJ old = SelectObject(memory, bitmap);
    // CAPTUREBLT also copies layered windows drawn over the area.
    BitBlt(memory, 0, 0, image.width, image.height, screen, area.left, area.top,
           SRCCOPY | CAPTUREBLT);
    // The bitmap is selected back out before GetDIBits reads it.
    SelectObject(memory, old);

    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = image.width;
    info.bmiHeader.biHeight = -image.height; // top-down rows
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    std::vector<std::uint8_t> bgra(static_cast<size_t>(image.width) * image.height * 4);
    GetDIBits(memory, bitmap, 0, static_cast<UINT>(image.height), bgra.data(), &info,
              DIB_RGB_COLORS);
    DeleteObject(bitmap);
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);

    image.rgb.resize(static_cast<size_t>(image.width) * image.height * 3);
    // The fourth byte of each pixel is dropped, and blue and red swap places: a DIB pixel B, G, R,
    // X becomes R, G, B.
    for (size_t i = 0, o = 0; i < bgra.size(); i += 4, o += 3) {
        image.rgb[o] = bgra[i + 2];
        image.rgb[o + 1] = bgra[i + 1];
        image.rgb[o + 2] = bgra[i];
    }
    return image;
}

Image captureWindow(HWND window) {
    RECT rect{};
    GetWindowRect(window, &rect);
    return captureScreen(rect);
}

namespace {

std::wstring savePng(const Image& image, const std::wstring& name) {
    std::wstring path = artifactPath(name + L".png");
    writeBytes(path, encodePng(image));
    return path;
}

} // namespace

std::wstring saveScreenshot(HWND window, const std::wstring& name) {
    return savePng(captureWindow(window), name);
}

std::wstring saveScreen(const std::wstring& name) {
    // The primary screen's size, from the system metrics.
    RECT all{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    return savePng(captureScreen(all), name);
}

bool waitForPainted(HWND window, std::chrono::milliseconds timeout) {
    return waitUntil(
        [window] {
            const Image image = captureWindow(window);
            // Painted text leaves more pixels unlike the background than one row holds.
            int differing = 0;
            for (int y = 0; y < image.height; ++y)
                for (int x = 0; x < image.width; ++x)
                    differing += image.pixel(x, y) != image.pixel(image.width / 2, 1) ? 1 : 0;
            return differing > image.width;
        },
        timeout, 100ms);
}

} // namespace e2e
