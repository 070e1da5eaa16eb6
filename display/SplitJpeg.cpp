#include "SplitJpeg.h"

#include <algorithm>
#include <array>
#include <cstdlib>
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

// Where the second thread starts, as a share of the coded bits: the middle. Both threads
// decode and transform as they go; the first also converts its MCUs to RGB, the second keeps
// its samples and MCU starts, which costs about as much (measured on photographs).
constexpr double kSecondStart = 0.5;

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

bool isSet(const std::atomic<bool>* flag) {
    return flag && flag->load(std::memory_order_relaxed);
}

// What a picture's decode shares between its two threads.
struct Job {
    const ScanHeader& header;
    const ScanData& scan;
    const std::vector<BlockLayout>& layouts;
    uchar* pixels;
    qsizetype bytesPerLine;
    int width, height;
    const std::atomic<bool>* cancel;

    McuRenderer renderer() const {
        return McuRenderer(header, layouts, pixels, bytesPerLine, width, height);
    }
    // Between MCU rows, where a cancel is looked at.
    bool rowStart(qint64 mcu) const { return mcu % header.mcusX == 0; }
};

// Decodes and draws restart intervals [first, last) of a file that has them.
Outcome decodeIntervals(const Job& job, size_t first, size_t last) {
    EntropyDecoder decoder(job.header, job.scan, job.layouts);
    McuRenderer renderer = job.renderer();
    std::vector<int16_t> mcu(size_t(decoder.mcuStride()));
    const qint64 total = job.header.mcuCount(), perInterval = job.header.restartInterval;
    const auto& starts = job.scan.intervalStarts;
    for (size_t i = first; i < last; ++i) {
        decoder.seek(quint64(starts[i]) * 8);
        decoder.resetPredictors();
        const qint64 end = std::min(total, qint64(i + 1) * perInterval);
        for (qint64 m = qint64(i) * perInterval; m < end; ++m) {
            if (job.rowStart(m) && isSet(job.cancel))
                return Outcome::Cancelled;
            if (!decoder.decodeMcu(mcu.data()))
                return Outcome::Damaged;
            renderer.render(mcu.data(), m);
        }
        // Each interval must end where the next marker stood: anything else is damage.
        if (i + 1 < starts.size() && (decoder.position() + 7) / 8 != quint64(starts[i + 1]))
            return Outcome::Damaged;
    }
    return Outcome::Done;
}

// The speculative second half: its MCUs as decoded from a bit near the middle, each with the
// bit it starts at and the DC predictors before it.
struct Record {
    quint64 bit;
    std::array<int32_t, 3> predictors;
};

struct Meeting {
    enum : int { Running, Finished, Failed };
    enum : int { Pending, Draw, Stop };
    std::atomic<int> second{Running}; // set by the second thread
    std::atomic<int> plan{Pending};   // set by the first
    std::atomic<bool> stop{false};    // the first thread no longer needs the second's work
    // The second thread's, complete once `second` is Finished.
    std::vector<Record> records;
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
        if (job.rowStart(m) && isSet(job.cancel))
            return Outcome::Cancelled;
        const size_t record = meeting.firstRecord + size_t(m - meeting.firstMcu);
        renderer.finish(meeting.pending.data() + record * stride, m, meeting.offset);
    }
    return Outcome::Done;
}

