#include "JpegBlocks.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <type_traits>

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
    // The same, each value four times over, for the vector transforms: first pass by
    // frequency and output, second by output and frequency.
    alignas(16) float firstPass[8][8][4] = {};
    alignas(16) float secondPass[8][8][4] = {};
    // For two outputs, by frequency: the second pass's weights for outputs (x, y) = (0, 0),
    // (1, 0), (0, 1), (1, 1), one vector a frequency.
    alignas(16) float acrossPairs[8][4] = {};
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
                for (int lane = 0; lane < 4; ++lane) {
                    firstPass[i][x][lane] = float(b * kScale);
                    secondPass[x][i][lane] = float(b / kScale);
                }
                if (n == 2)
                    acrossPairs[i][x] = acrossPairs[i][x + 2] = float(b / kScale);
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

// A sample whose DC is still to come, as floor(8 * (v + 128.5)): the DC's share, a multiple of
// 1/8, then gives the sample exactly (see McuRenderer::finish).
inline int16_t toPending(float v) {
    return int16_t(std::clamp(int(std::floor(8 * (v + 128.5f))), -32768, 32767));
}

// A block's outputs: samples (uint8_t), or samples waiting for their DC (int16_t).
template <typename Out> inline Out toOutput(float v) {
    if constexpr (std::is_same_v<Out, uint8_t>)
        return toSample(v);
    else
        return toPending(v);
}

// The one value of a block with nothing but its DC.
template <typename Out>
inline Out flatSample(const float* q, const ReducedBasis& basis, int16_t dc) {
    const float b = basis.byOutput[0];
    return toOutput<Out>(float(dc) * q[0] * b * b);
}

// Flat blocks are common (sky, walls): one value everywhere, drawn here. False for others.
template <int N, int K, typename Out>
bool drewFlatBlock(const int16_t* c, const float* q, const ReducedBasis& basis, int16_t dc,
                   Out* out, int outStride) {
    constexpr int stored = K == 1 ? 1 : K * 8;
    int any = 0;
    for (int i = 1; i < stored; ++i)
        any |= c[i];
    if (any)
        return false;
    const Out s = flatSample<Out>(q, basis, dc);
    for (int y = 0; y < N; ++y)
        std::fill(out + y * outStride, out + y * outStride + N, s);
    return true;
}

// One block's samples from `c` in its layout (K columns of 8), dequantised by `q`, the DC
// replaced by `dc`. The vertical pass comes first and its results are rounded to quarters of
// libjpeg's intermediate unit, as its integer transforms round them: the samples then agree
// with libjpeg-turbo's but for rare ties.
template <int N, int K, typename Out>
void inverseDct(const int16_t* c, const float* q, const ReducedBasis& basis, int16_t dc, Out* out,
                int outStride) {
    if (drewFlatBlock<N, K>(c, q, basis, dc, out, outStride))
        return;
    // By frequency column; only the K rows the layout holds.
    alignas(16) float f[K][8] = {};
    for (int u = 0; u < K; ++u)
        for (int r = 0; r < K; ++r)
            f[u][r] = float(c[r * 8 + u]) * q[r * 8 + u];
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
            out[y * outStride + x] = toOutput<Out>(samples[x][y]);
}

#if defined(__SSE2__) || defined(_M_X64)
// floor(x) for |x| < 2^31: the truncation, less one where it went up.
inline __m128i floorToInt(__m128 x) {
    const __m128i t = _mm_cvttps_epi32(x);
    return _mm_add_epi32(t, _mm_castps_si128(_mm_cmpgt_ps(_mm_cvtepi32_ps(t), x)));
}

