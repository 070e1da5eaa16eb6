// How fast pictures reach the screen: per-slide display cost, the running show, its memory, the
// header reader and start-up. Run it as the README's performance section says; it makes its own
// test pictures once and prints every figure in one run.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <vector>

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QImageWriter>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QWindow>

#include <turbojpeg.h>

#include "Cp932.h"
#include "GetImage.h"
#include "JpegDecoder.h"
#include "Memory.h"
#include "PhotoLike.h"
#include "PictureCache.h"
#include "PictureLoader.h"
#include "Services.h"
#include "ShowOrder.h"
#include "SlideList.h"
#include "Twips.h"
#include "frmStart.h"
#include "mdlComDebug.h"
#include "mdlComSlideIni.h"
#include "mdlSlideDef.h"
#include "mdlSlideSys.h"

namespace {

using Clock = std::chrono::steady_clock;

// Elapsed time since `start` in milliseconds, kept as a double so that fractions of a millisecond
// survive; the steady clock never jumps with changes to the wall clock.
double msSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Nearest-rank percentile, worked on a copy so that sorting leaves the caller's series alone; an
// empty series gives -1, which prints as -1.00 in the tables. With 12 values, p = 95 gives
// ceil(11.4) = 12 and so index 11 (the largest), and p = 50 gives index 5 (the sixth smallest).
double percentile(std::vector<double> v, double p) {
    if (v.empty())
        return -1;
    std::sort(v.begin(), v.end());
    // The max with 1 makes p = 0 pick the smallest value instead of an index of -1.
    const size_t rank = size_t(std::max(1.0, std::ceil(p / 100.0 * double(v.size())))) - 1;
    // The min keeps the index in range when p is above 100.
    return v[std::min(rank, v.size() - 1)];
}
// Not the mean of the two middle values: 4 values give ceil(2) = 2 and so index 1, the second
// smallest.
double median(const std::vector<double>& v) {
    return percentile(v, 50);
}

// The first three fields of /proc/loadavg, the 1, 5 and 15 minute load averages on Linux; "?"
// where the file cannot be opened.
QString loadAverage() {
    QFile f(QStringLiteral("/proc/loadavg"));
    if (!f.open(QIODevice::ReadOnly))
        return QStringLiteral("?");
    return QString::fromLatin1(f.readAll()).section(u' ', 0, 2);
}

// The environment of the real window: a per-user folder of our own, no command line.
class BenchServices : public platform::SystemServices {
public:
    explicit BenchServices(QString profile) : m_profile(std::move(profile)) {}
    QString userProfileFolder() const override { return m_profile; }
    // An empty command line, so the window starts with no picture named on it.
    QString commandLine() const override { return {}; }
    // The offscreen platform's screen is 800 x 600; the window measured is 1280 x 800.
    QRect availableScreenArea(const QRect&) const override { return QRect(0, 0, 1920, 1080); }

private:
    QString m_profile;
};

// Truncates any earlier content and ends the whole bench on a failed open or a short write, so a
// half-written settings file or picture never passes unnoticed.
void writeFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size())
        qFatal("cannot write %s", qPrintable(path));
}

// Settings that open the main window at 1280 x 800 (outer) with `interval`; `options` lists
// the options dialog's behaviour settings to turn on ("Fade", "Random").
void prepareProfile(const QString& profile, const QString& programBase, int interval,
                    double twipsPerPixel, const QStringList& options = {}) {
    // The settings go into this subfolder of the temporary profile, each file encoded as CP932
    // with CRLF line ends.
    const QString folder = profile + QStringLiteral("/ピクセリオン");
    QDir().mkpath(folder);
    // Each option becomes its own line: {"Fade"} adds "Fade=1" under [SETUP] after the Interval
    // line.
    QString setup = QStringLiteral("Interval=%1\r\n").arg(interval);
    for (const QString& option : options)
        setup += option + QStringLiteral("=1\r\n");
    writeFile(folder + QStringLiteral("/Slide.INI"),
              platform::toCp932(QStringLiteral("[Debug]\r\nDbgLevel=1\r\n[SETUP]\r\n") + setup));
    // The window's key is the program's base name joined to the window's name. Width and height
    // are pixels times twipsPerPixel, rounded: at 15 twips per pixel, 1280 x 800 becomes 19200 and
    // 12000.
    writeFile(
        folder + QStringLiteral("/Setting.INI"),
        platform::toCp932(QStringLiteral("[Window_Pos]\r\n%1-スライド画面=1500,1500,%2,%3\r\n")
                              .arg(programBase)
                              .arg(qRound(1280 * twipsPerPixel))
                              .arg(qRound(800 * twipsPerPixel))));
}

// ---- test pictures -------------------------------------------------------------------------

struct Pictures {
    // Four 6000 x 4000 pictures in p24 and four 4000 x 3000 in p12, each with its own seed.
    QStringList p24, p12;
    QString big;
    // Twelve copies of the p24 pictures, the material for the show.
    QString showFolder;
};

// Skips pictures already made, so they are made only once across runs. Writing goes to a ".part"
// name that is renamed at the end, so an interrupted write leaves only the ".part" file; the
// exists check does not see that file, and the next run makes the picture again.
void makeJpeg(const QString& path, int w, int h, unsigned seed, int quality) {
    if (QFileInfo::exists(path))
        return;
    std::printf("  making %s (%d x %d, quality %d)\n", qPrintable(QFileInfo(path).fileName()), w, h,
                quality);
    std::fflush(stdout);
    const QString part = path + QStringLiteral(".part");
    QImageWriter writer(part, "jpeg");
    writer.setQuality(quality);
    if (!writer.write(makePhotoLikeImage(w, h, seed)))
        qFatal("cannot write %s: %s", qPrintable(part), qPrintable(writer.errorString()));
    QFile::rename(part, path);
}

