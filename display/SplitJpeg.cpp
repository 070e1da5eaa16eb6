#include "SplitJpeg.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

#include "JpegBlocks.h"
#include "JpegScan.h"

namespace display {

namespace jpeg {

namespace {

// The same limit as the picture loader's: no real camera picture claims more.
constexpr qint64 kMostPixels = qint64(1) << 28;

// Where the second thread starts, as a share of the coded bits left: a little past the middle.
// Both threads decode and transform as they go; the first also converts its MCUs to RGB, the second
// keeps its samples and MCU starts, which costs a little more (measured on photographs: at the
// middle the first thread waited 5-10 ms of some 75 for the second).
constexpr double kSecondStart = 0.52;

enum class Outcome { Done, Damaged, Cancelled, NoMemory };

// A growing array whose new parts are not cleared (each value is written before it is read):
// the second thread's samples, tens of megabytes for a large picture.
class SampleStore {
public:
    void reserve(size_t n) {
        if (n > m_capacity)
            grow(n);
    }
    int16_t* append(size_t n) {
        if (m_size + n > m_capacity)
            grow(std::max(m_size + n, 2 * m_capacity));
        m_size += n;
        return m_data.get() + m_size - n;
    }
    void clear() { m_size = 0; }
    const int16_t* data() const { return m_data.get(); }

private:
    void grow(size_t capacity) {
        auto bigger = std::make_unique_for_overwrite<int16_t[]>(capacity);
        std::copy(m_data.get(), m_data.get() + m_size, bigger.get());
        m_data = std::move(bigger);
        m_capacity = capacity;
    }
    std::unique_ptr<int16_t[]> m_data;
    size_t m_size = 0, m_capacity = 0;
};

// What a picture's decode shares between its two threads.
struct Job {
    const ScanHeader& header;
    const ByteSource& source;
    const std::vector<BlockLayout>& layouts;
    uchar* pixels;
    qsizetype bytesPerLine;
    int width, height;
    const std::function<bool()>& cancel;

    McuRenderer renderer() const {
        return McuRenderer(header, layouts, pixels, bytesPerLine, width, height);
    }
    bool cancelled() const { return cancel && cancel(); }
    // Between MCU rows, where a cancel is looked at.
    bool rowStart(qint64 mcu) const { return mcu % header.mcusX == 0; }
    // MCUs between restart markers; 0 when the file has none (an interval as long as the
    // picture puts none in).
    qint64 restartInterval() const {
        return header.restartInterval < header.mcuCount() ? header.restartInterval : 0;
    }
};

// The second half: its MCUs as decoded from a bit near the middle (or the first restart marker
// after it), each with the bit it starts at and the DC predictors before it.
struct Record {
    quint64 bit;
    std::array<int32_t, 3> predictors;
};

// On cache lines of its own: the second thread writes its records' ends at every MCU, and a
// line shared with what the first thread reads as often (the job, on the same stack) made both
// threads a fifth slower.
struct alignas(64) Meeting {
    enum : int { Running, Finished, Failed };
    enum : int { Pending, Draw, Stop };
    std::atomic<int> second{Running}; // set by the second thread
    std::atomic<int> plan{Pending};   // set by the first
    std::atomic<bool> stop{false};    // the first thread no longer needs the second's work
    // The second thread's, complete once `second` is Finished.
    alignas(64) std::vector<Record> records;
    SampleStore pending; // McuRenderer::transformWithoutDc()'s, an MCU a record
    // The first thread's, complete once `plan` is Draw: MCU `firstMcu` is record `firstRecord`,
    // whose DC values are `offset` short; the second thread draws from `secondFrom` on.
    qint64 firstMcu = 0;
    size_t firstRecord = 0;
    std::array<int32_t, 3> offset{};
    qint64 secondFrom = 0;