// The 2 x 2 transform of inverseDct<2, 5> by vectors, every sum in the same order and so the
// same samples: the most common block of a large picture's first display.
template <typename Out>
void inverseDct2x2(const int16_t* c, const float* q, const ReducedBasis& basis, int16_t dc,
                   Out* out, int outStride) {
    constexpr int K = 5;
    __m128i rows[K];
    __m128i any = _mm_setzero_si128();
    for (int r = 0; r < K; ++r) {
        rows[r] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(c + r * 8));
        any = _mm_or_si128(any, r ? rows[r] : _mm_insert_epi16(rows[r], 0, 0));
    }
    if (_mm_movemask_epi8(_mm_cmpeq_epi8(any, _mm_setzero_si128())) == 0xFFFF) {
        const Out s = flatSample<Out>(q, basis, dc);
        out[0] = out[1] = out[outStride] = out[outStride + 1] = s;
        return;
    }
    rows[0] = _mm_insert_epi16(rows[0], dc, 0);
    // Down the columns: by output row y, the five frequency columns in two vectors, rounded.
    __m128 down[2][2];
    for (int h = 0; h < 2; ++h) {
        __m128 sum0 = _mm_setzero_ps(), sum1 = _mm_setzero_ps();
        for (int r = 0; r < K; ++r) {
            const __m128i wide = _mm_srai_epi32(h ? _mm_unpackhi_epi16(rows[r], rows[r])
                                                  : _mm_unpacklo_epi16(rows[r], rows[r]),
                                                16);
            const __m128 f = _mm_mul_ps(_mm_cvtepi32_ps(wide), _mm_loadu_ps(q + r * 8 + 4 * h));
            sum0 = _mm_add_ps(sum0, _mm_mul_ps(f, _mm_set1_ps(basis.intermediate[size_t(r)][0])));
            sum1 = _mm_add_ps(sum1, _mm_mul_ps(f, _mm_set1_ps(basis.intermediate[size_t(r)][1])));
        }
        down[0][h] = _mm_cvtepi32_ps(_mm_cvtps_epi32(sum0));
        down[1][h] = _mm_cvtepi32_ps(_mm_cvtps_epi32(sum1));
    }
    // Across: the four samples (x, y) at once, frequency by frequency.
    const __m128 low = _mm_unpacklo_ps(down[0][0], down[1][0]);  // u0 y0, u0 y1, u1 y0, u1 y1
    const __m128 high = _mm_unpackhi_ps(down[0][0], down[1][0]); // u2 and u3
    const __m128 last = _mm_unpacklo_ps(down[0][1], down[1][1]); // u4
    const __m128 byFrequency[K] = {
        _mm_shuffle_ps(low, low, _MM_SHUFFLE(1, 1, 0, 0)),
        _mm_shuffle_ps(low, low, _MM_SHUFFLE(3, 3, 2, 2)),
        _mm_shuffle_ps(high, high, _MM_SHUFFLE(1, 1, 0, 0)),
        _mm_shuffle_ps(high, high, _MM_SHUFFLE(3, 3, 2, 2)),
        _mm_shuffle_ps(last, last, _MM_SHUFFLE(1, 1, 0, 0)),
    };
    __m128 samples = _mm_setzero_ps();
    for (int u = 0; u < K; ++u)
        samples =
            _mm_add_ps(samples, _mm_mul_ps(_mm_load_ps(basis.acrossPairs[u]), byFrequency[u]));
    const __m128 shifted = _mm_add_ps(samples, _mm_set1_ps(128.5f));
    alignas(16) Out made[8];
    if constexpr (std::is_same_v<Out, uint8_t>) {
        const __m128i words = _mm_packs_epi32(_mm_cvttps_epi32(shifted), _mm_setzero_si128());
        _mm_storel_epi64(reinterpret_cast<__m128i*>(made), _mm_packus_epi16(words, words));
    } else {
        const __m128i pending = floorToInt(_mm_mul_ps(shifted, _mm_set1_ps(8)));
        _mm_store_si128(reinterpret_cast<__m128i*>(made),
                        _mm_packs_epi32(pending, _mm_setzero_si128()));
    }
    out[0] = made[0];
    out[1] = made[1];
    out[outStride] = made[2];
    out[outStride + 1] = made[3];
}

// Whether the i-th kept frequency of a layout of side K (7: 0-3 and 5-7; 8: all) is odd.
constexpr bool oddFrequency(int K, int i) {
    return K == 7 ? i == 1 || i == 3 || i == 4 || i == 6 : i % 2 == 1;
}

// The sums of `term` over the even and over the odd frequencies of a layout of side K.
struct EvenAndOdd {
    __m128 even, odd;
};
template <int K, typename Term> inline EvenAndOdd evenAndOdd(Term term) {
    EvenAndOdd sums{_mm_setzero_ps(), _mm_setzero_ps()};
    for (int i = 0; i < K; ++i) {
        if (oddFrequency(K, i))
            sums.odd = _mm_add_ps(sums.odd, term(i));
        else
            sums.even = _mm_add_ps(sums.even, term(i));
    }
    return sums;
}

