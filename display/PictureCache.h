#pragma once
// The slides' pictures at the size of their box: the one on screen and those decoded ahead of
// their turn on worker threads. The main window owns one; closing it calls the decodes off.
//
// Threads: every member function runs on the user-interface thread (the thread that made the
// cache), and so do its signals. Decodes run on the cache's own worker pool and touch nothing
// but the file they read, the picture they make and the cache's two decode slots.
#include <atomic>
#include <functional>
#include <memory>
#include <semaphore>

#include <QFutureWatcher>
#include <QImage>
#include <QList>
#include <QObject>
#include <QSize>
#include <QString>
#include <QThreadPool>

namespace display {

// What tells one content of a file from another without reading it.
struct FileStamp {
    QString path;
    qint64 size = -1;
    qint64 modified = 0; // the file system's own clock, in its own resolution (ns on Linux)

    bool isValid() const { return size >= 0; }
    bool operator==(const FileStamp&) const = default;
    // Invalid when the file cannot be examined. Any thread.
    static FileStamp of(const QString& path);
};

class PictureCache : public QObject {
    Q_OBJECT
public:
    // `workers` decodes run side by side ahead of their turn; 0 decodes every picture when it
    // is shown. Two keep up with the shortest interval on two cores; more would only take the
    // processor from the window.
    explicit PictureCache(int workers = 2, QObject* parent = nullptr);
    // Calls off what has not started and waits for the decodes under way.
    ~PictureCache() override;

    // While a window is being resized, a picture that only a new decode could make sharp is
    // made from what is held, and made sharp later by refine().
    enum class Resizing { No, Yes };

    // The picture of `path` at `box` pixels: the one held when the file is unchanged (path,
    // size, modification time); else the decode of it under way, waited for; else made from a
    // larger picture of it held (a resample, no decode); else decoded here, in a decode slot
    // (waited for while two decodes run), after `beforeDecodingHere` has run (it may start
    // other decodes beside this one). Throws as decodeForBox() does.
    QImage picture(const QString& path, QSize box, Resizing resizing = Resizing::No,
                   const std::function<void()>& beforeDecodingHere = {});
    // Runs the events other than the user's input until no decode of `path` is under way on a
    // worker: start-up, so that the window paints while its picture decodes, and is framed by
    // the window manager before the box the picture is fitted to is measured. The caller keeps
    // what those events may do safe.
    void waitRunningEvents(const QString& path);

    // Decodes `path` for `box` on a worker, unless it is held or under way already. A decode
    // that fails is not held: its error shows when the slide is displayed. A `guess` (the box
    // start-up expects before the window exists) is decoded at the decoder's scale that covers
    // it and waited for by any smaller box, which is then its one resample.
    void readAhead(const QString& path, QSize box, bool guess = false);

    // After a resize has settled: when the picture held for `path` at `box` was made from a
    // picture too small for it, decodes it again on a worker; pictureRefined() brings it.
    void refine(const QString& path, QSize box);

    // Keeps only what is held or being decoded for these files: the slide on screen and those
    // about to come.
    void retain(const QStringList& paths);
    // Calls off every decode and keeps only what was held for `path` (a new layout: nothing
    // else fits any box).
    void keepOnly(const QString& path);
    // Calls off every decode: one that has not started does not; one under way is not held
    // unless its slide is asked for again before it ends.
    void cancel();
    void clear();

    // True when a decode on a worker is waiting or running, called off or not.
    bool isReadingAhead() const { return !m_jobs.isEmpty(); }
    // The same, not counting decodes that have ended but whose picture is not taken yet.
    bool isDecodingAhead() const;
    // How many pictures are held, at most capacity().
    int size() const { return int(m_entries.size()); }
    // The picture on screen and the two decoded for the next ticks, or the next and previous.
    static constexpr int capacity() { return 3; }

Q_SIGNALS:
    // A decode begins, on a worker or on the calling thread.
    void decodeStarted(const QString& path, QSize box, bool onWorker);
    // A decode on a worker ended: held, or failed or called off.
    void readAheadDone(const QString& path, QSize box, bool held);
    // refine() made the picture of `path` at `box` from a new decode.
    void pictureRefined(const QString& path, QSize box, const QImage& picture);

private:
    struct Entry {
        FileStamp stamp;
        QSize box;
        QImage picture;
        bool coarse = false; // made from a picture smaller than the box
        bool guess = false;  // start-up's guess: it serves the boxes the window tries first
    };
    struct Result {
        FileStamp stamp;
        QImage picture;
        bool stopped = false; // called off and stopped before its end
    };
    struct Job {
        QString path;
        QSize box;
        bool guess = false;
        bool refining = false;
        QFutureWatcher<Result>* watcher = nullptr;
        // Waiting, decoding or called off: a decode called off while it runs stops at its next
        // row, unless its slide is wanted again before that.
        std::shared_ptr<std::atomic<int>> state;
        bool calledOff() const { return *state == kCalledOff; }
    };
    enum { kWaiting, kDecoding, kCalledOff };

    void start(const QString& path, QSize box, bool guess, bool refining);
    void finished(QFutureWatcher<Result>* watcher);
    void callOff(qsizetype index);
    Job* jobFor(const QString& path, QSize box);
    Job* coveringJob(const QString& path, QSize box);
    Entry* find(const FileStamp& stamp, QSize box);
    void insert(Entry entry);

    // Every decode, here or on a worker, runs in one of two slots: more at once than the slide
    // due and one more would only take memory and the processor from it.
    std::counting_semaphore<2> m_slots{2};
    QThreadPool m_pool;
    int m_workers;
    QList<Entry> m_entries; // most recently used first
    QList<Job> m_jobs;
};

} // namespace display
