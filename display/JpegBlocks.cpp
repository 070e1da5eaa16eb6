#include "JpegBlocks.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#endif

namespace display::jpeg {

// For n outputs, the 8-point inverse DCT's basis (with its C(u) / 2 factor) averaged over the
// 8/n pixels each output stands for, at the frequencies the block layout keeps: by output (n
// rows of K); by frequency (K vectors of 8 outputs, zero past n) times libjpeg's intermediate
// scale (its 1-D transform has a DC gain of 1, and two more bits); and by output divided by
// that scale, for the second pass.
struct ReducedBasis {
    static constexpr double kScale = 4 * 2 * std::numbers::sqrt2;
    std::array<float, 64> byOutput{};
    std::array<float, 64> final{};
    alignas(16) std::array<std::array<float, 8>, 8> intermediate{};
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
                const double b = sum / group;
                byOutput[size_t(x * layout.side + i)] = float(b);
                final[size_t(x * layout.side + i)] = float(b / kScale);
                intermediate[size_t(i)][size_t(x)] = float(b * kScale);
            }
    }
};

namespace {

// Four floats at once: SSE2 where there is, plain arrays elsewhere.
#if defined(__SSE2__) || defined(_M_X64)
struct Float4 {
    __m128 v;
    static Float4 zero() { return {_mm_setzero_ps()}; }
    static Float4 all(float f) { return {_mm_set1_ps(f)}; }
    static Float4 load(const float* p) { return {_mm_load_ps(p)}; }
    void store(float* p) const { _mm_store_ps(p, v); }
    Float4 operator*(Float4 o) const { return {_mm_mul_ps(v, o.v)}; }
    Float4 operator+(Float4 o) const { return {_mm_add_ps(v, o.v)}; }
    Float4 rounded() const { return {_mm_cvtepi32_ps(_mm_cvtps_epi32(v))}; }
};
#else
struct Float4 {
    float v[4];
    static Float4 zero() { return {{0, 0, 0, 0}}; }
    static Float4 all(float f) { return {{f, f, f, f}}; }
    static Float4 load(const float* p) { return {{p[0], p[1], p[2], p[3]}}; }
    void store(float* p) const { std::copy(v, v + 4, p); }
    Float4 operator*(Float4 o) const {
        return {{v[0] * o.v[0], v[1] * o.v[1], v[2] * o.v[2], v[3] * o.v[3]}};
    }
    Float4 operator+(Float4 o) const {
        return {{v[0] + o.v[0], v[1] + o.v[1], v[2] + o.v[2], v[3] + o.v[3]}};
    }
    Float4 rounded() const {
        return {{std::nearbyint(v[0]), std::nearbyint(v[1]), std::nearbyint(v[2]),
                 std::nearbyint(v[3])}};
    }
};
#endif

const ReducedBasis& basisFor(int n) {
    static const ReducedBasis b1(1), b2(2), b4(4), b8(8);
    return n == 1 ? b1 : n == 2 ? b2 : n == 4 ? b4 : b8;
}

inline uint8_t toSample(float v) {
    const int i = int(v + 128.5f);
    return uint8_t(std::clamp(i, 0, 255));
}

// One block's samples from `c` in its layout (K columns of 8), dequantised by `q`, the DC
// replaced by `dc`. The vertical pass comes first and its results are rounded to quarters of
// libjpeg's intermediate unit, as its integer transforms round them: the samples then agree
// with libjpeg-turbo's but for rare ties.
template <int N, int K>
void inverseDct(const int16_t* c, const float* q, const ReducedBasis& basis, int16_t dc,
                uint8_t* out, int outStride) {
    constexpr int stored = K == 1 ? 1 : K * 8;
    int any = 0;
    for (int i = 1; i < stored; ++i)
        any |= c[i];
    if (!any) {
        // Flat blocks are common (sky, walls): their one value everywhere.
        const float b = basis.byOutput[0];
        const uint8_t s = toSample(float(dc) * q[0] * b * b);
        for (int y = 0; y < N; ++y)
            std::memset(out + y * outStride, s, N);
        return;
    }
    alignas(16) float f[K][8];
    for (int u = 0; u < K; ++u)
        for (int r = 0; r < 8; ++r)
            f[u][r] = float(c[u * 8 + r]) * q[u * 8 + r];
    f[0][0] = float(dc) * q[0];
    constexpr int vectors = (N + 3) / 4;
    // Down each frequency column: its N outputs at once, in libjpeg's intermediate scale.
    alignas(16) float columns[K][vectors * 4];
    for (int u = 0; u < K; ++u) {
        Float4 sum[vectors];
        for (int v = 0; v < vectors; ++v)
            sum[v] = Float4::zero();
        for (int r = 0; r < K; ++r) {
            const Float4 w = Float4::all(f[u][r]);
            for (int v = 0; v < vectors; ++v)
                sum[v] = sum[v] + w * Float4::load(basis.intermediate[size_t(r)].data() + 4 * v);
        }
        for (int v = 0; v < vectors; ++v)
            sum[v].rounded().store(columns[u] + 4 * v);
    }
    // Across: each output column from the K frequency columns, all its rows at once.
    alignas(16) float samples[N][vectors * 4];
    for (int x = 0; x < N; ++x) {
        Float4 sum[vectors];
        for (int v = 0; v < vectors; ++v)
            sum[v] = Float4::zero();
        for (int u = 0; u < K; ++u) {
            const Float4 w = Float4::all(basis.final[size_t(x * K + u)]);
            for (int v = 0; v < vectors; ++v)
                sum[v] = sum[v] + w * Float4::load(columns[u] + 4 * v);
        }
        for (int v = 0; v < vectors; ++v)
            sum[v].store(samples[x] + 4 * v);
    }
    for (int y = 0; y < N; ++y)
        for (int x = 0; x < N; ++x)
            out[y * outStride + x] = toSample(samples[x][y]);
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
        Component c{sc.scaled, l.side, sc.h, sc.v, offset, l.stride, {}, &basisFor(sc.scaled)};
        const auto& quant = header.quant[size_t(sc.quantTable)];
        for (int col = 0; col < l.side; ++col)
            for (int r = 0; r < l.side; ++r)
                c.quant[size_t(col * 8 + r)] =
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
                    inverseDct<1, 1>(block, c.quant.data(), *c.basis, dc, out, 32);
                    break;
                case 2:
                    inverseDct<2, 5>(block, c.quant.data(), *c.basis, dc, out, 32);
                    break;
                case 4:
                    inverseDct<4, 7>(block, c.quant.data(), *c.basis, dc, out, 32);
                    break;
                default:
                    inverseDct<8, 8>(block, c.quant.data(), *c.basis, dc, out, 32);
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
