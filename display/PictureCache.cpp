#include "PictureCache.h"

#include <memory>
#include <optional>

#include <QCoreApplication>
#include <QEventLoop>
#include <QPointer>
#include <QPromise>
#include <QStringList>
#include <QtConcurrent/QtConcurrentRun>

#include "DirSearch.h"
#include "JpegDecoder.h"
#include "PictureLoader.h"

namespace display {

namespace {

bool covers(const QImage& image, QSize box) {
    const QSize wanted = box.expandedTo(QSize(1, 1));
    return !image.isNull() && image.width() >= wanted.width() && image.height() >= wanted.height();
}

bool covers(QSize larger, QSize box) {
    return larger.width() >= box.width() && larger.height() >= box.height();
}

// At start-up the window is being made beside the first picture's decode. A smaller file is
// decoded in about the time that takes (some 60 ms here for 5 MB), and a second core would
// only be taken from the window: on the screen such a picture came 8-15 ms later with it.
constexpr qint64 kTwoCoresAtStartUp = qint64(6) << 20;

} // namespace

FileStamp FileStamp::of(const QString& path) {
    const std::optional<platform::FileSizeAndTime> found = platform::fileSizeAndTime(path);
    if (!found)
        return {};
    return {path, found->size, found->modified};
}

namespace {

// One of the cache's decode slots, taken for as long as it lives.
class Slot {
public:
    explicit Slot(std::counting_semaphore<2>& slots) : m_slots(slots) { m_slots.acquire(); }
    ~Slot() { m_slots.release(); }
    Slot(const Slot&) = delete;
    Slot& operator=(const Slot&) = delete;

private:
    std::counting_semaphore<2>& m_slots;
};

} // namespace

PictureCache::PictureCache(int workers, QObject* parent)
    : QObject(parent), m_workers(qMax(0, workers)) {
    // A refinement after a resize needs a worker even when nothing is read ahead.
    m_pool.setMaxThreadCount(qMax(1, m_workers));
}

PictureCache::~PictureCache() {
    cancel();
    m_pool.waitForDone();
}

QImage PictureCache::picture(const QString& path, QSize box, Resizing resizing,
                             const std::function<void()>& beforeDecodingHere) {
    // Taken before anything is read: a file changed after this shows anew next time.
    const FileStamp stamp = FileStamp::of(path);
    if (stamp.isValid()) {
        if (Entry* held = find(stamp, box)) {
            const QImage found = held->picture;
            m_entries.move(held - m_entries.data(), 0); // the most recently used first
            return found;
        }
        // Its decode under way, even one called off, or the start-up decode whose picture
        // covers this box: never a second decode of the same picture beside it. One that had
        // stopped when it was wanted again starts anew, and is waited for in turn.
        Job* job = jobFor(path, box);
        if (!job)
            job = coveringJob(path, box);
        for (; job; job = jobFor(path, box)) {
            int calledOff = kCalledOff;
            job->state->compare_exchange_strong(calledOff, kDecoding);
            QPointer<QFutureWatcher<Result>> watcher = job->watcher;
            const bool taken =
                !watcher || std::none_of(m_jobs.cbegin(), m_jobs.cend(),
                                         [&](const Job& j) { return j.watcher == watcher.data(); });
            if (!taken) {
                watcher->waitForFinished();
                finished(watcher);
            }
            if (Entry* held = find(stamp, box))
                return held->picture;
        }
        // A larger picture of the same file resamples to this box as well as a decode would;
        // while resizing, a smaller one stands in until refine().
        for (const Entry& e : std::as_const(m_entries)) {
            const bool larger = covers(e.picture, box);
            if (e.stamp != stamp || (!larger && resizing == Resizing::No))
                continue;
            Entry made{stamp, box, fitToBox(e.picture, box), !larger, false};
            insert(made);
            return made.picture;
        }
    }

    // The slide due takes its slot before the decode it starts beside it can take the last.
    const Slot slot(m_slots);
    if (beforeDecodingHere)
        beforeDecodingHere();
    Q_EMIT decodeStarted(path, box, false);
    // With a decode on a worker beside it, each has a core, as the read-ahead has; alone, it
    // may take both.
    const QImage found =
        decodeForBox(path, box, isDecodingAhead() ? Cores::One : Cores::BothWhenFree).image;
    if (stamp.isValid())
        insert({stamp, box, found, false, false});
    return found;
}

void PictureCache::waitRunningEvents(const QString& path) {
    for (;;) {
        const auto job = std::find_if(m_jobs.cbegin(), m_jobs.cend(), [&](const Job& j) {
            return j.path == path && !j.watcher->isFinished();
        });
        if (job == m_jobs.cend())
            return;
        // Its end is a signal, and finished() (connected first) takes the picture out of the
        // future; the watcher it lets go may be deleted before the loop returns.
        QEventLoop loop;
        connect(job->watcher, &QFutureWatcherBase::finished, &loop, &QEventLoop::quit);
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    }
}

void PictureCache::readAhead(const QString& path, QSize box, bool guess) {
    if (m_workers == 0)
        return;
    if (Job* job = jobFor(path, box)) {
        // Called off while it decodes: wanted again, it is held when it ends.
        int decoding = kCalledOff;
        job->state->compare_exchange_strong(decoding, kDecoding);
        return;
    }
    const FileStamp stamp = FileStamp::of(path);
    if (stamp.isValid() && find(stamp, box))
        return;
    start(path, box, guess, false);
}

void PictureCache::refine(const QString& path, QSize box) {
    const FileStamp stamp = FileStamp::of(path);
    const Entry* held = stamp.isValid() ? find(stamp, box) : nullptr;
    if (held && held->coarse && !jobFor(path, box))
        start(path, box, false, true);
}

void PictureCache::start(const QString& path, QSize box, bool guess, bool refining) {
    auto* watcher = new QFutureWatcher<Result>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher] { finished(watcher); });
    const auto state = std::make_shared<std::atomic<int>>(kWaiting);
    m_jobs.append({path, box, guess, refining, watcher, state});
    Q_EMIT decodeStarted(path, box, true);
    // Before the application object exists its making must not race Qt's search for the
    // file's reader on the worker: the file is opened here then.
    std::shared_ptr<PictureReader> opened;
    if (!QCoreApplication::instance()) {
        try {
            opened = std::make_shared<PictureReader>(path);
        } catch (...) {
            // The worker meets the same failure and holds nothing.
        }
    }
    // The worker reads the file and makes the picture; nothing else.
    std::counting_semaphore<2>& slots = m_slots; // the pool's decodes end before the cache
    watcher->setFuture(QtConcurrent::run(&m_pool, [path, box, guess, opened, &slots,
                                                   state](QPromise<Result>& promise) {
        try {
            const Slot slot(slots);
            int waiting = kWaiting;
            if (!state->compare_exchange_strong(waiting, kDecoding))
                return; // called off before it began
            Result result;
            result.stamp = FileStamp::of(path);
            if (!result.stamp.isValid())
                return;
            // Called off, the decode stops at its next row and frees its slot.
            const auto calledOff = [&state] { return *state == kCalledOff; };
            try {
                // Start-up's guess comes at the decoder's scale, to be fitted once to the
                // real box; it is the first picture, on both cores once they are free.
                const bool bothCores = guess && result.stamp.size >= kTwoCoresAtStartUp;
                result.picture =
                    (opened ? opened : std::make_shared<PictureReader>(path))
                        ->read(box, calledOff, guess, bothCores ? Cores::BothWhenFree : Cores::One)
                        .image;
            } catch (const DecodeCalledOff&) {
                result.stopped = true;
            }
            promise.addResult(std::move(result));
        } catch (...) {
            // Not held: the same failure shows when the slide is displayed.
        }
    }));
}