    void setSecond(int s) {
        second.store(s, std::memory_order_release);
        second.notify_all();
    }
    void setPlan(int p) {
        plan.store(p, std::memory_order_release);
        plan.notify_one();
    }
};

// Draws MCUs [from, to) from the second thread's samples.
Outcome drawSecondHalf(const Job& job, const Meeting& meeting, qint64 from, qint64 to) {
    McuRenderer renderer = job.renderer();
    const auto stride = size_t(renderer.pendingStride());
    for (qint64 m = from; m < to; ++m) {
        if (job.rowStart(m) && job.cancelled())
            return Outcome::Cancelled;
        const size_t record = meeting.firstRecord + size_t(m - meeting.firstMcu);
        renderer.finish(meeting.pending.data() + record * stride, m, meeting.offset);
    }
    return Outcome::Done;
}

// Where the second thread starts in a file with restart markers: just after the first marker
// from `offset` on, its DC predictors then known to be zero. -1 when there is none.
qint64 restartAfter(EntropyDecoder& decoder, ScanWindow& window, qint64 offset, qint64 size) {
    for (qint64 at = offset; at < size; ++at) {
        const uint8_t* b = window.at(at);
        if (b[0] != 0xFF || b[1] == 0 || b[1] == 0xFF)
            continue;
        if (b[1] < 0xD0 || b[1] > 0xD7)
            return -1; // the end of the scan
        decoder.seek(quint64(at + 2) * 8);
        return at + 2;
    }
    return -1;
}

// The second thread: decodes from `startBit` to the end of the scan and takes each MCU through
// its inverse DCT as far as it can without its DC; then waits to be told what to draw. Without
// restart markers it starts again a bit further on wherever the bits cannot be MCUs; with them
// it starts at a marker, in step, and any MCU that fails or any marker out of place is damage.
Outcome decodeSpeculatively(const Job& job, Meeting& meeting, quint64 startBit) {
    ScanWindow window(job.source);
    EntropyDecoder decoder(job.header, window, job.layouts);
    const McuRenderer renderer = job.renderer();
    std::vector<int16_t> mcu(size_t(decoder.mcuStride()));
    const auto stride = size_t(renderer.pendingStride());
    const qint64 total = job.header.mcuCount(), interval = job.restartInterval();
    auto& records = meeting.records;
    auto& pending = meeting.pending;
    const auto expected = size_t(double(total) * 0.55) + 16;
    records.reserve(expected);
    pending.reserve(expected * stride);
    const auto fail = [&](Outcome o) {
        meeting.setSecond(Meeting::Failed);
        return o;
    };
    qint64 sinceMarker = 0;
    int nextMarker = -1; // the restart marker due next, once one is seen
    if (interval) {
        const qint64 start = restartAfter(decoder, window, qint64(startBit >> 3), job.source.size);
        if (start < 0)
            return fail(Outcome::Damaged);
        nextMarker = (window.at(start - 1)[0] + 1 - 0xD0) & 7;
    } else {
        decoder.seek(startBit);
    }
    for (;;) {
        if (qint64(records.size()) > total)
            return fail(Outcome::Damaged);
        if (records.size() % size_t(job.header.mcusX) == 0 &&
            (job.cancelled() || meeting.stop.load(std::memory_order_relaxed)))
            return fail(Outcome::Cancelled);
        const quint64 at = decoder.position();
        const auto predictors = decoder.predictors();
        if (!decoder.decodeMcu(mcu.data())) {
            if (interval)
                return fail(Outcome::Damaged);
            // Not MCUs after all: what came before was out of step too.
            records.clear();
            pending.clear();
            decoder.seek(at + 1);
            decoder.resetPredictors();
            if (decoder.atMarker())
                return fail(Outcome::Damaged); // never fell into step
            continue;
        }
        records.push_back({at, predictors});
        renderer.transformWithoutDc(mcu.data(), pending.append(stride));
        const int marker = decoder.markerAhead();
        const bool intervalEnds = interval && ++sinceMarker == interval;
        if (marker >= 0xD0 && marker <= 0xD7) {
            if (!intervalEnds || marker != 0xD0 + nextMarker)
                return fail(Outcome::Damaged);
            decoder.skipMarker();
            sinceMarker = 0;
            nextMarker = (nextMarker + 1) & 7;
        } else if (marker >= 0) {
            break; // the end of the scan
        } else if (intervalEnds) {
            return fail(Outcome::Damaged); // a restart marker missing
        }
    }
    meeting.setSecond(Meeting::Finished);
    meeting.plan.wait(Meeting::Pending, std::memory_order_acquire);
    if (meeting.plan.load(std::memory_order_acquire) != Meeting::Draw)
        return Outcome::Done;
    return drawSecondHalf(job, meeting, meeting.secondFrom, total);
}

// The first thread: decodes from the start, and starts the second with `startSecond` (false
// when no thread could be had): at once when `joinWhenFree` is empty, otherwise at the first
// row of MCUs where it says a core is free, while enough is left to share. Once at the second
// thread's start, and the second thread done, it looks for an MCU that starts at the same bit
// as one of the second thread's (while the second is still at work it goes on for a quarter of
// the rest, then waits). Then the rest is the second thread's work: it draws half of
// it and leaves the other half to the second thread. Without a meeting it decodes everything
// itself. `met` is set when they met.
Outcome decodeFirstHalf(const Job& job, Meeting& meeting,
                        const std::function<bool(quint64)>& startSecond,
                        const std::function<bool()>& joinWhenFree, bool& met) {
    ScanWindow window(job.source);
    EntropyDecoder decoder(job.header, window, job.layouts);
    decoder.seek(quint64(job.header.dataStart) * 8);
    McuRenderer renderer = job.renderer();
    std::vector<int16_t> mcu(size_t(decoder.mcuStride()));
    const qint64 total = job.header.mcuCount(), interval = job.restartInterval();
    const auto dataStart = quint64(job.header.dataStart) * 8, end = quint64(job.source.size) * 8;
    // Where the second thread starts, given where this one is: a little past the middle of
    // what is left.
    const auto secondStart = [&](quint64 at) {
        return at + quint64(double(end - std::min(end, at)) * kSecondStart);
    };
    quint64 startBit = 0;
    bool started = false;
    if (!joinWhenFree)
        started = startSecond(startBit = secondStart(dataStart));
    bool watching = started;
    size_t next = 0; // the first of the second thread's records not behind us
    met = false;
    for (qint64 m = 0; m < total; ++m) {
        const quint64 at = decoder.position();
        if (job.rowStart(m)) {
            if (job.cancelled())
                return Outcome::Cancelled;
            // Worth starting while a quarter of the data is left to share.
            if (!started && joinWhenFree && at < end - (end - dataStart) / 4 && joinWhenFree()) {
                started = true;
                watching = startSecond(startBit = secondStart(at));
            }
        }
        if (watching && at >= startBit) {
            // A second thread still at work is slower than this one (a busier core): this one
            // goes on into its part for a while and meets it further on, and only then waits,
            // leaving the core to it.
            int second = meeting.second.load(std::memory_order_acquire);
            if (second == Meeting::Running && at >= startBit + (end - startBit) / 4) {
                meeting.second.wait(Meeting::Running, std::memory_order_acquire);
                second = meeting.second.load(std::memory_order_acquire);
            }
            if (second == Meeting::Failed) {
                watching = false;
            } else if (second == Meeting::Finished) {
                const auto& records = meeting.records;
                while (next < records.size() && records[next].bit < at)
                    ++next;
                if (next == records.size()) {
                    watching = false;
                } else if (records[next].bit == at) {
                    // In step from here on; the count must come out right as well.
                    if (qint64(records.size() - next) != total - m) {
                        watching = false;
                    } else {
                        const auto mine = decoder.predictors();
                        for (size_t c = 0; c < 3; ++c)
                            meeting.offset[c] =
                                int32_t(uint32_t(mine[c]) - uint32_t(records[next].predictors[c]));
                        meeting.firstMcu = m;
                        meeting.firstRecord = next;
                        meeting.secondFrom = m + (total - m) / 2;
                        meeting.setPlan(Meeting::Draw);
                        met = true;
                        return drawSecondHalf(job, meeting, m, meeting.secondFrom);
                    }
                }
            }
        }
        if (!decoder.decodeMcu(mcu.data()))
            return Outcome::Damaged;
        renderer.render(mcu.data(), m);
        // Each interval must end where its marker stands, in their order: anything else is
        // damage.
        if (interval && (m + 1) % interval == 0 && m + 1 < total) {
            if (decoder.markerAhead() != 0xD0 + int(((m + 1) / interval - 1) & 7))
                return Outcome::Damaged;
            decoder.skipMarker();
        }
    }
    return Outcome::Done;
}

} // namespace

} // namespace jpeg

namespace {

// The file's bytes up to its scan's data: a header is mostly a few kilobytes, but a camera's
// EXIF block and a colour profile can take hundreds.
QString readHeader(const jpeg::ByteSource& source, jpeg::ScanHeader& header) {
    constexpr qint64 kLongestHeader = qint64(16) << 20;
    QByteArray bytes;
    for (qint64 want = 64 * 1024;; want *= 2) {
        const qint64 n = std::min({want, source.size, kLongestHeader});
        bytes.resize(qsizetype(n));
        const qsizetype got = source.read(0, reinterpret_cast<uchar*>(bytes.data()), n);
        bool cutShort = false;
        const QString why = jpeg::readScanHeader(reinterpret_cast<const uchar*>(bytes.constData()),
                                                 std::max<qsizetype>(0, got), header, &cutShort);
        if (!cutShort || got < n || n == source.size)
            return why;
        if (n == kLongestHeader)
            return QStringLiteral("a header of more than 16 MB");
    }
}

SplitDecode decodeUnguarded(const jpeg::ByteSource& source, int eighths,
                            const std::function<bool()>& cancel,
                            const std::function<bool()>& joinWhenFree) {
    using namespace jpeg;
    SplitDecode result;
    const auto refuse = [&](const QString& why) {
        result.image = QImage();
        result.notHandled = why;
        result.split = SplitDecode::Split::None;
        result.secondHalfFrom = -1;
        return result;
    };
    if (source.size <= 0)
        return refuse(QStringLiteral("no data"));
    if (eighths != 1 && eighths != 2 && eighths != 4 && eighths != 8)
        return refuse(QStringLiteral("no scale of %1/8").arg(eighths));
    ScanHeader header;
    if (const QString why = readHeader(source, header); !why.isEmpty())
        return refuse(why);

    // libjpeg-turbo's choice: chroma's inverse DCT is scaled up while the sampling allows, so
    // that it needs no upsampling. Where it still would, the usual decode does it.
    std::vector<BlockLayout> layouts;
    for (ScanComponent& c : header.components) {
        int scaled = eighths;
        while (scaled < 8 && (header.hMax * eighths) % (c.h * scaled * 2) == 0 &&
               (header.vMax * eighths) % (c.v * scaled * 2) == 0)
            scaled *= 2;
        if (c.h * scaled != header.hMax * eighths || c.v * scaled != header.vMax * eighths)
            return refuse(QStringLiteral("chroma would need upsampling"));
        c.scaled = scaled;
        layouts.push_back(blockLayout(scaled));
    }
    const QSize scaled = sizeAtScale(QSize(header.width, header.height), eighths);
    if (qint64(header.width) * header.height > kMostPixels)
        return refuse(QStringLiteral("more than 2^28 pixels"));

    // Every block takes at least two bits (a DC code and an end of block): a header claiming
    // more blocks than the file has room for is a cut or damaged file, refused before its
    // picture is allocated.
    qint64 blocksPerMcu = 0;
    for (const ScanComponent& c : header.components)
        blocksPerMcu += c.h * c.v;
    if (header.mcuCount() * blocksPerMcu * 2 > (source.size - header.dataStart) * 8)
        return refuse(QStringLiteral("data cut short"));

    QImage image(scaled, QImage::Format_RGB32);
    if (image.isNull())
        return refuse(QStringLiteral("out of memory for the picture"));
    const Job job{header,         source,          layouts, image.bits(), image.bytesPerLine(),
                  scaled.width(), scaled.height(), cancel};

    // The second thread starts near the middle of what is left of the scan's bytes: at the
    // first restart marker from there where the file has them, otherwise at that bit,
    // speculatively. Running out of memory on either thread ends the decode, not the program.
    Meeting meeting;
    bool met = false;
    std::thread second;
    Outcome secondOutcome = Outcome::Done;
    const auto startSecond = [&](quint64 startBit) {
        try {
            second = std::thread([&, startBit] {
                try {
                    secondOutcome = decodeSpeculatively(job, meeting, startBit);
                } catch (const std::bad_alloc&) {
                    meeting.setSecond(Meeting::Failed); // the first thread may be waiting
                    secondOutcome = Outcome::NoMemory;
                }
            });
            return true;
        } catch (const std::system_error&) {
            return false; // the first thread decodes it all
        }
    };
    std::pair<Outcome, Outcome> outcomes;
    try {
        outcomes.first = decodeFirstHalf(job, meeting, startSecond, joinWhenFree, met);
    } catch (const std::bad_alloc&) {
        outcomes.first = Outcome::NoMemory;
    }
    // Whatever the first thread's outcome, the second must not wait for a plan.
    meeting.stop.store(true, std::memory_order_relaxed);
    if (meeting.plan.load(std::memory_order_relaxed) == Meeting::Pending)
        meeting.setPlan(Meeting::Stop);
    if (second.joinable())
        second.join();
    outcomes.second = secondOutcome;
    result.split = !met                    ? SplitDecode::Split::Serial
                   : job.restartInterval() ? SplitDecode::Split::AtRestart
                                           : SplitDecode::Split::Speculative;
    result.secondHalfFrom = met ? meeting.firstMcu : -1;
    // The second thread's own failures do not matter unless its work was used.
    if (!met)
        outcomes.second = Outcome::Done;
    if (outcomes.first == Outcome::Cancelled || outcomes.second == Outcome::Cancelled) {
        refuse(QStringLiteral("cancelled"));
        result.cancelled = true;
        return result;
    }
    if (outcomes.first == Outcome::NoMemory || outcomes.second == Outcome::NoMemory)
        return refuse(QStringLiteral("out of memory"));
    if (outcomes.first == Outcome::Damaged || outcomes.second == Outcome::Damaged)
        return refuse(QStringLiteral("damaged data"));
    result.image = image;
    result.notHandled.clear();
    return result;
}

} // namespace

QSize sizeAtScale(QSize picture, int eighths) {
    return QSize(int((qint64(picture.width()) * eighths + 7) / 8),
                 int((qint64(picture.height()) * eighths + 7) / 8));
}

SplitDecode decodeOnTwoCores(const ByteReader& read, qint64 size, int eighths,
                             const std::function<bool()>& cancel,
                             const std::function<bool()>& joinWhenFree) {
    try {
        return decodeUnguarded(jpeg::ByteSource{read, size}, eighths, cancel, joinWhenFree);
    } catch (const std::bad_alloc&) {
        SplitDecode result;
        result.notHandled = QStringLiteral("out of memory");
        return result;
    }
}

SplitDecode decodeOnTwoCores(const uchar* data, qsizetype size, int eighths,
                             const std::function<bool()>& cancel) {
    const auto read = [data, size](qint64 offset, uchar* to, qsizetype n) -> qsizetype {
        const qsizetype got = std::clamp<qint64>(size - offset, 0, n);
        if (got > 0)
            std::memcpy(to, data + offset, size_t(got));
        return got;
    };
    return decodeOnTwoCores(read, data ? size : 0, eighths, cancel);
}

} // namespace display