// The same for 4 or 8 outputs, by vectors: the first pass takes four horizontal frequencies at
// a time, the second four rows, with a transposition between; outputs that mirror each other
// share their even and odd halves.
template <int N, int K, typename Out>
void inverseDctByVectors(const int16_t* c, const float* q, const ReducedBasis& basis, int16_t dc,
                         Out* out, int outStride) {
    static_assert(N == 4 || N == 8);
    if (drewFlatBlock<N, K>(c, q, basis, dc, out, outStride))
        return;
    // Dequantised rows of frequencies (vertical frequency r, horizontal in two vectors).
    __m128 f[K][2];
    for (int r = 0; r < K; ++r)
        for (int h = 0; h < 2; ++h) {
            const __m128i packed =
                _mm_loadl_epi64(reinterpret_cast<const __m128i*>(c + r * 8 + 4 * h));
            const __m128i wide = _mm_srai_epi32(_mm_unpacklo_epi16(packed, packed), 16);
            f[r][h] = _mm_mul_ps(_mm_cvtepi32_ps(wide), _mm_loadu_ps(q + r * 8 + 4 * h));
        }
    f[0][0] = _mm_move_ss(f[0][0], _mm_set_ss(float(dc) * q[0]));
    // Down the columns: row y of the intermediate, rounded as libjpeg rounds it.
    __m128 rows[N][2];
    for (int y = 0; y < N / 2; ++y)
        for (int h = 0; h < 2; ++h) {
            const auto [even, odd] = evenAndOdd<K>(
                [&](int r) { return _mm_mul_ps(f[r][h], _mm_load_ps(basis.firstPass[r][y])); });
            rows[y][h] = _mm_cvtepi32_ps(_mm_cvtps_epi32(_mm_add_ps(even, odd)));
            rows[N - 1 - y][h] = _mm_cvtepi32_ps(_mm_cvtps_epi32(_mm_sub_ps(even, odd)));
        }
    // Columns of the intermediate: frequency u, rows in N / 4 vectors.
    __m128 columns[8][N / 4];
    for (int h = 0; h < 2; ++h)
        for (int v = 0; v < N / 4; ++v) {
            __m128 a = rows[4 * v][h], b = rows[4 * v + 1][h], cc = rows[4 * v + 2][h],
                   d = rows[4 * v + 3][h];
            _MM_TRANSPOSE4_PS(a, b, cc, d);
            columns[4 * h][v] = a;
            columns[4 * h + 1][v] = b;
            columns[4 * h + 2][v] = cc;
            columns[4 * h + 3][v] = d;
        }
    // Across: output column x, all rows at once, plus the level shift and rounding.
    __m128 samples[N][N / 4];
    const __m128 shift = _mm_set1_ps(128.5f);
    for (int x = 0; x < N / 2; ++x)
        for (int v = 0; v < N / 4; ++v) {
            const auto [even, odd] = evenAndOdd<K>([&](int u) {
                return _mm_mul_ps(columns[u][v], _mm_load_ps(basis.secondPass[x][u]));
            });
            samples[x][v] = _mm_add_ps(_mm_add_ps(even, odd), shift);
            samples[N - 1 - x][v] = _mm_add_ps(_mm_sub_ps(even, odd), shift);
        }
    // Back to rows of pixels, four columns at a time, saturated to bytes.
    for (int v = 0; v < N / 4; ++v)
        for (int h = 0; h < N / 4; ++h) {
            __m128 a = samples[4 * h][v], b = samples[4 * h + 1][v], cc = samples[4 * h + 2][v],
                   d = samples[4 * h + 3][v];
            _MM_TRANSPOSE4_PS(a, b, cc, d);
            if constexpr (std::is_same_v<Out, uint8_t>) {
                const __m128i lo = _mm_packs_epi32(_mm_cvttps_epi32(a), _mm_cvttps_epi32(b));
                const __m128i hi = _mm_packs_epi32(_mm_cvttps_epi32(cc), _mm_cvttps_epi32(d));
                alignas(16) uint8_t row[16];
                _mm_store_si128(reinterpret_cast<__m128i*>(row), _mm_packus_epi16(lo, hi));
                for (int y = 0; y < 4; ++y)
                    std::memcpy(out + (4 * v + y) * outStride + 4 * h, row + 4 * y, 4);
            } else {
                // floor(8 x) as a truncation of what is made positive first.
                const auto pending = [](__m128 x) {
                    const __m128 up = _mm_add_ps(_mm_mul_ps(x, _mm_set1_ps(8)), _mm_set1_ps(32768));
                    return _mm_sub_epi32(_mm_cvttps_epi32(up), _mm_set1_epi32(32768));
                };
                alignas(16) int16_t row[16];
                _mm_store_si128(reinterpret_cast<__m128i*>(row),
                                _mm_packs_epi32(pending(a), pending(b)));
                _mm_store_si128(reinterpret_cast<__m128i*>(row + 8),
                                _mm_packs_epi32(pending(cc), pending(d)));
                for (int y = 0; y < 4; ++y)
                    std::memcpy(out + (4 * v + y) * outStride + 4 * h, row + 4 * y, 8);
            }
        }
}
#endif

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