Pictures ensurePictures(const QString& folder) {
    Pictures p;
    // mkpath succeeds on folders that already exist, so this is harmless on later runs.
    for (const char* sub : {"24mp", "12mp", "big", "show"})
        QDir().mkpath(folder + u'/' + QLatin1String(sub));
    // Seeds 1 to 4 for the 24 MP pictures and 11 to 14 for the 12 MP ones, so no two pictures
    // share a seed.
    for (int i = 1; i <= 4; ++i) {
        p.p24 << folder + QStringLiteral("/24mp/p24_%1.jpg").arg(i);
        makeJpeg(p.p24.last(), 6000, 4000, unsigned(i), 90);
        p.p12 << folder + QStringLiteral("/12mp/p12_%1.jpg").arg(i);
        makeJpeg(p.p12.last(), 4000, 3000, unsigned(10 + i), 90);
    }
    // A 48-megapixel picture at quality 97 weighs over 20 MB.
    p.big = folder + QStringLiteral("/big/big.jpg");
    makeJpeg(p.big, 8000, 6000, 21, 97);
    // The show's folder holds more pictures than the cache: every slide has to be decoded.
    p.showFolder = folder + QStringLiteral("/show");
    // show_01 to show_12, zero-padded so that names sort in number order; i % 4 cycles through the
    // four 24 MP pictures, so show_01, show_05 and show_09 are the same picture.
    for (int i = 0; i < 12; ++i) {
        const QString copy =
            p.showFolder + QStringLiteral("/show_%1.jpg").arg(i + 1, 2, 10, QChar(u'0'));
        if (!QFileInfo::exists(copy))
            QFile::copy(p.p24[i % 4], copy);
    }
    return p;
}

// ---- 1. per-slide display cost -----------------------------------------------------------

struct DisplayCost {
    // The sizes are overwritten on each slide, so the tables print the values of the last picture
    // measured.
    QSize picture, box, decoded;
    int denominator = 0;
    // One entry per slide per run in each series, the raw times behind the medians.
    std::vector<double> naive, qtScaled, loader, cold, warm, limit;
};

