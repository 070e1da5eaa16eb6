// The two-core decode of one JPEG against libjpeg-turbo's serial decode at the same scale, on
// 24-megapixel photo-like pictures with and without restart markers. Runs alternate between
// the two decoders; each figure is the median of the runs.
//   split_decode_bench [runs, default 9] [JPEG files to time instead of the made ones...]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <vector>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>

#include "LibJpeg.h"
#include "PhotoLike.h"
#include "SplitJpeg.h"

namespace {

using Clock = std::chrono::steady_clock;

// Wall-clock milliseconds since `start`. The steady clock is used so that a change to the system
// time during a run cannot skew the figure.
double msSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// The processor time of the whole process, both threads of ours included: what the figures
// come to when another program takes one of the cores.
double processCpuMs() {
    timespec t;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    // Joins seconds and nanoseconds into milliseconds: 1 s and 500000000 ns give 1500 ms.
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

// Returns the first three fields of /proc/loadavg, the 1, 5 and 15 minute load averages. Returns
// "?" where the file cannot be opened.
QString loadAverage() {
    QFile f(QStringLiteral("/proc/loadavg"));
    return f.open(QIODevice::ReadOnly) ? QString::fromLatin1(f.readAll()).section(u' ', 0, 2)
                                       : QStringLiteral("?");
}

// Takes the vector by value, so sorting leaves the caller's runs in their order. With an even
// count this is the upper middle value: four runs give v[2]. Runs is at least 1, so the vector is
// never empty here.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

double fastest(const std::vector<double>& v) {
    return *std::min_element(v.begin(), v.end());
}

// Returns the file at `path` if it can be read. Otherwise it makes a 6000 x 4000 photo-like image,
// encodes it with the given restart interval (0 for none), writes it to `path` and returns the
// bytes, so later runs reuse the file. A failed encode or write stops the program.
QByteArray picture(const QString& path, int restartInterval) {
    QFile file(path);
    if (file.open(QIODevice::ReadOnly))
        return file.readAll();
    std::printf("  making %s\n", qPrintable(QFileInfo(path).fileName()));
    std::fflush(stdout);
    LibJpegEncoding e;
    e.restartInterval = restartInterval;
    const QByteArray bytes = encodeWithLibjpeg(makePhotoLikeImage(6000, 4000, 24), e);
    if (bytes.isEmpty() || !file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        qFatal("cannot write %s", qPrintable(path));
    return bytes;
}

// The largest difference in red, green or blue over all pixels. Both images are read as 32-bit
// pixels. A size mismatch gives 256, one more than any channel difference can reach.
int largestDifference(const QImage& a, const QImage& b) {
    if (a.size() != b.size())
        return 256;
    int most = 0;
    for (int y = 0; y < a.height(); ++y) {
        const auto* p = reinterpret_cast<const QRgb*>(a.constScanLine(y));
        const auto* q = reinterpret_cast<const QRgb*>(b.constScanLine(y));
        for (int x = 0; x < a.width(); ++x)
            most = std::max({most, qAbs(qRed(p[x]) - qRed(q[x])), qAbs(qGreen(p[x]) - qGreen(q[x])),
                             qAbs(qBlue(p[x]) - qBlue(q[x]))});
    }
    return most;
}

const char* splitName(display::SplitDecode::Split s) {
    switch (s) {
    case display::SplitDecode::Split::AtRestart:
        return "at a restart marker";
    case display::SplitDecode::Split::Speculative:
        return "speculative";
    case display::SplitDecode::Split::Serial:
        return "serial (halves never met)";
    // Any other Split value is reported as not handled.
    default:
        return "not handled";
    }
}

} // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    // A non-numeric first argument makes atoi return 0, which is raised to a single run.
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 9;
    const QString folder = QStringLiteral(PIXELION_BENCH_PICTURES "/split");
    // The made pictures go in a split subfolder of the bench picture folder, which is created if
    // it is missing.
    QDir().mkpath(folder);
    std::printf("%d runs each; load average %s\n", runs, qPrintable(loadAverage()));
    struct File {
        const char* name;
        int restartInterval;
    };
    QStringList paths;
    // Any paths after the run count replace the two made pictures.
    for (int i = 2; i < argc; ++i)
        paths << QString::fromLocal8Bit(argv[i]);
    if (paths.isEmpty()) {
        // 6000 / 16 = 375 MCUs a row: one restart interval a row, as cameras that use them do.
        for (const File f : {File{"photo-420.jpg", 0}, File{"photo-420-restart.jpg", 375}}) {
            const QString path = folder + u'/' + QLatin1String(f.name);
            picture(path, f.restartInterval);
            paths << path;
        }
    }
    for (const QString& path : paths) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            qFatal("cannot read %s", qPrintable(path));
        const QByteArray bytes = file.readAll();
        const auto* data = reinterpret_cast<const uchar*>(bytes.constData());
        std::printf("%s (%.1f MB):\n", qPrintable(QFileInfo(path).fileName()),
                    double(bytes.size()) / 1e6);
        // Each scale in eighths: one eighth, a quarter, a half and full size.
        for (const int eighths : {1, 2, 4, 8}) {
            std::vector<double> serial, split, splitCpu;
            // `reference` and `ours` keep the last run's images, which are compared once the
            // timing is done.
            QImage reference;
            display::SplitDecode ours;
            for (int r = 0; r < runs; ++r) {
                auto start = Clock::now();
                reference = decodeWithLibjpeg(data, bytes.size(), eighths);
                serial.push_back(msSince(start));
                start = Clock::now();
                // The processor time is read after the start stamp, so it covers only the split
                // decode, including both of its threads.
                const double cpu = processCpuMs();
                ours = display::decodeOnTwoCores(data, bytes.size(), eighths);
                split.push_back(msSince(start));
                splitCpu.push_back(processCpuMs() - cpu);
            }
            // A null image means decodeOnTwoCores did not take this file. Only libjpeg-turbo's
            // median is printed, with the reason given.
            if (ours.image.isNull()) {
                std::printf("  %d/8: libjpeg-turbo %7.1f ms; ours not handled (%s)\n", eighths,
                            median(serial), qPrintable(ours.notHandled));
                continue;
            }
            // The ratios are split time over serial time, so below 1 the two cores win: 60 ms
            // against 120 ms prints 0.50x. secondHalfFrom is the MCU where the second half began.
            std::printf("  %d/8: libjpeg-turbo %6.1f ms (fastest %6.1f), two cores %6.1f ms "
                        "(fastest %6.1f): %.2fx (fastest %.2fx); processor time %6.1f ms; split "
                        "%s from MCU %lld; largest difference %d\n",
                        eighths, median(serial), fastest(serial), median(split), fastest(split),
                        median(split) / median(serial), fastest(split) / fastest(serial),
                        median(splitCpu), splitName(ours.split),
                        static_cast<long long>(ours.secondHalfFrom),
                        largestDifference(reference, ours.image));
            std::fflush(stdout);
        }
    }
    return 0;
}