#if defined(__SSE2__) || defined(_M_X64)
// Four pixels of the same conversion in floats. Every product is an integer below 2^24 and is
// divided by 2^16, so the floats are exact and the results the tables' to the bit.
inline __m128 bytesToFloats(const uint8_t* p) {
    int v;
    std::memcpy(&v, p, 4);
    const __m128i b = _mm_unpacklo_epi8(_mm_cvtsi32_si128(v), _mm_setzero_si128());
    return _mm_cvtepi32_ps(_mm_unpacklo_epi16(b, _mm_setzero_si128()));
}

// floor(v / 2^16) for |v| < 2^24, through a truncation of what is made positive first.
inline __m128i floorShift16(__m128 v) {
    const __m128 bias = _mm_set1_ps(512.0f);
    return _mm_sub_epi32(
        _mm_cvttps_epi32(_mm_add_ps(_mm_mul_ps(v, _mm_set1_ps(1.0f / 65536)), bias)),
        _mm_set1_epi32(512));
}

inline void toRgb4(const uint8_t* luma, const uint8_t* cb, const uint8_t* cr, uint32_t* out) {
    const __m128 centre = _mm_set1_ps(128.0f), half = _mm_set1_ps(32768.0f);
    const __m128 x = _mm_sub_ps(bytesToFloats(cb), centre);
    const __m128 z = _mm_sub_ps(bytesToFloats(cr), centre);
    const __m128i l = _mm_cvttps_epi32(bytesToFloats(luma));
    const auto fix = [](double f) { return _mm_set1_ps(float(int(f * 65536 + 0.5))); };
    const __m128i r = _mm_add_epi32(l, floorShift16(_mm_add_ps(_mm_mul_ps(z, fix(1.40200)), half)));
    const __m128i g =
        _mm_add_epi32(l, floorShift16(_mm_sub_ps(half, _mm_add_ps(_mm_mul_ps(x, fix(0.34414)),
                                                                  _mm_mul_ps(z, fix(0.71414))))));
    const __m128i b = _mm_add_epi32(l, floorShift16(_mm_add_ps(_mm_mul_ps(x, fix(1.77200)), half)));
    // Saturated to bytes: r r r r g g g g b b b b a a a a, then interleaved as B G R A.
    const __m128i bytes =
        _mm_packus_epi16(_mm_packs_epi32(r, g), _mm_packs_epi32(b, _mm_set1_epi32(255)));
    const __m128i bg = _mm_unpacklo_epi8(_mm_srli_si128(bytes, 8), _mm_srli_si128(bytes, 4));
    const __m128i ra = _mm_unpacklo_epi8(bytes, _mm_srli_si128(bytes, 12));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_unpacklo_epi16(bg, ra));
}
#endif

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
        Component c{sc.scaled, l.side, sc.h, sc.v, offset, l.stride, 0, {}, &basisFor(sc.scaled)};
        const auto& quant = header.quant[size_t(sc.quantTable)];
        for (int col = 0; col < l.side; ++col)
            for (int r = 0; r < l.side; ++r)
                c.quant[size_t(r * 8 + col)] =
                    quant[size_t(l.frequencies[size_t(r)] * 8 + l.frequencies[size_t(col)])];
        offset += sc.h * sc.v * l.stride;
        c.pendingOffset = m_pendingStride;
        m_pendingStride += sc.h * sc.v * (sc.scaled * sc.scaled + 1);
        m_components.push_back(c);
    }
    m_mcuWidth = header.components[0].h * header.components[0].scaled;
    m_mcuHeight = header.components[0].v * header.components[0].scaled;
    m_mcusX = header.mcusX;
}