// Pumps events in slices of up to 5 ms until neither the read-ahead timer nor the cache is busy,
// giving up after 10 s. This keeps background decoding from overlapping the next timed step.
void waitForReadAhead(frmStart& form) {
    const auto start = Clock::now();
    while ((form.tmrReadAhead->isActive() || form.pictures().isReadingAhead()) &&
           msSince(start) < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

// Counts the decodes a cache starts on the user-interface thread and on its workers.
struct DecodeCounter : QObject {
    // Counts every decodeStarted the cache emits while this object lives; the connection ends when
    // the object is destroyed at the end of its scope.
    int here = 0, onWorker = 0;
    explicit DecodeCounter(display::PictureCache& cache) {
        connect(&cache, &display::PictureCache::decodeStarted, this,
                [this](const QString&, QSize, bool worker) { ++(worker ? onWorker : here); });
    }
};

// For every picture in every run, times six ways of getting it into the box. The folder of the
// first file is listed into the program's slide list; index i walks that list, and `files` only
// supplies the count.
DisplayCost measureDisplay(frmStart& form, const QStringList& files, int runs) {
    DisplayCost cost;
    display::PictureCache& cache = form.pictures();
    if (!fbGetShowFile(files.first()))
        qFatal("cannot list %s", qPrintable(files.first()));
    // One TurboJPEG decompressor serves every limit measurement and is freed after the loops.
    tjhandle tj = tjInitDecompress();
    for (int run = 0; run < runs; ++run) {
        for (qint32 i = 0; i < qint32(files.size()); ++i) {
            const QString path = gsShowFolder + platform::kSep + sFile[i];

            // Cold: the whole display of a slide, nothing read ahead.
            waitForReadAhead(form);
            // Emptying the cache makes the cold display decode from the file, with nothing left
            // from earlier.
            cache.clear();
            // fbShowPic is given the slide's number through the global gnShowNo, so the global is
            // set before each call.
            gnShowNo = i;
            auto start = Clock::now();
            if (!form.fbShowPic(gnShowNo))
                qFatal("cannot show %s", qPrintable(path));
            cost.cold.push_back(msSince(start));
            // The box is the size the slide was actually shown at. Every later path decodes to
            // this same size, so all of them do comparable work.
            const QSize box = form.imgViewer->picture().size();
            cost.box = box;

            // Warm: the slide before it was shown and its read-ahead has finished.
            gnShowNo = (i + qint32(files.size()) - 1) % qint32(files.size());
            form.fbShowPic(gnShowNo);
            waitForReadAhead(form);
            gnShowNo = i;
            {
                // Counts only the decodes started during the single warm call. Any decode on this
                // thread means the read-ahead did not have the picture ready, and the bench stops
                // there.
                const DecodeCounter decodes(cache);
                start = Clock::now();
                form.fbShowPic(gnShowNo);
                cost.warm.push_back(msSince(start));
                if (decodes.here != 0)
                    qFatal("the read-ahead did not hold %s", qPrintable(path));
            }
            // The warm display starts read-ahead for the next slide; waiting for it keeps that
            // work out of the loader's timing.
            waitForReadAhead(form);

            // The loader alone, and what it did.
            start = Clock::now();
            // The loader has to produce exactly the box's size, and the check below enforces this,
            // so its time is the whole job.
            const display::DecodedPicture decoded = display::decodeForBox(path, box);
            cost.loader.push_back(msSince(start));
            if (decoded.image.size() != box)
                qFatal("the loader did not make the box's size for %s", qPrintable(path));
            // The DCT scale the loader decodes at: the decoder's own rule.
            cost.picture = decoded.picture;
            // eighthsFor gives the scale in eighths, and 8 divided by it gives the denominator: 2
            // eighths gives 1/4. The factor then turns back into 2/8, and TJSCALED rounds up, so
            // 6000 x 4000 at 1/4 gives 1500 x 1000.
            cost.denominator = 8 / display::JpegDecoder::eighthsFor(cost.picture, box);
            const tjscalingfactor factor{8 / cost.denominator, 8};
            cost.decoded = QSize(TJSCALED(cost.picture.width(), factor),
                                 TJSCALED(cost.picture.height(), factor));

            // The naive path: full decode, then scale.
            start = Clock::now();
            {
                QImageReader reader(path);
                // Auto-transform is off in both Qt paths, so an orientation tag cannot add a
                // rotation to one measurement and not to the others.
                reader.setAutoTransform(false);
                const QImage full = reader.read();
                // Scales straight to the box, ignoring aspect ratio, so the naive path ends with
                // the same pixels as the loader.
                const QImage scaled =
                    full.scaled(box, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
                if (scaled.isNull())
                    qFatal("naive decode failed");
            }
            cost.naive.push_back(msSince(start));

            // Qt's reader asked for the box size.
            start = Clock::now();
            {
                QImageReader reader(path);
                reader.setAutoTransform(false);
                reader.setScaledSize(box);
                if (reader.read().isNull())
                    qFatal("Qt's scaled decode failed");
            }
            cost.qtScaled.push_back(msSince(start));

            // The limit: TurboJPEG at the same scale, file already in memory, buffer ready.
            QFile file(path);
            file.open(QIODevice::ReadOnly);
            const QByteArray bytes = file.readAll();
            std::vector<unsigned char> out(size_t(cost.decoded.width()) *
                                           size_t(cost.decoded.height()) * 4);
            start = Clock::now();
            if (tjDecompress2(tj, reinterpret_cast<const unsigned char*>(bytes.constData()),
                              (unsigned long)bytes.size(), out.data(), cost.decoded.width(), 0,
                              cost.decoded.height(), TJPF_BGRA, 0) != 0)
                qFatal("TurboJPEG: %s", tjGetErrorStr2(tj));
            cost.limit.push_back(msSince(start));
        }
    }
    tjDestroy(tj);
    return cost;
}

// One column per row (24 MP, then 12 MP). The sample count is printed as runs * 4 because each set
// holds four pictures.
void printDisplay(const QList<QPair<QString, DisplayCost>>& rows, int runs) {
    std::printf("\n1. Per-slide display cost, 1280 x 800 window (median of %d: 4 pictures x %d "
                "runs; ms)\n",
                runs * 4, runs);
    std::printf("   %-52s", "");
    for (const auto& r : rows)
        std::printf("%22s", qPrintable(r.first));
    std::printf("\n   %-52s", "picture -> box (px)");
    for (const auto& r : rows)
        std::printf("%22s", qPrintable(QStringLiteral("%1x%2 -> %3x%4")
                                           .arg(r.second.picture.width())
                                           .arg(r.second.picture.height())
                                           .arg(r.second.box.width())
                                           .arg(r.second.box.height())));
    std::printf("\n   %-52s", "libjpeg DCT scale, decoded size");
    for (const auto& r : rows)
        std::printf("%22s", qPrintable(QStringLiteral("1/%1 %2x%3")
                                           .arg(r.second.denominator)
                                           .arg(r.second.decoded.width())
                                           .arg(r.second.decoded.height())));
    // Takes a pointer to one of DisplayCost's series, so the same lambda prints any timing line as
    // a median for each column.
    const auto line = [&](const char* label, auto member) {
        std::printf("\n   %-52s", label);
        for (const auto& r : rows)
            std::printf("%22.1f", median(r.second.*member));
    };
    line("naive: full decode, then smooth scale", &DisplayCost::naive);
    line("Qt reader with setScaledSize (the plain port)", &DisplayCost::qtScaled);
    line("our loader alone (libjpeg-turbo rows into the box)", &DisplayCost::loader);
    line("cold: fbShowPic, no read-ahead", &DisplayCost::cold);
    line("warm: fbShowPic, read ahead (user-interface thread)", &DisplayCost::warm);
    line("limit: TurboJPEG at the same DCT scale", &DisplayCost::limit);
    // A ratio of medians: a cold median of 130 ms over a limit median of 100 ms prints 1.30.
    std::printf("\n   %-52s", "cold / limit (target <= 1.3 for 24 MP)");
    for (const auto& r : rows)
        std::printf("%22.2f", median(r.second.cold) / median(r.second.limit));
    std::printf("\n   %-52s", "naive / cold (target >= 3 for 24 MP)");
    for (const auto& r : rows)
        std::printf("%22.2f", median(r.second.naive) / median(r.second.cold));
    std::printf("\n");
}

// ---- 2. and 3. the show, in a process of its own ---------------------------------------------

struct ShowRecorder : QObject {
    // timer and box must be set before the filter is installed on them; events on any other object
    // are ignored.
    QObject* timer = nullptr;
    QWidget* box = nullptr;          // the widget that shows the pictures
    std::function<QImage()> picture; // the picture it shows
    // Time points in the order they happened: one per slide-show timer event, and one per paint
    // that brought in a new picture.
    std::vector<Clock::time_point> ticks, shown;
    // The cacheKey of the last picture seen, used to tell a new picture from a repaint of the same
    // one.
    qint64 lastKey = 0;
    int paints = 0;         // frames of the box, a fade's included
    long long heapMost = 0; // the heap's bytes in use, at a tick or a paint

    // Returns false, so every event still reaches its target; the recorder only watches. The heap
    // is sampled on each tick and each paint.
    bool eventFilter(QObject* watched, QEvent* e) override {
        const bool tick = watched == timer && e->type() == QEvent::Timer;
        const bool paint = watched == box && e->type() == QEvent::Paint;
        if (tick || paint)
            heapMost = std::max(heapMost, platform::heapBytesInUse());
        if (tick)
            ticks.push_back(Clock::now());
        if (paint) {
            ++paints;
            const QImage p = picture();
            // A repaint of the same picture keeps its cacheKey, so it adds to `paints` only;
            // `shown` grows only when the key changes.
            if (!p.isNull() && p.cacheKey() != lastKey) {
                lastKey = p.cacheKey();
                shown.push_back(Clock::now());
            }
        }
        return false;
    }
};

// Starts the real window as the program does and lets its first paints settle.
void loadAndShow(frmStart& form) {
    // A failed start-up is fatal. Twenty event-loop passes of up to 10 ms each let the first
    // layout and paints finish before anything is timed.
    if (!form.Form_Load())
        qFatal("start-up failed");
    form.show();
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

// Runs `measure` on the real window, started as the program does in a profile of its own with
// a 1280 x 800 window.
template <typename F> void withWindow(F measure) {
    // The profile folder is removed when this function returns. The window lives in the inner
    // block, so it is destroyed before the services are unset.
    QTemporaryDir profile;
    BenchServices services(profile.path());
    platform::setServices(&services);
    // Interval 30 here, against 1 for the show's child process.
    prepareProfile(profile.path(), platform::programBaseName(), 30, platform::twipsPerPixel());
    {
        frmStart form;
        loadAndShow(form);
        measure(form);
        form.close();
    }
    platform::setServices(nullptr);
}

// The show in the main window, or with `fullScreen` in the full-screen presentation (on the
// screen the child's platform was given), with the behaviour settings `options`.
int runShowChild(const QString& folder, bool readAhead, double seconds, bool fullScreen,
                 const QStringList& options) {
    // Runs in the child process started by runShow and reports everything on one line of standard
    // output.
    QTemporaryDir profile;
    BenchServices services(profile.path());
    platform::setServices(&services);
    prepareProfile(profile.path(), platform::programBaseName(), 1, platform::twipsPerPixel(),
                   options);

    // The cache is built with 2 when read-ahead is on and with 0 when it is off.
    frmStart form(std::make_unique<display::PictureCache>(readAhead ? 2 : 0));
    loadAndShow(form);

    // The show is listed from the folder's first .jpg.
    const QStringList names = QDir(folder).entryList({QStringLiteral("*.jpg")}, QDir::Files);
    if (!fbGetShowFile(folder + u'/' + names.first()))
        qFatal("cannot list %s", qPrintable(folder));
    ShowRecorder rec;
    rec.timer = form.tmrSlideShow;
    rec.box = form.imgViewer;
    rec.picture = [&form] { return form.imgViewer->picture(); };
    if (fullScreen) {
        form.enterFullScreen();
        if (!form.presentation())
            qFatal("no full screen");
        // On screen first, as when a person enters it: a window not yet exposed paints late.
        for (int i = 0; i < 100 && !form.presentation()->windowHandle()->isExposed(); ++i)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        // Recording switches to the presentation before any filter is installed, so only the
        // widget that shows the pictures is watched.
        rec.box = form.presentation();
        rec.picture = [&form] {
            return form.presentation() ? form.presentation()->picture() : QImage();
        };
    }
    form.tmrSlideShow->installEventFilter(&rec);
    rec.box->installEventFilter(&rec);
    // The ten seconds count from the start of the show, with the window or the presentation
    // on screen already.
    display::resetMostDecodesAtOnce();
    const auto start = Clock::now();
    form.fCtrlSlideShow(true);
    // A precise timer: a coarse one (the default for long times) may end the loop 5 % early.
    const int elapsed = int(msSince(start));
    QTimer::singleShot(int(seconds * 1000) + 300 - elapsed, Qt::PreciseTimer, qApp,
                       [] { QCoreApplication::exit(0); });
    // Runs the show until the timer calls exit(0).
    QCoreApplication::exec();
    form.fCtrlSlideShow(false);
    // The cut-off for the measured span, `seconds` after the show started.
    const auto end = start + std::chrono::milliseconds(qint64(seconds * 1000));

    // Pictures shown in the window; for each tick, the time until its picture was painted.
    std::vector<Clock::time_point> shown;
    // Only pictures shown before the cut-off count toward the number shown and the gaps between
    // them.
    for (const auto& t : rec.shown)
        if (t < end)
            shown.push_back(t);
    std::vector<double> tickToShown, gaps;
    int ticks = 0, ticksWithout = 0;
    // For each tick before the cut-off, finds the first new picture at or after it. The delay
    // counts only if that picture came before the next tick; otherwise the tick counts as one
    // without a new picture. A tick at 100 ms with a picture at 112 ms gives 12 ms.
    for (size_t k = 0; k < rec.ticks.size(); ++k) {
        if (rec.ticks[k] >= end)
            break;
        ++ticks;
        // The last recorded tick has no next tick, so any later picture, even one after the
        // cut-off, is credited to it.
        const auto next = k + 1 < rec.ticks.size() ? rec.ticks[k + 1] : Clock::time_point::max();
        // lower_bound is valid because `shown` was appended in time order.
        const auto it = std::lower_bound(rec.shown.begin(), rec.shown.end(), rec.ticks[k]);
        if (it != rec.shown.end() && *it < next)
            tickToShown.push_back(
                std::chrono::duration<double, std::milli>(*it - rec.ticks[k]).count());
        else
            ++ticksWithout;
    }
    // The time between each pair of consecutive new pictures; only the longest is printed.
    for (size_t i = 1; i < shown.size(); ++i)
        gaps.push_back(std::chrono::duration<double, std::milli>(shown[i] - shown[i - 1]).count());

    // VmHWM, not getrusage(): Linux carries ru_maxrss over exec(), from the parent's image.
    long peakKb = -1;
    // Peak resident size in kB from /proc/self/status; it stays -1 if the file or the line is
    // missing.
    QFile status(QStringLiteral("/proc/self/status"));
    if (status.open(QIODevice::ReadOnly)) {
        const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("VmHWM:\\s+(\\d+) kB"))
                                              .match(QString::fromLatin1(status.readAll()));
        if (m.hasMatch())
            peakKb = m.captured(1).toLong();
    }
    // Only the presentation has a picture area. In the window the default QSize prints as -1 x -1.
    const QSize area = form.presentation() ? form.presentation()->pictureArea() : QSize();
    // Pictures alive: the heap in use at most over the picture on screen's bytes (the window's
    // own heap, its backing store, counts as a picture or so).
    const QImage last = rec.picture();
    // qMax with 1 avoids dividing by zero when nothing is shown. At 4 bytes a pixel, a 1200 x 750
    // picture is 3,600,000 bytes, so a heap peak of 18,000,000 bytes prints 5.0 pictures.
    const double pictureBytes = qMax(1.0, double(last.sizeInBytes()));
    // One line of key=value pairs that runShow parses; the keys here are the ones main looks up.
    std::printf("SHOW shown=%zu ticks=%d ticks_without=%d p50=%.2f p95=%.2f max_tick=%.2f "
                "max_gap=%.1f peak_kb=%ld area_w=%d area_h=%d paints=%d heap_kb=%lld "
                "pictures=%.1f decodes=%d\n",
                shown.size(), ticks, ticksWithout, percentile(tickToShown, 50),
                percentile(tickToShown, 95), percentile(tickToShown, 100), percentile(gaps, 100),
                peakKb, area.width(), area.height(), rec.paints, rec.heapMost / 1024,
                double(rec.heapMost) / pictureBytes, display::mostDecodesAtOnce());
    std::fflush(stdout);
    form.close();
    platform::setServices(nullptr);
    return 0;
}

// `screen`: the show in full screen on a screen of that size, else in the window. `options`:
// the behaviour settings turned on.
QMap<QString, double> runShow(const QString& folder, bool readAhead, double seconds,
                              QSize screen = {}, const QStringList& options = {},
                              bool busy = false) {
    // A busy machine: two CPU-bound processes, one for each core, at the show's priority.
    std::vector<std::unique_ptr<QProcess>> loops;
    // Each loop is `sh` spinning forever; the scope guard kills them and waits for them once
    // runShow returns, after the child has finished.
    for (int i = 0; busy && i < 2; ++i) {
        loops.push_back(std::make_unique<QProcess>());
        loops.back()->start(QStringLiteral("sh"),
                            {QStringLiteral("-c"), QStringLiteral("while :; do :; done")});
        if (!loops.back()->waitForStarted())
            qFatal("cannot start a busy loop");
    }
    const auto stopLoops = qScopeGuard([&loops] {
        for (auto& loop : loops) {
            loop->kill();
            loop->waitForFinished();
        }
    });
    QProcess child;
    // The child's warnings pass through to this process's stderr, while its stdout is kept for the
    // SHOW line.
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QTemporaryDir config;
    if (screen.isValid()) {
        // Qt's offscreen platform takes its screens from a file.
        const QString path = config.filePath(QStringLiteral("screen.json"));
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            qFatal("cannot write %s", qPrintable(path));
        file.write(QStringLiteral("{\"screens\": [{\"name\": \"bench\", \"x\": 0, \"y\": 0, "
                                  "\"width\": %1, \"height\": %2, \"logicalDpi\": 96, "
                                  "\"logicalBaseDpi\": 96, \"dpr\": 1}]}")
                       .arg(screen.width())
                       .arg(screen.height())
                       .toUtf8());
        file.close();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"),
                   QStringLiteral("offscreen:configfile=") + path);
        child.setProcessEnvironment(env);
    }
    // The child is this same program. Its six arguments match the check in main, where the program
    // name makes seven; "-" stands for no options so that the last argument is never empty.
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--show-child"), folder,
                 readAhead ? QStringLiteral("on") : QStringLiteral("off"), QString::number(seconds),
                 screen.isValid() ? QStringLiteral("full") : QStringLiteral("window"),
                 options.isEmpty() ? QStringLiteral("-") : options.join(u',')});
    // Allows the show's length plus a minute before giving up.
    if (!child.waitForFinished(int(seconds * 1000) + 60000))
        qFatal("the show did not end");
    QMap<QString, double> values;
    // Each pair's key is the text before the first '=' and its value the rest as a number, so
    // "p50=3.21" sets values["p50"] to 3.21; lines without the SHOW prefix are skipped.
    for (const QString& line : QString::fromUtf8(child.readAllStandardOutput()).split(u'\n')) {
        if (!line.startsWith(QLatin1String("SHOW ")))
            continue;
        for (const QString& pair : line.mid(5).split(u' ', Qt::SkipEmptyParts))
            values[pair.section(u'=', 0, 0)] = pair.section(u'=', 1).toDouble();
    }
    if (values.isEmpty())
        qFatal("the show printed no result");
    return values;
}