// The second thread: decodes from `startBit` to the end of the data, starting again a bit
// further on wherever the bits cannot be MCUs, and takes each MCU through its inverse DCT as
// far as it can without its DC; then waits to be told what to draw.
Outcome decodeSpeculatively(const Job& job, Meeting& meeting, quint64 startBit) {
    EntropyDecoder decoder(job.header, job.scan, job.layouts);
    const McuRenderer renderer = job.renderer();
    std::vector<int16_t> mcu(size_t(decoder.mcuStride()));
    const auto stride = size_t(renderer.pendingStride());
    const quint64 bits = job.scan.bits;
    const qint64 total = job.header.mcuCount();
    auto& records = meeting.records;
    auto& pending = meeting.pending;
    const auto expected =
        size_t(double(total) * (1.0 - double(startBit) / double(bits)) * 1.05) + 16;
    records.reserve(expected);
    pending.reserve(expected * stride);
    const auto fail = [&](Outcome o) {
        meeting.setSecond(Meeting::Failed);
        return o;
    };
    decoder.seek(startBit);
    for (;;) {
        // Only the end of the data, with fewer than 8 bits of padding, is a finish.
        const quint64 at = decoder.position();
        if (at <= bits && bits - at < 8 && !records.empty())
            break;
        if (at >= bits || qint64(records.size()) > total)
            return fail(Outcome::Damaged);
        if (records.size() % size_t(job.header.mcusX) == 0 &&
            (isSet(job.cancel) || meeting.stop.load(std::memory_order_relaxed)))
            return fail(Outcome::Cancelled);
        const auto predictors = decoder.predictors();
        if (decoder.decodeMcu(mcu.data())) {
            records.push_back({at, predictors});
            renderer.transformWithoutDc(mcu.data(), pending.append(stride));
        } else {
            // Not MCUs after all: what came before was out of step too.
            records.clear();
            pending.clear();
            decoder.seek(at + 1);
            decoder.resetPredictors();
        }
    }
    meeting.setSecond(Meeting::Finished);
    meeting.plan.wait(Meeting::Pending, std::memory_order_acquire);
    if (meeting.plan.load(std::memory_order_acquire) != Meeting::Draw)
        return Outcome::Done;
    return drawSecondHalf(job, meeting, meeting.secondFrom, total);
}

// The first thread: decodes from the start, and once at `startBit`, with the second thread
// done, looks for an MCU that starts at the same bit as one of the second thread's. Then the
// rest is the second thread's work: it draws half of it and leaves the other half to the
// second thread. Without a meeting it decodes everything itself. `met` is set when they met.
Outcome decodeFirstHalf(const Job& job, Meeting* meeting, quint64 startBit, bool& met) {
    EntropyDecoder decoder(job.header, job.scan, job.layouts);
    McuRenderer renderer = job.renderer();
    std::vector<int16_t> mcu(size_t(decoder.mcuStride()));
    const qint64 total = job.header.mcuCount();
    bool watching = meeting != nullptr;
    size_t next = 0; // the first of the second thread's records not behind us
    met = false;
    for (qint64 m = 0; m < total; ++m) {
        if (job.rowStart(m) && isSet(job.cancel))
            return Outcome::Cancelled;
        const quint64 at = decoder.position();
        if (watching && at >= startBit) {
            // Waiting costs little: the second thread, with as much work behind it, is about
            // done by now, and where it is not (a busy machine) this core is free for it.
            meeting->second.wait(Meeting::Running, std::memory_order_acquire);
            const int second = meeting->second.load(std::memory_order_acquire);
            if (second == Meeting::Failed) {
                watching = false;
            } else if (second == Meeting::Finished) {
                const auto& records = meeting->records;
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
                            meeting->offset[c] =
                                int32_t(uint32_t(mine[c]) - uint32_t(records[next].predictors[c]));
                        meeting->firstMcu = m;
                        meeting->firstRecord = next;
                        meeting->secondFrom = m + (total - m) / 2;
                        meeting->setPlan(Meeting::Draw);
                        met = true;
                        return drawSecondHalf(job, *meeting, m, meeting->secondFrom);
                    }
                }
            }
        }
        if (!decoder.decodeMcu(mcu.data()))
            return Outcome::Damaged;
        renderer.render(mcu.data(), m);
    }
    return Outcome::Done;
}

// Runs `second` on a thread of its own and `first` here; when no thread can be had, `first`
// alone with `alone` set. Returns the first's outcome and the second's (Done when it did not
// run).
std::pair<Outcome, Outcome> onTwoThreads(const std::function<Outcome(bool alone)>& first,
                                         const std::function<Outcome()>& second,
                                         const std::function<void()>& release) {
    // Running out of memory on either thread ends that thread's part, not the program.
    const auto guarded = [](const auto& part) {
        try {
            return part();
        } catch (const std::bad_alloc&) {
            return Outcome::NoMemory;
        }
    };
    Outcome secondOutcome = Outcome::Done;
    std::thread thread;
    try {
        thread = std::thread([&] { secondOutcome = guarded(second); });
    } catch (const std::system_error&) {
        return {guarded([&] { return first(true); }), Outcome::Done};
    }
    const Outcome firstOutcome = guarded([&] { return first(false); });
    release();
    thread.join();
    return {firstOutcome, secondOutcome};
}

} // namespace

} // namespace jpeg

