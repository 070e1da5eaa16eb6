#include "JpegBlocks.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

namespace display::jpeg {

namespace {

// For n outputs, the 8-point inverse DCT's basis (with its C(u) / 2 factor) averaged over the
// 8/n pixels each output stands for, at the frequencies the block layout keeps.
struct ReducedBasis {
    std::array<float, 64> values{}; // n rows of `side`
    explicit ReducedBasis(int n) {
        const BlockLayout layout = blockLayout(n);
        const int group = 8 / n;
        for (int x = 0; x < n; ++x)
            for (int i = 0; i < layout.side; ++i) {
                const int u = layout.frequencies[size_t(i)];
                const double cu = u == 0 ? std::numbers::sqrt2 / 4 : 0.5;
                double sum = 0;
                for (int t = x * group; t < (x + 1) * group; ++t)
                    sum += cu * std::cos((2 * t + 1) * u * std::numbers::pi / 16);
                values[size_t(x * layout.side + i)] = float(sum / group);
            }
    }
};

const float* basisFor(int n) {
    static const ReducedBasis b1(1), b2(2), b4(4), b8(8);
    return (n == 1 ? b1 : n == 2 ? b2 : n == 4 ? b4 : b8).values.data();
}

inline uint8_t toSample(float v) {
    const int i = int(v + 128.5f);
    return uint8_t(std::clamp(i, 0, 255));
}

// One block's samples: `c` in the layout of a side of K, dequantised by `q`.
template <int N, int K>
void inverseDct(const int16_t* c, const float* q, const float* basis, int16_t dc, uint8_t* out,
                int outStride) {
    bool acZero = true;
    for (int i = 1; i < K * K; ++i)
        acZero &= c[i] == 0;
    if (acZero) {
        // Flat blocks are common (sky, walls): their one value everywhere.
        const uint8_t s = toSample(float(dc) * q[0] * basis[0] * basis[0]);
        for (int y = 0; y < N; ++y)
            std::memset(out + y * outStride, s, N);
        return;
    }
    float f[K * K];
    f[0] = float(dc) * q[0];
    for (int i = 1; i < K * K; ++i)
        f[i] = float(c[i]) * q[i];
    // Rows first (each row of frequencies to N values), then columns.
    float rows[K][N];
    for (int r = 0; r < K; ++r)
        for (int x = 0; x < N; ++x) {
            float sum = 0;
            for (int u = 0; u < K; ++u)
                sum += basis[x * K + u] * f[r * K + u];
            rows[r][x] = sum;
        }
    for (int y = 0; y < N; ++y)
        for (int x = 0; x < N; ++x) {
            float sum = 0;
            for (int r = 0; r < K; ++r)
                sum += basis[y * K + r] * rows[r][x];
            out[y * outStride + x] = toSample(sum);
        }
}

// JFIF's YCbCr to RGB in libjpeg's 16-bit fixed point, by table.
struct ColourTables {
    std::array<int, 256> crR, cbB, crG, cbG;
    ColourTables() {
        const auto fix = [](double x) { return int(x * 65536 + 0.5); };
        for (int i = 0; i < 256; ++i) {
            const int x = i - 128;
            crR[size_t(i)] = (fix(1.40200) * x + 32768) >> 16;
            cbB[size_t(i)] = (fix(1.77200) * x + 32768) >> 16;
            crG[size_t(i)] = -fix(0.71414) * x;
            cbG[size_t(i)] = -fix(0.34414) * x + 32768;
        }
    }
};

const ColourTables& colourTables() {
    static const ColourTables tables;
    return tables;
}

inline uint32_t clamp255(int v) {
    return uint32_t(std::clamp(v, 0, 255));
}

} // namespace

McuRenderer::McuRenderer(const ScanHeader& header, const std::vector<BlockLayout>& layouts,
                         uchar* pixels, qsizetype bytesPerLine, int width, int height)
    : m_pixels(pixels), m_bytesPerLine(bytesPerLine), m_width(width), m_height(height) {
    int offset = 0;
    for (size_t i = 0; i < header.components.size(); ++i) {
        const ScanComponent& sc = header.components[i];
        const BlockLayout& l = layouts[i];
        Component c{sc.scaled, l.side, sc.h, sc.v, offset, l.stride, {}, basisFor(sc.scaled)};
        const auto& quant = header.quant[size_t(sc.quantTable)];
        for (int r = 0; r < l.side; ++r)
            for (int col = 0; col < l.side; ++col)
                c.quant[size_t(r * l.side + col)] =
                    quant[size_t(l.frequencies[size_t(r)] * 8 + l.frequencies[size_t(col)])];
        offset += sc.h * sc.v * l.stride;
        m_components.push_back(c);
    }
    m_mcuWidth = header.components[0].h * header.components[0].scaled;
    m_mcuHeight = header.components[0].v * header.components[0].scaled;
    m_mcusX = header.mcusX;
}

void McuRenderer::render(const int16_t* mcu, qint64 index, const std::array<int32_t, 3>* dcOffset) {
    for (size_t ci = 0; ci < m_components.size(); ++ci) {
        const Component& c = m_components[ci];
        uint8_t* plane = m_planes[ci].data();
        for (int by = 0; by < c.v; ++by)
            for (int bx = 0; bx < c.h; ++bx) {
                const int16_t* block = mcu + c.offset + (by * c.h + bx) * c.stride;
                int16_t dc = block[0];
                if (dcOffset)
                    dc = int16_t(uint16_t(dc) + uint16_t((*dcOffset)[ci]));
                uint8_t* out = plane + by * c.scaled * 32 + bx * c.scaled;
                switch (c.scaled) {
                case 1:
                    inverseDct<1, 1>(block, c.quant.data(), c.basis, dc, out, 32);
                    break;
                case 2:
                    inverseDct<2, 5>(block, c.quant.data(), c.basis, dc, out, 32);
                    break;
                case 4:
                    inverseDct<4, 7>(block, c.quant.data(), c.basis, dc, out, 32);
                    break;
                default:
                    inverseDct<8, 8>(block, c.quant.data(), c.basis, dc, out, 32);
                    break;
                }
            }
    }
    // Every component now covers the MCU's pixels one sample each.
    const int x0 = int(index % m_mcusX) * m_mcuWidth, y0 = int(index / m_mcusX) * m_mcuHeight;
    const int w = std::min(m_mcuWidth, m_width - x0), h = std::min(m_mcuHeight, m_height - y0);
    for (int y = 0; y < h; ++y) {
        auto* row = reinterpret_cast<uint32_t*>(m_pixels + (y0 + y) * m_bytesPerLine) + x0;
        const uint8_t* luma = m_planes[0].data() + y * 32;
        if (m_components.size() == 1) {
            for (int x = 0; x < w; ++x)
                row[x] = 0xFF000000u | uint32_t(luma[x]) * 0x010101u;
            continue;
        }
        const ColourTables& t = colourTables();
        const uint8_t* cb = m_planes[1].data() + y * 32;
        const uint8_t* cr = m_planes[2].data() + y * 32;
        for (int x = 0; x < w; ++x) {
            const int l = luma[x];
            const uint32_t r = clamp255(l + t.crR[cr[x]]);
            const uint32_t g = clamp255(l + ((t.cbG[cb[x]] + t.crG[cr[x]]) >> 16));
            const uint32_t b = clamp255(l + t.cbB[cb[x]]);
            row[x] = 0xFF000000u | r << 16 | g << 8 | b;
        }
    }
}

} // namespace display::jpeg