// ---- 4. header reader -------------------------------------------------------------------

// Bytes this process has read through read() and its kind so far.
qint64 bytesReadSoFar() {
    // rchar counts the bytes read through read() calls, whether or not they came from the page
    // cache. Opening unbuffered keeps QFile from adding reads of its own; the result is -1 where
    // the file or the field is missing.
    QFile f(QStringLiteral("/proc/self/io"));
    if (!f.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        return -1;
    const QByteArray text = f.readAll();
    const QRegularExpressionMatch m =
        QRegularExpression(QStringLiteral("rchar: (\\d+)")).match(QString::fromLatin1(text));
    return m.hasMatch() ? m.captured(1).toLongLong() : -1;
}

void measureHeader(const QStringList& files) {
    std::printf("\n4. Header reader (GetImageInfo type 3) against reading the whole file\n");
    std::printf("   %-30s%11s%14s%12s%18s%11s\n", "file", "size (MB)", "header bytes", "header ms",
                "whole-file bytes", "whole ms");
    // Reading /proc/self/io counts too: measure that once and take it off.
    const qint64 probe0 = bytesReadSoFar();
    const qint64 probe1 = bytesReadSoFar();
    const qint64 overhead = probe1 - probe0;
    for (const QString& path : files) {
        const qint64 before = bytesReadSoFar();
        // Asked for type 3, the reader must report ImageType 3 and the picture's size, or the
        // bench stops.
        const ImageInfo info = GetImageInfo(path, 3);
        const qint64 headerBytes = bytesReadSoFar() - before - overhead;
        if (info.ImageType != 3)
            qFatal("header reader failed on %s", qPrintable(path));
        std::vector<double> headerMs, wholeMs;
        // 200 header reads against 10 whole-file reads, each summed up by its median.
        for (int i = 0; i < 200; ++i) {
            const auto start = Clock::now();
            GetImageInfo(path, 3);
            headerMs.push_back(msSince(start));
        }
        qint64 wholeBytes = 0;
        for (int i = 0; i < 10; ++i) {
            const qint64 b = bytesReadSoFar();
            const auto start = Clock::now();
            QFile f(path);
            f.open(QIODevice::ReadOnly);
            const QByteArray all = f.readAll();
            wholeMs.push_back(msSince(start));
            // Overwritten on each pass, so the table shows the byte count of the last whole read.
            wholeBytes = bytesReadSoFar() - b - overhead;
            if (all.isEmpty())
                qFatal("cannot read %s", qPrintable(path));
        }
        // The size is in decimal megabytes (bytes / 1e6).
        std::printf("   %-30s%11.1f%14lld%12.3f%18lld%11.2f\n",
                    qPrintable(QStringLiteral("%1 (%2x%3)")
                                   .arg(QFileInfo(path).fileName())
                                   .arg(info.Width)
                                   .arg(info.Height)),
                    QFileInfo(path).size() / 1e6, headerBytes, median(headerMs), wholeBytes,
                    median(wholeMs));
    }
}

// ---- 5. start-up ------------------------------------------------------------------------

void measureStartup(const QString& picture, int runs) {
    // Starts the real executable, PIXELION_EXECUTABLE, once per run in a fresh profile. It reads
    // the program's start-up trace from stderr and keeps the times the trace reports, measured
    // from the program's main().
    std::printf("\n5. Start-up: pixelion with a 24 MP picture on its command line, offscreen, "
                "1280 x 800 window (median of %d runs; ms from main())\n",
                runs);
    std::vector<double> asked, got, painted;
    for (int run = 0; run < runs; ++run) {
        QTemporaryDir profile;
        // The window key uses "pixelion", the base name of the program started here.
        prepareProfile(profile.path(), QStringLiteral("pixelion"), 30, platform::twipsPerPixel());
        QProcess program;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        // USERPROFILE points the program at the temporary profile holding the prepared settings.
        env.insert(QStringLiteral("USERPROFILE"), profile.path());
        env.insert(QStringLiteral("QT_LOGGING_RULES"),
                   QStringLiteral("pixelion.startup.info=true"));
        program.setProcessEnvironment(env);
        program.setReadChannel(QProcess::StandardError);
        program.start(QStringLiteral(PIXELION_EXECUTABLE), {picture});
        const QRegularExpression askedLine(
            QStringLiteral("first picture asked for ([\\d.]+) ms, there ([\\d.]+) ms"));
        const QRegularExpression paintedLine(QStringLiteral("first picture painted ([\\d.]+) ms"));
        QString buffer;
        QRegularExpressionMatch a, p;
        const auto start = Clock::now();
        // Matching runs on everything collected so far, so a line split across two reads still
        // matches once it is complete; the wait gives up after 20 s.
        while (!(p = paintedLine.match(buffer)).hasMatch() && msSince(start) < 20000) {
            program.waitForReadyRead(200);
            buffer += QString::fromUtf8(program.readAllStandardError());
        }
        program.terminate(); // the program closes as on a request to end
        // If the program has not ended after 5 s, it is killed.
        if (!program.waitForFinished(5000))
            program.kill();
        // The "asked" line comes before the painted one, so it is already in the buffer; both must
        // be present, or the bench stops and prints the whole trace.
        a = askedLine.match(buffer);
        if (!a.hasMatch() || !p.hasMatch())
            qFatal("no start-up trace from pixelion: %s", qPrintable(buffer));
        asked.push_back(a.captured(1).toDouble());
        got.push_back(a.captured(2).toDouble());
        painted.push_back(p.captured(1).toDouble());
    }
    std::printf("   display asks for the picture  %8.1f\n", median(asked));
    std::printf("   display has the picture       %8.1f\n", median(got));
    std::printf("   first picture painted         %8.1f\n", median(painted));
}

// ---- 6. resizing --------------------------------------------------------------------------

// Drags the frame of the real window showing a 24 MP picture, the show stopped: 20 steps of
// 24 pixels, out and back, each delivered as the window system delivers a drag.
void measureResize(frmStart& form, const QString& picture) {
    std::printf(
        "\n6. Resizing: 20 steps of 24 px, frmStart showing a 24 MP picture, show stopped\n");
    if (!fbGetShowFile(picture))
        qFatal("cannot list %s", qPrintable(picture));
    // The show is started and stopped at once, and read-ahead is let finish, so the steps begin
    // with no decode in flight.
    form.fCtrlSlideShow(true);
    form.fCtrlSlideShow(false);
    waitForReadAhead(form);
    std::vector<double> steps;
    // Counts decodes both during the steps and during the wait after them.
    const DecodeCounter decodes(form.pictures());
    for (int i = 0; i < 20; ++i) {
        // Ten steps grow the window by 24 px each way, and ten shrink it, ending at the starting
        // size.
        const int d = i < 10 ? 24 : -24;
        const QSize before = form.imgViewer->picture().size();
        const auto start = Clock::now();
        form.resize(form.width() + d, form.height() + d);
        // A step ends when the viewer holds a picture of a new size, or after 5 s.
        while (form.imgViewer->picture().size() == before && msSince(start) < 5000)
            QCoreApplication::processEvents();
        steps.push_back(msSince(start));
        // The next step comes 40 ms later, as a drag of the frame delivers them.
        const auto pause = Clock::now();
        while (msSince(pause) < 40)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    // A snapshot taken before the final wait separates decodes during the steps from those started
    // after the last step.
    const int duringSteps = decodes.here + decodes.onWorker;
    waitForReadAhead(form);
    std::printf("   user-interface time per step, p50 / p95 / max (ms)  %.2f / %.2f / %.2f   "
                "(target p95 <= 15)\n",
                percentile(steps, 50), percentile(steps, 95), percentile(steps, 100));
    std::printf("   decodes started during the steps  %d   (target 0); after them  %d\n",
                duringSteps, decodes.here + decodes.onWorker - duringSteps);
}

// ---- 8. slide lists ------------------------------------------------------------------------

// The same 10 000 pictures in one folder and in 100 (the named file's and 99 below it), for
// the listing with SubFolder; made once.
void ensureListFolders(const QString& folder, QString& flat, QString& tree) {
    // The "list-done" marker is written last, so an interrupted creation is redone on the next
    // run.
    flat = folder + QStringLiteral("/list-flat");
    tree = folder + QStringLiteral("/list-tree");
    const QString done = folder + QStringLiteral("/list-done");
    if (QFileInfo::exists(done))
        return;
    std::printf("  making 2 x 10 000 small pictures\n");
    std::fflush(stdout);
    // One tiny JPEG encoded in memory and written 20 000 times, so the listing cost does not
    // depend on picture content.
    QByteArray jpeg;
    {
        QBuffer buffer(&jpeg);
        buffer.open(QIODevice::WriteOnly);
        QImage image(16, 12, QImage::Format_RGB32);
        image.fill(Qt::darkCyan);
        image.save(&buffer, "JPG");
    }
    for (int i = 0; i < 10000; ++i) {
        const QString name = QStringLiteral("p%1.jpg").arg(i, 5, 10, QChar(u'0'));
        // Files 0 to 99 go into the tree's top folder and the rest into f001 to f099: i = 4321
        // lands in f043, so each folder holds 100 files.
        const QString sub =
            i < 100 ? QString() : QStringLiteral("/f%1").arg(i / 100, 3, 10, QChar(u'0'));
        QDir().mkpath(flat);
        QDir().mkpath(tree + sub);
        writeFile(flat + u'/' + name, jpeg);
        writeFile(tree + sub + u'/' + name, jpeg);
    }
    writeFile(done, QByteArray());
}

void measureLists(const QString& pictureFolder, int runs) {
    QString flat, tree;
    ensureListFolders(pictureFolder, flat, tree);
    std::printf("\n8. Slide lists: fbGetShowFile over 10 000 pictures, the log at level 1 (median "
                "of %d; ms)\n",
                3 * runs);
    QTemporaryDir profile;
    BenchServices services(profile.path());
    platform::setServices(&services);
    // Sets up the program's debug log in the bench's own profile before the listings are timed;
    // resetDebugLog below undoes it.
    gDebugLog(97, QString(), 1, QStringLiteral("bench"), 0, 1, gsGetUserDataFolder());
    const auto time = [&](const QString& folder, bool subFolder) {
        SlideSettings.SubFolder = subFolder;
        std::vector<double> ms;
        // Pass 0 is left untimed; with runs = 3 there are 10 passes and 9 timed.
        for (int run = 0; run <= 3 * runs; ++run) { // the first one warms the caches
            const auto start = Clock::now();
            // Every listing must find exactly 10 000 names. In the tree, that happens only with
            // SubFolder on, which reaches the 99 folders below the named file's folder.
            if (!fbGetShowFile(folder + QStringLiteral("/p00000.jpg")) || sFile.size() != 10000)
                qFatal("cannot list %s", qPrintable(folder));
            if (run > 0)
                ms.push_back(msSince(start));
        }
        return median(ms);
    };
    // The flat folder with SubFolder off and on, and the tree with it on.
    const double one = time(flat, false), oneSub = time(flat, true), hundred = time(tree, true);
    std::printf("   one folder                              %10.1f\n", one);
    std::printf("   one folder, SubFolder on                %10.1f\n", oneSub);
    std::printf("   100 folders, SubFolder on               %10.1f   (%.2f x one folder, "
                "%.2f x with SubFolder on; target <= 1.5)\n",
                hundred, hundred / one, hundred / oneSub);
    // The global settings, the log and the services go back to their defaults before the next
    // section.
    SlideSettings.SubFolder = false;
    resetDebugLog();
    platform::setServices(nullptr);

    std::vector<double> shuffle, pass;
    for (int run = 0; run < 20; ++run) {
        ShowOrder order;
        auto start = Clock::now();
        // The timed first pass over 100 000 names.
        order.begin(100000, 0);
        shuffle.push_back(msSince(start));
        // Moves to the last position, so the next step crosses into a new pass.
        order.step(99999);
        start = Clock::now();
        order.step(+1); // into the next pass, shuffled here
        pass.push_back(msSince(start));
    }
    std::printf("   random order of 100 000 names: first pass %.1f ms, the next at its end %.1f ms "
                "(median of 20)\n",
                median(shuffle), median(pass));
}

} // namespace

int main(int argc, char* argv[]) {
    platform::returnPictureMemoryPromptly(); // as the program does
    // A platform chosen from outside is kept; otherwise offscreen is used, and child processes
    // inherit it.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    // Child mode: folder, "on"/"off" read-ahead, seconds, "full"/"window", and options joined by
    // commas or "-".
    if (args.size() >= 7 && args[1] == QLatin1String("--show-child"))
        return runShowChild(args[2], args[3] == QLatin1String("on"), args[4].toDouble(),
                            args[5] == QLatin1String("full"),
                            args[6] == QLatin1String("-") ? QStringList() : args[6].split(u','));

    // Defaults: the build's picture folder, 10 s shows, 3 runs, and all sections 1 to 8.
    QString pictureFolder = QStringLiteral(PIXELION_BENCH_PICTURES);
    double seconds = 10;
    int runs = 3;
    QString parts = QStringLiteral("12345678");
    // Options come in name/value pairs; unknown names are ignored, and a bad number reads as 0.
    for (int i = 1; i + 1 < args.size(); i += 2) {
        if (args[i] == QLatin1String("--pictures"))
            pictureFolder = args[i + 1];
        else if (args[i] == QLatin1String("--seconds"))
            seconds = args[i + 1].toDouble();
        else if (args[i] == QLatin1String("--runs"))
            runs = args[i + 1].toInt();
        else if (args[i] == QLatin1String("--parts"))
            parts = args[i + 1];
    }
    // "--parts 15" runs only sections 1 and 5. The sections still come out in the code's own
    // order: 1, 2/3, 7, 8, 4, 6, 5.
    const auto wanted = [&parts](char part) { return parts.contains(QLatin1Char(part)); };

    std::printf("pixelion_bench: pictures in %s, load average %s, %d cores\n",
                qPrintable(pictureFolder), qPrintable(loadAverage()), QThread::idealThreadCount());
    // Pictures are made before any timing; the load average is printed again because making them
    // loads the machine.
    const Pictures pictures = ensurePictures(pictureFolder);
    std::printf("load average after making pictures: %s\n", qPrintable(loadAverage()));

    // 1. in this process, through the real window.
    if (wanted('1')) {
        withWindow([&](frmStart& form) {
            QList<QPair<QString, DisplayCost>> rows;
            rows << qMakePair(QStringLiteral("24 MP"), measureDisplay(form, pictures.p24, runs));
            rows << qMakePair(QStringLiteral("12 MP"), measureDisplay(form, pictures.p12, runs));
            printDisplay(rows, runs);
        });
    }

    // 2. and 3. each in a process of its own, so that its peak memory is its own.
    if (wanted('2') || wanted('3')) {
        std::printf("\n2. The show: frmStart, Interval 1 (100 ms), %d pictures of 24 MP, %.0f s\n",
                    12, seconds);
        std::printf("   %-22s%8s%12s%14s%10s%10s%10s%14s%8s\n", "", "shown", "per second",
                    "ticks w/o new", "p50 ms", "p95 ms", "max ms", "longest gap", "paints");
        struct Row {
            const char* name;
            bool readAhead;
            QStringList options;
            bool busy = false;
        };
        // The rows at index 4 and 5 are the two busy ones; the ratio printed below reads them by
        // index, so the order matters.
        const Row rows[] = {{"read-ahead", true, {}},
                            {"read-ahead, fade", true, {QStringLiteral("Fade")}},
                            {"read-ahead, random", true, {QStringLiteral("Random")}},
                            {"no read-ahead", false, {}},
                            {"read-ahead, 2 busy", true, {}, true},
                            {"no read-ahead, 2 busy", false, {}, true}};
        QList<QMap<QString, double>> show;
        for (const Row& row : rows) {
            // Each row is a separate child process, so no row's memory or cache carries over to
            // the next.
            show << runShow(pictures.showFolder, row.readAhead, seconds, {}, row.options, row.busy);
            const QMap<QString, double>& v = show.last();
            std::printf("   %-22s%8.0f%12.2f%14.0f%10.2f%10.2f%10.2f%14.1f%8.0f\n", row.name,
                        v["shown"], v["shown"] / seconds, v["ticks_without"], v["p50"], v["p95"],
                        v["max_tick"], v["max_gap"], v["paints"]);
        }
        std::printf(
            "   targets (read-ahead): >= 9.9 per second, longest gap <= 130 ms, p95 < 10 ms;"
            " with fade at least as many as without\n");
        // A zero count in the busy no-read-ahead row prints 0 instead of dividing by zero.
        std::printf("   with two busy loops (\"2 busy\"): read-ahead / no read-ahead = %.2f "
                    "(target >= 1.3)\n",
                    show[5]["shown"] > 0 ? show[4]["shown"] / show[5]["shown"] : 0.0);
        std::printf(
            "\n3. Peak resident memory of the show process (targets with read-ahead: <= 56 MB, "
            "<= 64 MB with two busy loops), the"
            " heap in use at most,\n   that as pictures of the box (the window's own heap"
            " included), and the most decodes at once\n");
        std::printf("   %-22s%10s%12s%10s%9s\n", "", "peak MB", "heap MB", "pictures", "decodes");
        // The memory table reads the same results as the show table, row by row.
        for (qsizetype i = 0; i < show.size(); ++i)
            std::printf("   %-22s%10.1f%12.1f%10.1f%9.0f\n", rows[i].name,
                        show[i]["peak_kb"] / 1024.0, show[i]["heap_kb"] / 1024.0,
                        show[i]["pictures"], show[i]["decodes"]);
    }

    // 7. the show in full screen, in a process of its own on a screen of each size.
    if (wanted('7')) {
        std::printf("\n7. The show in full screen: Interval 1 (100 ms), %d pictures of 24 MP, "
                    "%.0f s, read-ahead\n",
                    12, seconds);
        std::printf("   %-22s%8s%12s%14s%10s%10s%14s%10s%8s%10s%9s\n", "screen", "shown",
                    "per second", "ticks w/o new", "p50 ms", "p95 ms", "longest gap", "peak MB",
                    "paints", "pictures", "decodes");
        // Four runs: two screen sizes, each without and with fade.
        for (const QSize screen : {QSize(1600, 1000), QSize(1920, 1080)}) {
            for (const bool fade : {false, true}) {
                const QMap<QString, double> v =
                    runShow(pictures.showFolder, true, seconds, screen,
                            fade ? QStringList{QStringLiteral("Fade")} : QStringList());
                // The label uses the picture area the child reported, not the screen size asked
                // for.
                std::printf("   %-22s%8.0f%12.2f%14.0f%10.2f%10.2f%14.1f%10.1f%8.0f%10.1f%9.0f\n",
                            qPrintable(QStringLiteral("%1 x %2%3")
                                           .arg(v["area_w"])
                                           .arg(v["area_h"])
                                           .arg(fade ? QStringLiteral(", fade") : QString())),
                            v["shown"], v["shown"] / seconds, v["ticks_without"], v["p50"],
                            v["p95"], v["max_gap"], v["peak_kb"] / 1024.0, v["paints"],
                            v["pictures"], v["decodes"]);
            }
        }
        std::printf("   target (1600 x 1000): 10 per second, with fade too; 1920 x 1080 has none "
                    "(1/2-scale decodes)\n");
    }

    if (wanted('8'))
        measureLists(pictureFolder, runs);

    if (wanted('4'))
        measureHeader({pictures.p12.first(), pictures.p24.first(), pictures.big});

    if (wanted('6'))
        withWindow([&](frmStart& form) { measureResize(form, pictures.p24.first()); });

    if (wanted('5')) {
        QTemporaryDir profile;
        BenchServices services(profile.path());
        // The start-up section runs with services pointing at a temporary profile, and unsets them
        // afterwards.
        platform::setServices(&services);
        measureStartup(pictures.p24.first(), 7);
        platform::setServices(nullptr);
    }
    std::printf("\nload average at the end: %s\n", qPrintable(loadAverage()));
    return 0;
}
