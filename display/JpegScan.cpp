#include "JpegScan.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace display::jpeg {

namespace {

// The position in the 8 x 8 block (row-major) of each coefficient in coded order.
constexpr std::array<uint8_t, 64> kZigzag = {
    0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  12, 19, 26, 33, 40, 48,
    41, 34, 27, 20, 13, 6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23,
    30, 37, 44, 51, 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

int be16(const uchar* p) {
    return p[0] << 8 | p[1];
}

// A value of `size` bits as JPEG codes it: the lower half of the range stands for negatives.
inline int extend(uint32_t bits, int size) {
    const int v = int(bits);
    return v < (1 << (size - 1)) ? v - (1 << size) + 1 : v;
}

// Eight bytes as one number, the first most significant.
inline uint64_t load64(const uint8_t* b) {
    return uint64_t(b[0]) << 56 | uint64_t(b[1]) << 48 | uint64_t(b[2]) << 40 |
           uint64_t(b[3]) << 32 | uint64_t(b[4]) << 24 | uint64_t(b[5]) << 16 |
           uint64_t(b[6]) << 8 | uint64_t(b[7]);
}

// True when one of the eight bytes is 0xFF: a stuffed byte or a marker.
inline bool hasByteFF(uint64_t bytes) {
    return ((~bytes - 0x0101010101010101) & bytes & 0x8080808080808080) != 0;
}

// A code longer than the look-up: its length, or 0 when there is none (damaged data).
inline int slowCode(const HuffmanTable& t, uint64_t bits, int& symbol) {
    for (int len = kLookBits + 1; len <= 16; ++len) {
        const int32_t code = int32_t(bits >> (64 - len));
        if (code <= t.maxCode[len]) {
            symbol = t.symbols[size_t(uint8_t(code + t.symbolOffset[len]))];
            return len;
        }
    }
    return 0;
}

// Builds a table from a DHT segment's counts and symbols; false when the codes overflow their
// lengths or a symbol is none that 8-bit sequential coding can use.
bool buildTable(const uchar* counts, const uchar* symbols, bool ac, HuffmanTable& t) {
    t = HuffmanTable();
    int total = 0;
    for (int i = 0; i < 16; ++i)
        total += counts[i];
    if (total > 256)
        return false;
    for (int i = 0; i < total; ++i) {
        const int s = symbols[i];
        // Sizes past 10 (AC) or 11 (DC), and runs without a value other than 16 zeros, are no
        // 8-bit sequential code: refusing them also stops a misaligned decode sooner.
        if (ac ? (s & 15) > 10 || ((s & 15) == 0 && s != 0 && s != 0xF0) : s > 11)
            return false;
        t.symbols[size_t(i)] = uint8_t(s);
    }
    int32_t code = 0;
    int index = 0;
    for (int len = 1; len <= 16; ++len) {
        const int n = counts[len - 1];
        t.symbolOffset[size_t(len)] = index - code;
        t.maxCode[size_t(len)] = n ? code + n - 1 : -1;
        // As libjpeg: the codes must fit their length, and none may be all ones.
        if (n && code + n >= (1 << len))
            return false;
        for (int i = 0; i < n; ++i, ++code, ++index) {
            if (len > kLookBits)
                continue;
            const int shift = kLookBits - len;
            const int symbol = t.symbols[size_t(index)];
            for (int fill = 0; fill < (1 << shift); ++fill) {
                const int at = code << shift | fill;
                t.fast[size_t(at)] = uint16_t(len << 8 | symbol);
                const int size = symbol & 15;
                if (ac && size && len + size <= kLookBits) {
                    const int value =
                        extend(uint32_t(fill >> (shift - size)) & ((1 << size) - 1), size);
                    t.fastCoefficient[size_t(at)] =
                        value * 65536 + (symbol >> 4) * 256 + len + size;
                }
            }
        }
        code <<= 1;
    }
    return true;
}

} // namespace

QString readScanHeader(const uchar* data, qsizetype size, ScanHeader& h, bool* cutShort) {
    h = ScanHeader();
    const auto ranOut = [cutShort] {
        if (cutShort)
            *cutShort = true;
        return QStringLiteral("cut short");
    };
    if (cutShort)
        *cutShort = false;
    if (size < 4 || data[0] != 0xFF || data[1] != 0xD8)
        return QStringLiteral("not a JPEG");
    struct FrameComponent {
        int id, h, v, tq;
    };
    std::vector<FrameComponent> frame;
    std::array<bool, 4> quantSet{}, dcSet{}, acSet{};
    bool jfif = false;
    int adobeTransform = -1;
    qsizetype pos = 2;
    for (;;) {
        // Stray bytes and fill before a marker are skipped, as libjpeg does.
        while (pos < size && data[pos] != 0xFF)
            ++pos;
        while (pos < size && data[pos] == 0xFF)
            ++pos;
        if (pos >= size)
            return ranOut();
        const int marker = data[pos++];
        if (marker == 0xD8 || (marker >= 0xD0 && marker <= 0xD7) || marker == 0x01 || marker == 0)
            continue;
        if (marker == 0xD9)
            return QStringLiteral("no scan");
        if (pos + 2 > size)
            return ranOut();
        const int length = be16(data + pos);
        if (length < 2)
            return QStringLiteral("a bad segment length");
        if (pos + length > size)
            return ranOut();
        const uchar* p = data + pos + 2;
        const int n = length - 2;
        pos += length;
        if (marker == 0xC0 || marker == 0xC1) {
            if (!frame.empty() || n < 6)
                return QStringLiteral("a second or short frame");
            if (p[0] != 8)
                return QStringLiteral("not 8-bit");
            h.height = be16(p + 1);
            h.width = be16(p + 3);
            const int count = p[5];
            if (h.width == 0 || h.height == 0)
                return QStringLiteral("no size in the frame");
            if (count != 1 && count != 3)
                return QStringLiteral("%1 components").arg(count);
            if (n < 6 + 3 * count)
                return QStringLiteral("a short frame");
            for (int i = 0; i < count; ++i) {
                const uchar* c = p + 6 + 3 * i;
                const FrameComponent fc{c[0], c[1] >> 4, c[1] & 15, c[2]};
                if (fc.h < 1 || fc.h > 4 || fc.v < 1 || fc.v > 4 || fc.tq > 3)
                    return QStringLiteral("bad component");
                frame.push_back(fc);
            }
        } else if (marker >= 0xC2 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 &&
                   marker != 0xCC) {
            return QStringLiteral("not sequential Huffman coding");
        } else if (marker == 0xC4) {
            for (int at = 0; at < n;) {
                if (at + 17 > n)
                    return QStringLiteral("a short Huffman table");
                const int cls = p[at] >> 4, id = p[at] & 15;
                int total = 0;
                for (int i = 0; i < 16; ++i)
                    total += p[at + 1 + i];
                if (cls > 1 || id > 3 || at + 17 + total > n)
                    return QStringLiteral("a bad Huffman table");
                HuffmanTable& t = cls ? h.ac[size_t(id)] : h.dc[size_t(id)];
                if (!buildTable(p + at + 1, p + at + 17, cls == 1, t))
                    return QStringLiteral("a bad Huffman table");
                (cls ? acSet : dcSet)[size_t(id)] = true;
                at += 17 + total;
            }
        } else if (marker == 0xDB) {
            for (int at = 0; at < n;) {
                const int precision = p[at] >> 4, id = p[at] & 15;
                const int bytes = precision ? 128 : 64;
                if (precision > 1 || id > 3 || at + 1 + bytes > n)
                    return QStringLiteral("a bad quantisation table");
                for (int i = 0; i < 64; ++i)
                    h.quant[size_t(id)][kZigzag[size_t(i)]] =
                        uint16_t(precision ? be16(p + at + 1 + 2 * i) : p[at + 1 + i]);
                quantSet[size_t(id)] = true;
                at += 1 + bytes;
            }
        } else if (marker == 0xDD) {
            if (n < 2)
                return QStringLiteral("a short restart interval");
            h.restartInterval = be16(p);
        } else if (marker == 0xE0) {
            jfif = jfif || (n >= 5 && std::memcmp(p, "JFIF\0", 5) == 0);
        } else if (marker == 0xEE) {
            if (n >= 12 && std::memcmp(p, "Adobe", 5) == 0)
                adobeTransform = p[11];
        } else if (marker == 0xDA) {
            if (frame.empty())
                return QStringLiteral("a scan before the frame");
            const int count = n >= 1 ? p[0] : 0;
            if (count != int(frame.size()) || n < 1 + 2 * count + 3)
                return QStringLiteral("a scan without every component");
            const uchar* tail = p + 1 + 2 * count;
            if (tail[0] != 0 || tail[1] != 63 || tail[2] != 0)
                return QStringLiteral("not a sequential scan");
            for (int i = 0; i < count; ++i) {
                // In the frame's order, which is what says which is Y, Cb and Cr.
                const int id = p[1 + 2 * i], td = p[2 + 2 * i] >> 4, ta = p[2 + 2 * i] & 15;
                const FrameComponent& f = frame[size_t(i)];
                if (id != f.id)
                    return QStringLiteral("scan components out of the frame's order");
                if (td > 3 || ta > 3 || !dcSet[size_t(td)] || !acSet[size_t(ta)] ||
                    !quantSet[size_t(f.tq)])
                    return QStringLiteral("a scan component without its tables");
                h.components.push_back({id, f.h, f.v, f.tq, td, ta, 8});
            }
            h.dataStart = pos;
            break;
        }
    }
    if (h.components.size() == 3) {
        // libjpeg's reading of the colour space: RGB stored as it is is not YCbCr.
        const bool rgbIds = (frame[0].id == 'R' && frame[1].id == 'G' && frame[2].id == 'B') ||
                            (frame[0].id == 'r' && frame[1].id == 'g' && frame[2].id == 'b');
        if (!jfif && (adobeTransform == 0 || (adobeTransform < 0 && rgbIds)))
            return QStringLiteral("RGB, not YCbCr");
        int blocks = 0;
        for (const ScanComponent& c : h.components) {
            h.hMax = std::max(h.hMax, c.h);
            h.vMax = std::max(h.vMax, c.v);
            blocks += c.h * c.v;
        }
        if (blocks > 10)
            return QStringLiteral("more than ten blocks an MCU");
        h.mcusX = (h.width + 8 * h.hMax - 1) / (8 * h.hMax);
        h.mcusY = (h.height + 8 * h.vMax - 1) / (8 * h.vMax);
    } else {
        // One component alone is coded block by block, whatever its sampling factors.
        h.components[0].h = h.components[0].v = 1;
        h.mcusX = (h.width + 7) / 8;
        h.mcusY = (h.height + 7) / 8;
    }
    return {};
}

BlockLayout blockLayout(int scaled) {
    // The reduced inverse DCT averages the full one over 2 x 2 or 4 x 4 pixels; the
    // frequencies whose averages are zero there are not needed.
    static constexpr uint8_t all[] = {0, 1, 2, 3, 4, 5, 6, 7};
    static constexpr uint8_t half[] = {0, 1, 2, 3, 5, 6, 7};
    static constexpr uint8_t quarter[] = {0, 1, 3, 5, 7};
    static constexpr uint8_t dc[] = {0};
    BlockLayout l;
    const uint8_t* f = scaled >= 8 ? all : scaled == 4 ? half : scaled == 2 ? quarter : dc;
    l.side = scaled >= 8 ? 8 : scaled == 4 ? 7 : scaled == 2 ? 5 : 1;
    l.spare = l.side == 1 ? 1 : l.side * 8;
    l.stride = l.spare + 1;
    std::array<int, 8> indexOf;
    indexOf.fill(-1);
    for (int i = 0; i < l.side; ++i) {
        l.frequencies[size_t(i)] = f[i];
        indexOf[f[i]] = i;
    }
    l.slotOfZigzag.fill(uint8_t(l.spare));
    for (int k = 0; k < 64; ++k) {
        const int row = indexOf[kZigzag[size_t(k)] / 8], col = indexOf[kZigzag[size_t(k)] % 8];
        if (row >= 0 && col >= 0)
            l.slotOfZigzag[size_t(k)] = uint8_t(row * 8 + col);
    }
    return l;
}

ScanWindow::ScanWindow(const ByteSource& source)
    : m_source(source), m_bytes(std::make_unique<uint8_t[]>(size_t(kFront + kSize + kFront))) {}

void ScanWindow::load(qint64 offset) {
    m_start = std::max<qint64>(0, offset - kBehind);
    uint8_t* const bytes = m_bytes.get() + kFront;
    const qint64 wanted = std::clamp<qint64>(m_source.size - m_start, 0, kSize);
    const qsizetype got =
        wanted > 0 ? std::max<qsizetype>(0, m_source.read(m_start, bytes, wanted)) : 0;
    if (got < kSize) {
        // The end of the file, or as far as it could be read: a marker there stops any decode.
        bytes[got] = 0xFF;
        if (got + 1 < kSize)
            bytes[got + 1] = 0xD9;
        if (got + 2 < kSize)
            std::memset(bytes + got + 2, 0, size_t(kSize - got - 2));
    }
    m_low = m_start == 0 ? std::numeric_limits<qint64>::min() : m_start + kBehind;
    m_high = m_start + kSize - kAhead;
}

EntropyDecoder::EntropyDecoder(const ScanHeader& header, ScanWindow& window,
                               const std::vector<BlockLayout>& layouts)
    : m_window(window) {
    for (size_t c = 0; c < header.components.size(); ++c) {
        const ScanComponent& sc = header.components[c];
        for (int i = 0; i < sc.h * sc.v; ++i) {
            m_blocks.push_back({&header.dc[size_t(sc.dcTable)], &header.ac[size_t(sc.acTable)],
                                layouts[c].slotOfZigzag.data(), layouts[c].stride, int(c)});
            m_mcuStride += layouts[c].stride;
        }
    }
}

void EntropyDecoder::seek(quint64 bit) {
    m_pos = bit;
    const uint8_t* b = m_window.at(qint64(bit >> 3));
    if ((bit & 7) == 0 && b[0] == 0 && b[-1] == 0xFF)
        m_pos += 8;
}

int EntropyDecoder::markerAhead() {
    qint64 at = qint64(m_pos >> 3);
    const uint8_t* b = m_window.at(at);
    if (m_pos & 7) {
        // The rest of this byte is padding: the marker would be in the next one.
        at += b[0] == 0xFF ? 2 : 1;
        b = m_window.at(at);
    }
    // Fill bytes may stand before a marker.
    while (b[0] == 0xFF && b[1] == 0xFF)
        b = m_window.at(++at);
    if (b[0] != 0xFF || b[1] == 0)
        return -1;
    m_markerEnd = at + 2;
    return b[1];
}

bool EntropyDecoder::atMarker() {
    const uint8_t* b = m_window.at(qint64(m_pos >> 3));
    return (m_pos & 7) == 0 && b[0] == 0xFF && b[1] != 0;
}

void EntropyDecoder::skipMarker() {
    m_pos = quint64(m_markerEnd) * 8;
    resetPredictors();
}

bool EntropyDecoder::decodeMcu(int16_t* out) {
    // The bits in a register, most significant first: `count` of them are real, and a refill
    // tops them up to at least 56; refilled only when short, as each refill's read waits on the
    // last one's count. Eight bytes without 0xFF go in at once (the bytes it takes no bits of
    // yet are read again harmlessly by the next refill); otherwise a byte at a time, a stuffed
    // zero left out, and zeros in place of what follows a marker, which ends the coded data.
    const qint64 first = qint64(m_pos >> 3);
    const uint8_t* const base = m_window.at(first);
    const uint8_t* next = base;
    uint64_t buffer = 0;
    int count = 0;
    int padded = 0; // zero bytes put in after a marker
    const auto refill = [&] {
        const uint64_t bytes = load64(next);
        if (!padded && !hasByteFF(bytes)) [[likely]] {
            buffer |= bytes >> count;
            next += (63 - count) >> 3;
            count |= 56;
            return;
        }
        while (count <= 56) {
            uint64_t b = 0;
            if (padded) {
                ++padded;
            } else if (next[0] != 0xFF) {
                b = *next++;
            } else if (next[1] == 0) {
                b = 0xFF;
                next += 2;
            } else {
                padded = 1;
            }
            buffer |= b << (56 - count);
            count += 8;
        }
    };
    const auto skip = [&](int n) {
        buffer <<= n;
        count -= n;
    };
    refill();
    skip(int(m_pos & 7));
    std::memset(out, 0, size_t(m_mcuStride) * sizeof(int16_t));
    for (const Block& b : m_blocks) {
        int16_t* block = out;
        out += b.stride;

        if (count < 27)
            refill(); // a DC code and its bits take at most 27
        int symbol = b.dc->fast[buffer >> (64 - kLookBits)];
        int len = symbol >> 8;
        symbol &= 0xFF;
        if (!len && !(len = slowCode(*b.dc, buffer, symbol)))
            return false;
        skip(len);
        int diff = 0;
        if (symbol) {
            diff = extend(uint32_t(buffer >> (64 - symbol)), symbol);
            skip(symbol);
        }
        int32_t& pred = m_pred[size_t(b.component)];
        pred = int32_t(uint32_t(pred) + uint32_t(diff));
        block[0] = int16_t(pred);

        const HuffmanTable& ac = *b.ac;
        const uint8_t* slotOf = b.slotOf;
        int k = 1;
        while (k < 64) {
            if (count < 26)
                refill(); // an AC code and its bits take at most 26
            const size_t look = size_t(buffer >> (64 - kLookBits));
            const int32_t whole = ac.fastCoefficient[look];
            if (whole) {
                k += (whole >> 8) & 15;
                skip(whole & 0xFF);
                block[slotOf[k]] = int16_t(whole >> 16);
                ++k;
                continue;
            }
            symbol = ac.fast[look];
            len = symbol >> 8;
            symbol &= 0xFF;
            if (!len && !(len = slowCode(ac, buffer, symbol)))
                return false;
            skip(len);
            const int size = symbol & 15, run = symbol >> 4;
            if (size) {
                k += run;
                block[slotOf[k]] = int16_t(extend(uint32_t(buffer >> (64 - size)), size));
                skip(size);
                ++k;
            } else if (run == 15) {
                k += 16;
            } else {
                break; // end of block
            }
        }
        if (k > 64)
            return false; // a run past the block's end
    }
    // Where the next MCU begins: the bits not taken lie in the last bytes put in; counted back
    // from the file's bytes, a stuffed pair being one of them.
    int bytesLeft = (count + 7) >> 3;
    if (padded) {
        if (count < 8 * padded)
            return false; // it took bits from past a marker
        bytesLeft -= padded;
    }
    const uint8_t* q = next;
    for (; bytesLeft > 0; --bytesLeft)
        q -= (q[-1] == 0 && q[-2] == 0xFF) ? 2 : 1;
    m_pos = quint64(first + (q - base)) * 8 + quint64(-count & 7);
    return true;
}

} // namespace display::jpeg