void PictureCache::finished(QFutureWatcher<Result>* watcher) {
    const auto job = std::find_if(m_jobs.begin(), m_jobs.end(),
                                  [watcher](const Job& j) { return j.watcher == watcher; });
    if (job == m_jobs.end())
        return; // already taken by picture(), or called off
    const Job done = *job;
    m_jobs.erase(job);
    watcher->disconnect(this);
    watcher->deleteLater();
    QFuture<Result> future = watcher->future();
    // Taken, not copied: the watcher lives on until the outermost round of events deletes it,
    // and a show faster than its decodes may not get there for many pictures.
    const Result result = future.resultCount() > 0 ? future.takeResult() : Result{};
    if (result.stopped && !done.calledOff()) {
        // Wanted again after it had stopped: it starts anew.
        start(done.path, done.box, done.guess, done.refining);
        return;
    }
    const bool held = !done.calledOff() && !result.picture.isNull();
    if (held) {
        // A guess is held at its own size, which covers the box it was made for.
        insert({result.stamp, done.guess ? result.picture.size() : done.box, result.picture, false,
                done.guess});
        if (done.refining)
            Q_EMIT pictureRefined(done.path, done.box, result.picture);
    }
    Q_EMIT readAheadDone(done.path, done.box, held);
}

bool PictureCache::isDecodingAhead() const {
    return std::any_of(m_jobs.cbegin(), m_jobs.cend(),
                       [](const Job& job) { return !job.watcher->isFinished(); });
}

