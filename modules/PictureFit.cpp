/*
 * Sizes a picture two ways: in twips with a margin (fitPictureBox) and in pixels filling an area
 * (fitPictureToArea). Each has a wrapper that first swaps the picture's sides for quarter-turn
 * orientations.
 */
#include "PictureFit.h"

#include <cmath>

#include "Error.h"
#include "JpegMarkers.h"

namespace {
constexpr float kMargin = 300;

// side * num / den in double precision, multiplying first so no rounded ratio distorts it.
double scaled(float side, qint32 num, qint32 den) {
    if (den == 0)
        throw platform::RuntimeError("division by zero: the picture has no size");
    return double(side) * double(num) / double(den);
}

float nearest(float v) {
    return float(std::nearbyint(v));
} // halves to even
float down(double v) {
    return float(std::floor(v));
}
} // namespace

PictureBox fitPictureBox(qint32 W, qint32 H, float AW, float AH) {
    // A 4000x3000 picture in 9000x6000 has spans of 8700x5700. The area is wider, so the height is
    // 5700 and the width floor(5700*4000/3000) = 7600, which fits. A 3000x1000 picture would get
    // 17100, too wide, so it becomes 8700 x floor(8700*1000/3000) = 2900.
    const float spanW = AW - kMargin;
    const float spanH = AH - kMargin;
    PictureBox box;
    if (AW > AH) {
        box.Height = nearest(spanH);
        box.Width = down(scaled(spanH, W, H));
        if (box.Width > spanW) {
            box.Width = nearest(spanW);
            box.Height = down(scaled(spanW, H, W));
        }
    } else {
        box.Width = nearest(spanW);
        box.Height = down(scaled(spanW, H, W));
        if (box.Height > spanH) {
            box.Height = nearest(spanH);
            box.Width = down(scaled(spanH, W, H));
        }
    }
    return box;
}

PictureBox fitShownPicture(const ImageInfo& info, int orientation, float AW, float AH) {
    // Orientations 5 to 8 stand the stored picture on its side, so its width and height trade
    // places before fitting.
    if (swapsSides(orientation))
        return fitPictureBox(info.Height, info.Width, AW, AH);
    return fitPictureBox(info.Width, info.Height, AW, AH);
}

QSize fitPictureToArea(qint32 W, qint32 H, QSize area) {
    // Widened so that the products below of two 32-bit sides cannot overflow.
    const qint64 w = W, h = H, aw = area.width(), ah = area.height();
    if (w <= 0 || h <= 0 || aw <= 0 || ah <= 0)
        return {};
    // Integer arithmetic, rounded half up, so that no rounded ratio distorts the other side.
    if (w * ah >= h * aw)
        return QSize(int(aw), int(qMax<qint64>(1, (2 * h * aw + w) / (2 * w))));
    // The test w * ah >= h * aw above compares w/h with aw/ah without dividing. 1920x1080 in
    // 1000x1000 fills the width, with height (2*1080*1000 + 1920) / 3840 = 563, the 562.5 rounded
    // up. Otherwise, as here, the height fills.
    return QSize(int(qMax<qint64>(1, (2 * w * ah + h) / (2 * h))), int(ah));
}

QSize fitShownPictureToArea(const ImageInfo& info, int orientation, QSize area) {
    if (swapsSides(orientation))
        return fitPictureToArea(info.Height, info.Width, area);
    return fitPictureToArea(info.Width, info.Height, area);
}