namespace {

SplitDecode decodeUnguarded(const uchar* data, qsizetype size, int eighths,
                            const std::atomic<bool>* cancel) {
    using namespace jpeg;
    SplitDecode result;
    const auto refuse = [&](const QString& why) {
        result.image = QImage();
        result.notHandled = why;
        result.split = SplitDecode::Split::None;
        result.secondHalfFrom = -1;
        return result;
    };
    if (!data || size <= 0)
        return refuse(QStringLiteral("no data"));
    if (eighths != 1 && eighths != 2 && eighths != 4 && eighths != 8)
        return refuse(QStringLiteral("no scale of %1/8").arg(eighths));
    ScanHeader header;
    if (const QString why = readScanHeader(data, size, header); !why.isEmpty())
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
    const int width = int((qint64(header.width) * eighths + 7) / 8);
    const int height = int((qint64(header.height) * eighths + 7) / 8);
    if (qint64(header.width) * header.height > kMostPixels)
        return refuse(QStringLiteral("more than 2^28 pixels"));

    ScanData scan;
    if (const QString why = readScanData(data, size, header.dataStart, scan); !why.isEmpty())
        return refuse(why);
    const size_t intervals = scan.intervalStarts.size();
    if (header.restartInterval > 0) {
        const qint64 expected =
            (header.mcuCount() + header.restartInterval - 1) / header.restartInterval;
        if (qint64(intervals) != expected)
            return refuse(QStringLiteral("restart markers missing"));
    } else if (intervals > 1) {
        return refuse(QStringLiteral("restart markers without an interval"));
    }

    // Every block takes at least two bits (a DC code and an end of block): a header claiming
    // more blocks than that is a cut or damaged file, refused before its picture is allocated.
    qint64 blocksPerMcu = 0;
    for (const ScanComponent& c : header.components)
        blocksPerMcu += c.h * c.v;
    if (header.mcuCount() * blocksPerMcu * 2 > qint64(scan.bits))
        return refuse(QStringLiteral("data cut short"));

    QImage image(width, height, QImage::Format_RGB32);
    if (image.isNull())
        return refuse(QStringLiteral("out of memory for the picture"));
    const Job job{header, scan, layouts, image.bits(), image.bytesPerLine(), width, height, cancel};

    std::pair<Outcome, Outcome> outcomes;
    if (intervals > 1) {
        // Split at the marker nearest the middle of the data; each side starts afresh there.
        const qsizetype middle = qsizetype(scan.bits / 16);
        size_t split = 1;
        for (size_t i = 2; i < intervals; ++i)
            if (std::abs(scan.intervalStarts[i] - middle) <
                std::abs(scan.intervalStarts[split] - middle))
                split = i;
        result.split = SplitDecode::Split::AtRestart;
        result.secondHalfFrom = qint64(split) * header.restartInterval;
        outcomes = onTwoThreads(
            [&](bool alone) {
                if (alone) {
                    result.split = SplitDecode::Split::Serial;
                    result.secondHalfFrom = -1;
                }
                return decodeIntervals(job, 0, alone ? intervals : split);
            },
            [&] { return decodeIntervals(job, split, intervals); }, [] {});
    } else {
        Meeting meeting;
        const auto startBit = quint64(double(scan.bits) * kSecondStart);
        bool met = false;
        outcomes = onTwoThreads(
            [&](bool alone) {
                return decodeFirstHalf(job, alone ? nullptr : &meeting, startBit, met);
            },
            [&] {
                try {
                    return decodeSpeculatively(job, meeting, startBit);
                } catch (const std::bad_alloc&) {
                    meeting.setSecond(Meeting::Failed); // the first thread may be waiting
                    throw;
                }
            },
            [&] {
                // Whatever the first thread's outcome, the second must not wait for a plan.
                meeting.stop.store(true, std::memory_order_relaxed);
                if (meeting.plan.load(std::memory_order_relaxed) == Meeting::Pending)
                    meeting.setPlan(Meeting::Stop);
            });
        result.split = met ? SplitDecode::Split::Speculative : SplitDecode::Split::Serial;
        result.secondHalfFrom = met ? meeting.firstMcu : -1;
        // The second thread's own failures do not matter unless its work was used.
        if (!met)
            outcomes.second = Outcome::Done;
    }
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

SplitDecode decodeOnTwoCores(const uchar* data, qsizetype size, int eighths,
                             const std::atomic<bool>* cancel) {
    try {
        return decodeUnguarded(data, size, eighths, cancel);
    } catch (const std::bad_alloc&) {
        SplitDecode result;
        result.notHandled = QStringLiteral("out of memory");
        return result;
    }
}

} // namespace display