template <typename Out>
void McuRenderer::transform(const Component& c, const int16_t* block, int16_t dc, Out* out,
                            int outStride) const {
    switch (c.scaled) {
    case 1:
        inverseDct<1, 1>(block, c.quant.data(), *c.basis, dc, out, outStride);
        break;
#if defined(__SSE2__) || defined(_M_X64)
    case 2:
        inverseDct2x2(block, c.quant.data(), *c.basis, dc, out, outStride);
        break;
    case 4:
        inverseDctByVectors<4, 7>(block, c.quant.data(), *c.basis, dc, out, outStride);
        break;
    default:
        inverseDctByVectors<8, 8>(block, c.quant.data(), *c.basis, dc, out, outStride);
        break;
#else
    case 2:
        inverseDct<2, 5>(block, c.quant.data(), *c.basis, dc, out, outStride);
        break;
    case 4:
        inverseDct<4, 7>(block, c.quant.data(), *c.basis, dc, out, outStride);
        break;
    default:
        inverseDct<8, 8>(block, c.quant.data(), *c.basis, dc, out, outStride);
        break;
#endif
    }
}

void McuRenderer::render(const int16_t* mcu, qint64 index) {
    for (size_t ci = 0; ci < m_components.size(); ++ci) {
        const Component& c = m_components[ci];
        for (int by = 0; by < c.v; ++by)
            for (int bx = 0; bx < c.h; ++bx) {
                const int16_t* block = mcu + c.offset + (by * c.h + bx) * c.stride;
                transform(c, block, block[0],
                          m_planes[ci].data() + by * c.scaled * 32 + bx * c.scaled, 32);
            }
    }
    draw(index);
}

void McuRenderer::transformWithoutDc(const int16_t* mcu, int16_t* pending) const {
    for (const Component& c : m_components) {
        const int blocks = c.h * c.v, samples = c.scaled * c.scaled;
        for (int b = 0; b < blocks; ++b) {
            const int16_t* block = mcu + c.offset + b * c.stride;
            transform(c, block, 0, pending + c.pendingOffset + b * samples, c.scaled);
            pending[c.pendingOffset + blocks * samples + b] = block[0];
        }
    }
}

void McuRenderer::finish(const int16_t* pending, qint64 index,
                         const std::array<int32_t, 3>& dcOffset) {
    for (size_t ci = 0; ci < m_components.size(); ++ci) {
        const Component& c = m_components[ci];
        const int blocks = c.h * c.v, n = c.scaled;
        const int16_t* samples = pending + c.pendingOffset;
        for (int b = 0; b < blocks; ++b) {
            // The DC's share of each sample is dc * q / 8; see toPending().
            const auto dc = int16_t(uint16_t(samples[blocks * n * n + b]) + uint16_t(dcOffset[ci]));
            const int share = dc * int(c.quant[0]);
            uint8_t* plane = m_planes[ci].data() + (b / c.h) * n * 32 + (b % c.h) * n;
            for (int y = 0; y < n; ++y)
                for (int x = 0; x < n; ++x)
                    plane[y * 32 + x] =
                        uint8_t(std::clamp((samples[b * n * n + y * n + x] + share) >> 3, 0, 255));
        }
    }
    draw(index);
}

void McuRenderer::draw(
    qint64 index) { // Every component now covers the MCU's pixels one sample each.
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
        int x = 0;
#if defined(__SSE2__) || defined(_M_X64)
        for (; x + 4 <= w; x += 4)
            toRgb4(luma + x, cb + x, cr + x, row + x);
#endif
        for (; x < w; ++x) {
            const int l = luma[x];
            const uint32_t r = clamp255(l + t.crR[cr[x]]);
            const uint32_t g = clamp255(l + ((t.cbG[cb[x]] + t.crG[cr[x]]) >> 16));
            const uint32_t b = clamp255(l + t.cbB[cb[x]]);
            row[x] = 0xFF000000u | r << 16 | g << 8 | b;
        }
    }
}

} // namespace display::jpeg
