#include "app/main_window_layout.h"

#include <cstdint>

namespace tar {
namespace {

// value * numerator / denominator, rounded half away from zero (as MulDiv does).
int mulDiv(int value, int numerator, int denominator) {
    const std::int64_t product = static_cast<std::int64_t>(value) * numerator;
    const std::int64_t half = denominator / 2;
    const std::int64_t rounded =
        product >= 0 ? (product + half) / denominator : -((-product + half) / denominator);
    return static_cast<int>(rounded);
}

} // namespace

int scaleToDpi(int value, int dpi) {
    // A missing or broken DPI reading keeps the design's size rather than collapsing the window.
    if (dpi <= 0) {
        dpi = layout::kDesignDpi;
    }
    return mulDiv(value, dpi, layout::kDesignDpi);
}

LayoutRect scaleToDpi(const LayoutRect& rect, int dpi) {
    return {scaleToDpi(rect.left, dpi), scaleToDpi(rect.top, dpi), scaleToDpi(rect.width, dpi),
            scaleToDpi(rect.height, dpi)};
}

int fontHeightForDpi(int points, int dpi) {
    if (dpi <= 0) {
        dpi = layout::kDesignDpi;
    }
    return -mulDiv(points, dpi, 72);
}

} // namespace tar
