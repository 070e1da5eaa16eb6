#pragma once
// The entropy-coded side of a sequential Huffman JPEG, for the two-thread decoder: the header
// read into what the scan needs, and a block decoder that can start at any bit of the scan and
// reads the file's bytes as they are (stuffed zeros and restart markers in place), a window of
// them at a time.
//
// Threads: any; a ScanHeader is read-only once made and may be shared, each thread has its own
// ScanWindow and EntropyDecoder.
#include <QString>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace display::jpeg {

// Bits looked up at once: most codes, and most codes with their coefficient's bits, fit in it.
constexpr int kLookBits = 10;

struct HuffmanTable {
    // By the next kLookBits bits: code length << 8 | symbol; 0 for longer or no code.
    std::array<uint16_t, 1 << kLookBits> fast{};
    // AC tables only, by the same bits: the coefficient itself when code and value bits both
    // fit, as value << 16 | run << 8 | bits used; 0 otherwise.
    std::array<int32_t, 1 << kLookBits> fastCoefficient{};
    // Longer codes, canonically: the largest code of each length (-1: none) and the offset
    // from a code to its symbol's index.
    std::array<int32_t, 17> maxCode{};
    std::array<int32_t, 17> symbolOffset{};
    std::array<uint8_t, 256> symbols{};
};

// A component as the scan codes it. `scaled` is the side in pixels its inverse DCT gives for
// one block, after chroma has been scaled up to cover the luma's pixels.
struct ScanComponent {
    int id = 0;
    int h = 1;
    int v = 1;
    int quantTable = 0;
    int dcTable = 0;
    int acTable = 0;
    int scaled = 8;
};

struct ScanHeader {
    int width = 0;
    int height = 0;
    int hMax = 1;
    int vMax = 1;
    std::vector<ScanComponent> components;           // in the scan's order
    std::array<std::array<uint16_t, 64>, 4> quant{}; // natural (row-major) order
    std::array<HuffmanTable, 4> dc;
    std::array<HuffmanTable, 4> ac;
    int restartInterval = 0; // MCUs per interval, 0: none
    qsizetype dataStart = 0; // the first byte after the start-of-scan segment
    int mcusX = 0;
    int mcusY = 0;
    qint64 mcuCount() const { return qint64(mcusX) * mcusY; }
};

// Reads the header of a baseline or extended sequential 8-bit Huffman JPEG with one or three
// components whose first scan holds every component, from the first `size` bytes of the file.
// Returns an empty string, or why the file is not one this decoder takes; `cutShort` is set
// when the bytes ended before the scan did begin (more of the file may tell).
QString readScanHeader(const uchar* data, qsizetype size, ScanHeader& header,
                       bool* cutShort = nullptr);

// Where a picture's bytes come from: `read` copies up to `n` bytes from `offset` into `to` and
// says how many it copied, fewer only at the end of the file or on an error. Both decode
// threads call it at once, each for its own part of the file.
struct ByteSource {
    std::function<qsizetype(qint64 offset, uchar* to, qsizetype n)> read;
    qint64 size = 0; // the file's size when the decode began
};

// One thread's stretch of the file, read a piece at a time as its decode moves on: a large
// picture's file is never held whole. Past the end of what can be read it reads as an
// end-of-image marker and zeros, so that a file cut short ends like any scan.
class ScanWindow {
public:
    // Around any offset asked for, this many bytes before it and kAhead from it are readable:
    // more than an MCU can take, ten blocks of the longest codes with every byte stuffed.
    static constexpr qsizetype kBehind = 64;
    static constexpr qsizetype kAhead = 8192;

    explicit ScanWindow(const ByteSource& source);
    // The byte at `offset` (>= 1: the byte before it is read too).
    const uint8_t* at(qint64 offset) {
        if (offset < m_low || offset > m_high) [[unlikely]]
            load(offset);
        return m_bytes.get() + kFront + (offset - m_start);
    }

private:
    static constexpr qsizetype kSize = 256 * 1024; // a few hundred reads for a large picture
    static constexpr qsizetype kFront = 16;
    void load(qint64 offset);

    const ByteSource& m_source;
    std::unique_ptr<uint8_t[]> m_bytes;
    qint64 m_start = 0; // the file offset of the first byte held
    qint64 m_low = 1;   // the offsets at() takes without reading again: [m_low, m_high]
    qint64 m_high = 0;
};

// How one block's coefficients are kept: only those the reduced inverse DCT reads (a K x K
// subset of the 8 x 8), by row (vertical frequency), each row padded to 8 values so that the
// transform reads whole vectors; then one slot that takes every other coefficient.
struct BlockLayout {
    int side = 8;                           // K
    int spare = 64;                         // K * 8, or 1 for the DC alone
    int stride = 65;                        // spare + 1
    std::array<uint8_t, 80> slotOfZigzag{}; // positions past 63 (damaged runs) go to the spare
    std::array<uint8_t, 8> frequencies{};   // the 8 x 8 row or column index of each of the K
};

// The layout for a block whose inverse DCT gives `scaled` x `scaled` pixels (1, 2, 4 or 8).
BlockLayout blockLayout(int scaled);

// Decodes MCUs from any bit of the scan; positions are bits of the file (a byte's offset times
// eight, plus the bit, most significant first), a stuffed zero never being one. Damaged or
// misaligned data is reported, never read past: an MCU that runs into a marker fails.
class EntropyDecoder {
public:
    EntropyDecoder(const ScanHeader& header, ScanWindow& window,
                   const std::vector<BlockLayout>& layouts);

    // Coefficients for one MCU's blocks, each in its component's layout, one after another.
    int mcuStride() const { return m_mcuStride; }
    // Decodes the MCU at the current bit into `out` (mcuStride() values); false when the bits
    // cannot be a valid MCU.
    bool decodeMcu(int16_t* out);

    quint64 position() const { return m_pos; }
    // To `bit`; one inside a stuffed zero moves on to the next byte.
    void seek(quint64 bit);
    // The marker the coded data stops at after the current bit's byte (the bits left in that
    // byte being padding): its code, 0xD0 to 0xD7 for a restart, or -1 where the data goes on.
    int markerAhead();
    // True when the current bit is the first of a marker (nothing more to decode here).
    bool atMarker();
    // Past the marker markerAhead() found; the DC predictors start again from zero.
    void skipMarker();
    // The DC predictors, one per scan component; they count modulo 2^32, as damaged or
    // misaligned data can take them anywhere.
    std::array<int32_t, 3> predictors() const { return m_pred; }
    void resetPredictors() { m_pred = {0, 0, 0}; }

private:
    struct Block {
        const HuffmanTable* dc;
        const HuffmanTable* ac;
        const uint8_t* slotOf;
        int stride;
        int component;
    };
    ScanWindow& m_window;
    quint64 m_pos = 0;
    qint64 m_markerEnd = -1; // the byte after the marker markerAhead() found
    std::array<int32_t, 3> m_pred{};
    std::vector<Block> m_blocks;
    int m_mcuStride = 0;
};

} // namespace display::jpeg