PictureCache::Job* PictureCache::jobFor(const QString& path, QSize box) {
    for (Job& job : m_jobs)
        if (job.path == path && job.box == box)
            return &job;
    return nullptr;
}

PictureCache::Job* PictureCache::coveringJob(const QString& path, QSize box) {
    for (Job& job : m_jobs)
        if (job.path == path && job.guess && !job.calledOff() && covers(job.box, box))
            return &job;
    return nullptr;
}

PictureCache::Entry* PictureCache::find(const FileStamp& stamp, QSize box) {
    for (Entry& e : m_entries)
        if (e.stamp == stamp && e.box == box)
            return &e;
    return nullptr;
}

void PictureCache::insert(Entry entry) {
    // One picture a file: a file's other sizes belong to layouts that are gone. Start-up's
    // guess stays while the window settles on its size.
    m_entries.removeIf([&](const Entry& e) {
        return e.stamp.path == entry.stamp.path && !(e.guess && e.stamp == entry.stamp);
    });
    m_entries.prepend(std::move(entry));
    while (m_entries.size() > capacity())
        m_entries.removeLast();
}

void PictureCache::retain(const QStringList& paths) {
    // Start-up's guess has served its purpose once the window reads ahead.
    m_entries.removeIf([&](const Entry& e) { return e.guess || !paths.contains(e.stamp.path); });
    // A decode for a slide no longer wanted would take the place of one that is.
    for (qsizetype i = m_jobs.size() - 1; i >= 0; --i)
        if (!paths.contains(m_jobs[i].path))
            callOff(i);
}

void PictureCache::keepOnly(const QString& path) {
    cancel();
    retain({path});
}

void PictureCache::callOff(qsizetype index) {
    Job& job = m_jobs[index];
    int waiting = kWaiting, decoding = kDecoding;
    if (job.state->compare_exchange_strong(waiting, kCalledOff)) {
        // Not begun: it never will, and the pool skips it.
        const Job gone = m_jobs.takeAt(index);
        gone.watcher->disconnect(this);
        gone.watcher->future().cancel();
        gone.watcher->deleteLater();
        Q_EMIT readAheadDone(gone.path, gone.box, false);
    } else {
        // Under way: it runs to its end (a read cannot be stopped), and ends not held unless
        // its slide is wanted again meanwhile.
        job.state->compare_exchange_strong(decoding, kCalledOff);
    }
}

void PictureCache::cancel() {
    for (qsizetype i = m_jobs.size() - 1; i >= 0; --i)
        callOff(i);
}

void PictureCache::clear() {
    cancel();
    m_entries.clear();
}

} // namespace display
