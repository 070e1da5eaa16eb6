#pragma once
// From one MCU's coefficients to RGB32 pixels: the inverse DCT reduced to 1, 2, 4 or 8 pixels a
// side, as libjpeg-turbo reduces it (the full 8-point transform averaged over 8/n pixels), and
// JFIF's YCbCr to RGB with libjpeg's constants. Chroma is never upsampled: the caller gives it
// a larger inverse DCT so that its samples fall one to a pixel.
//
// Threads: any; each thread has its own renderer, and renderers of one picture write disjoint
// MCUs of it.
#include <QtGlobal>

#include <array>
#include <cstdint>
#include <vector>

#include "JpegScan.h"

namespace display::jpeg {

struct ReducedBasis;

class McuRenderer {
public:
    // `pixels` is the top-left pixel of the output (width x height RGB32, `bytesPerLine` a row),
    // each MCU covering hMax * scale x vMax * scale pixels of it (scale = the luma's `scaled`).
    McuRenderer(const ScanHeader& header, const std::vector<BlockLayout>& layouts, uchar* pixels,
                qsizetype bytesPerLine, int width, int height);

    // Draws MCU `index` (in raster order) from its coefficients as EntropyDecoder gives them.
    void render(const int16_t* mcu, qint64 index);

    // The same in two steps, for MCUs whose DC values are known only later: the inverse DCT
    // without the DC into `pending` (pendingStride() values an MCU), then, once known,
    // `dcOffset` added to each component's DC values (modulo 2^16) and the MCU drawn. The
    // samples are the same as render() gives.
    int pendingStride() const { return m_pendingStride; }
    void transformWithoutDc(const int16_t* mcu, int16_t* pending) const;
    void finish(const int16_t* pending, qint64 index, const std::array<int32_t, 3>& dcOffset);

private:
    struct Component {
        int scaled;
        int side;
        int h, v;
        int offset; // of its first block in the MCU's coefficients
        int stride;
        int pendingOffset; // of its samples in a pending MCU: its blocks' samples, then DCs
        std::array<float, 64> quant; // by slot
        const ReducedBasis* basis;
    };
    template <typename Out>
    void transform(const Component& c, const int16_t* block, int16_t dc, Out* out,
                   int outStride) const;
    void draw(qint64 index); // the planes to pixels

    std::vector<Component> m_components;
    int m_pendingStride = 0;
    uchar* m_pixels;
    qsizetype m_bytesPerLine;
    int m_width, m_height;
    int m_mcuWidth, m_mcuHeight;
    int m_mcusX;
    // One MCU's samples, a plane a component.
    std::array<std::array<uint8_t, 32 * 32>, 3> m_planes{};
};

} // namespace display::jpeg
