#pragma once
// The entropy-coded side of a sequential Huffman JPEG, for the two-thread decoder: the header
// read into what the scan needs, the scan's bytes with their stuffing and restart markers taken
// out, and a block decoder that can start at any bit of them.
//
// Threads: any; a ScanHeader and its ScanData are read-only once made and may be shared, each
// thread has its own EntropyDecoder.
#include <QString>

#include <array>
#include <cstdint>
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
// components whose first scan holds every component. Returns an empty string, or why the
// file is not one this decoder takes.
QString readScanHeader(const uchar* data, qsizetype size, ScanHeader& header);

// The scan's coded bits without stuffed zeros and restart markers, followed by zero bytes so
// that a read running a few kilobytes past the end stays inside.
struct ScanData {
    std::unique_ptr<uint8_t[]> bytes; // not cleared first: a large picture's copy costs less
    quint64 bits = 0;                 // the coded bits, padding excluded
    // Where each restart interval begins, in bytes (the first at 0); one entry without markers.
    std::vector<qsizetype> intervalStarts;
};

// Copies the scan's bytes out of `data` from `start` to the marker that ends it. Returns an
// empty string, or why the data cannot be used (restart markers out of order).
QString readScanData(const uchar* data, qsizetype size, qsizetype start, ScanData& scan);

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

// Decodes MCUs from any bit of the scan. Damaged or misaligned data is reported, never read
// past: an MCU that ends beyond the coded bits fails.
class EntropyDecoder {
public:
    EntropyDecoder(const ScanHeader& header, const ScanData& data,
                   const std::vector<BlockLayout>& layouts);

    // Coefficients for one MCU's blocks, each in its component's layout, one after another.
    int mcuStride() const { return m_mcuStride; }
    // Decodes the MCU at the current bit into `out` (mcuStride() values); false when the bits
    // cannot be a valid MCU.
    bool decodeMcu(int16_t* out);

    quint64 position() const { return m_pos; }
    void seek(quint64 bit) { m_pos = bit; }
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
    const uint8_t* m_bytes;
    quint64 m_bits;
    quint64 m_pos = 0;
    std::array<int32_t, 3> m_pred{};
    std::vector<Block> m_blocks;
    int m_mcuStride = 0;
};

} // namespace display::jpeg
