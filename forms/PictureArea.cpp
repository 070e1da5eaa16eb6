#include "PictureArea.h"

#include <utility>

#include <QFileInfo>
#include <QPainter>
#include <QScopedValueRollback>
#include <QThread>
#include <QTimer>
#include <QWindow>

#include "EventGuard.h"
#include "Files.h"
#include "GetImage.h"
#include "MainLayout.h"
#include "PictureFit.h"
#include "Services.h"
#include "SlideShow.h"
#include "StartupTrace.h"
#include "Twips.h"
#include "mdlComCtrlFile.h"
#include "mdlComCtrlString.h"
#include "mdlComDebug.h"
#include "mdlComSlideIni.h"
#include "mdlComWinPos.h"
#include "mdlSlideDef.h"
#include "mdlSlideSys.h"

namespace {
// Reading ahead waits this long for the size of a window being resized to be still, and for
// a window not yet on screen to paint.
constexpr int kResizeSettleMs = 250;
constexpr int kFirstPaintWaitMs = 500;
} // namespace

// ---- ImageBox -------------------------------------------------------------------------------

void ImageBox::setPicture(const QImage& picture) {
    m_picture = picture;
    update();
}

void ImageBox::setPictureOpacity(qreal opacity) {
    if (qFuzzyCompare(opacity, m_opacity))
        return;
    m_opacity = opacity;
    update();
}

void ImageBox::paintEvent(QPaintEvent*) {
    if (m_picture.isNull())
        return;
    QPainter painter(this);
    painter.setOpacity(m_opacity);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(rect(), m_picture); // stretched to the box
    if (!m_paintedOnce) {
        m_paintedOnce = true;
        qCInfo(display::lcStartup, "first picture painted %.1f ms after start",
               display::msSinceProcessStart());
    }
}

// ---- PictureArea ----------------------------------------------------------------------------

PictureArea::PictureArea(QWidget* window, QWidget* frame, ImageBox* box, SlideShow* show,
                         std::unique_ptr<display::PictureCache> cache)
    : QObject(window), m_window(window), m_frame(frame), m_box(box), m_show(show),
      m_cache(cache ? std::move(cache) : std::make_unique<display::PictureCache>()),
      m_readAhead(*m_cache) {
    m_settle = new QTimer(this);
    m_settle->setObjectName(QStringLiteral("tmrReadAhead"));
    m_settle->setSingleShot(true);
    connect(m_settle, &QTimer::timeout, this, [this] { guarded("settled", [&] { settled(); }); });
    // A picture made coarse during a resize, decoded again for its box: the same slide at the
    // same size, only sharper, so nothing but the pixels changes.
    connect(m_cache.get(), &display::PictureCache::pictureRefined, this,
            [this](const QString& path, QSize size, const QImage& picture) {
                if (!m_box->isHidden() && hasSlide() && path == slideView().path(gnShowNo) &&
                    size == m_box->picture().size())
                    m_box->setPicture(picture);
            });
    m_box->installEventFilter(this);
    m_frame->installEventFilter(this);
    m_fade = new Crossfade(this);
    m_fadingOut = new FadingPicture(m_frame, *m_fade);
    connect(m_fade, &Crossfade::frame, this,
            [this] { guarded("fadeFrame", [&] { fadeFrame(); }); });
}

PictureArea::~PictureArea() {
    delete m_presentation;
}

bool PictureArea::hasSlide() const {
    return gnShowNo >= 0 && gnShowNo < sFile.size();
}

display::SlideView PictureArea::slideView() const {
    display::SlideView view;
    view.folder = gsShowFolder;
    view.names = sFile;
    view.shown = gnShowNo;
    view.running = m_show->timer()->isActive();
    if (m_show->shuffled()) {
        view.slideAt = [show = m_show](qint32 offset) { return show->slideAt(offset); };
        view.place = m_show->place(gnShowNo);
    }
    return view;
}

display::AreaView PictureArea::areaView() const {
    if (m_presentation) {
        // The whole screen at its device pixels.
        const QSize area = m_presentation->pictureArea();
        const double tpp = platform::twipsPerPixel();
        return {float(area.width() * tpp), float(area.height() * tpp), tpp, 1.0, true};
    }
    const TwipsRect area = twipsOf(m_frame);
    return {area.Width, area.Height, platform::twipsPerPixel(), m_window->devicePixelRatioF()};
}

QSize PictureArea::boxPixels() const {
    const TwipsRect box = twipsOf(m_box);
    return display::boxPixelSize(box.Width, box.Height, platform::twipsPerPixel(),
                                 m_window->devicePixelRatioF());
}

void PictureArea::fitBox(const QString& hsPath, qint32 hnType) {
    // The header is read once: its size and its orientation.
    const MeasuredPicture measured = measurePicture(hsPath, hnType);
    const ImageInfo& info = measured.info;
    gDebugLog(4, QStringLiteral("[GetImagSize]　Width=[") + QString::number(info.Width) +
                     QStringLiteral("]/Height=[") + QString::number(info.Height) +
                     QStringLiteral("]/BPP=[") + QString::number(info.BPP) + QStringLiteral("]"));
    const TwipsRect area = twipsOf(m_frame);
    const float AW = area.Width;
    const float AH = area.Height;
    gDebugLog(4, QStringLiteral("[GetFieldSize1]　Width=[") + formatSingle(AW) +
                     QStringLiteral("]/Height=[") + formatSingle(AH) + QStringLiteral("]"));
    const PictureBox fit = fitShownPicture(info, measured.orientation, AW, AH);
    TwipsRect box = twipsOf(m_box);
    gDebugLog(4, QStringLiteral("[GetFieldSize2Bef]　Width=[") + formatSingle(box.Width) +
                     QStringLiteral("]/Height=[") + formatSingle(box.Height) + QStringLiteral("]"));
    box.Height = fit.Height;
    box.Width = fit.Width;
    box.Left = (AW - box.Width) / 2;
    box.Top = (AH - box.Height) / 2;
    setTwips(m_box, box);
    // Drawn at least a pixel high and wide: a 65000 x 20 panorama fits in less than a row.
    m_box->resize(m_box->size().expandedTo(QSize(1, 1)));
    const TwipsRect after = twipsOf(m_box);
    gDebugLog(4, QStringLiteral("[GetFieldSize2Aft]　Width=[") + formatSingle(after.Width) +
                     QStringLiteral("]/Height=[") + formatSingle(after.Height) +
                     QStringLiteral("]/Left=[") + formatSingle(after.Left) +
                     QStringLiteral("]/Top=[") + formatSingle(after.Top) + QStringLiteral("]"));
}

QImage PictureArea::picture(const QString& path, QSize box) {
    // A slide asked for during a fade ends it and comes at once: a step by hand does not wait.
    const bool interrupted = endFade();
    const OnScreen before = std::exchange(m_onScreen, {});
    const bool fade = SlideSettings.Fade && !interrupted && !m_resizing && before.valid &&
                      before.path != path && m_window->isVisible();
    m_asked = path;
    // A slide decoded here starts its successor on a worker first: the two decodes then share
    // the processor's cores, and the next tick finds its picture ready.
    const auto beside = [this] {
        if (m_window->isVisible() && !m_resizing && QThread::idealThreadCount() >= 2)
            m_readAhead.beside(slideView(), areaView());
    };
    const auto resizing =
        m_resizing ? display::PictureCache::Resizing::Yes : display::PictureCache::Resizing::No;
    const int fadeMs = fadeDurationMs(m_show->timer()->interval());
    if (m_presentation) {
        // The presentation's picture, decoded for the screen. The box behind it, which does not
        // paint meanwhile, holds the same picture and gets its own size back on leaving.
        QImage large =
            m_cache->picture(path, display::boxForPicture(path, areaView()), resizing, beside);
        m_presentation->setPicture(large, fade);
        if (fade)
            m_fade->start(fadeMs, m_presentation->screen());
        return large;
    }
    const bool trace = !m_firstTraced && display::lcStartup().isInfoEnabled();
    if (trace && m_firstAskedMs < 0)
        m_firstAskedMs = display::msSinceProcessStart();
    QImage picture = m_cache->picture(path, box, resizing, beside);
    if (trace) {
        m_firstTraced = true;
        qCInfo(display::lcStartup, "first picture asked for %.1f ms, there %.1f ms after start",
               m_firstAskedMs, display::msSinceProcessStart());
    }
    if (fade) {
        // The box is where the new picture goes, still holding the old one.
        m_fadingOut->fadeOut(m_box->picture(), before.rect, m_box->geometry());
        m_fadingOut->stackUnder(m_box);
        m_box->setPictureOpacity(0);
        m_fade->start(fadeMs, m_window->screen());
    }
    return picture;
}

void PictureArea::showWhileFirstPictureDecodes(const QString& path) {
    if (m_window->isVisible() || !m_cache->isDecodingAhead())
        return;
    if (!m_firstTraced && display::lcStartup().isInfoEnabled())
        m_firstAskedMs = display::msSinceProcessStart();
    m_window->show();
    const QScopedValueRollback waitingForFirst(m_waitingForFirst, true);
    m_cache->waitRunningEvents(path);
}

bool PictureArea::endFade() {
    return m_fade->finish();
}

void PictureArea::fadeFrame() {
    const bool running = m_fade->isRunning();
    m_box->setPictureOpacity(running ? m_fade->progress() : 1);
    if (running)
        m_fadingOut->frame();
    else
        m_fadingOut->letGo();
    if (m_presentation)
        m_presentation->fadeFrame(running ? m_fade->progress() : 1);
}

void PictureArea::shown(const QString& counter) {
    m_onScreen = {m_asked, m_box->geometry(), true};
    if (m_presentation) {
        m_presentation->setCounterText(counter);
        m_presentation->repaint(); // on screen now, as the box is, before any tick due
    }
    readAheadWhenSettled();
}

PictureArea::Resizing::Resizing(PictureArea& area) : m_area(area), m_was(area.m_resizing) {
    const QWindow* window = area.m_window->windowHandle();
    area.m_resizing = m_was || (window && window->isExposed());
}

PictureArea::Resizing::~Resizing() {
    m_area.m_resizing = m_was;
}

void PictureArea::readAheadWhenSettled() {
    if (m_closed)
        return;
    if (m_resizing) {
        m_settle->start(kResizeSettleMs);
        return;
    }
    // In full screen the main window is covered, and a window system may say so: what counts
    // is the window on screen.
    const QWindow* window =
        m_presentation ? m_presentation->windowHandle() : m_window->windowHandle();
    if (!m_window->isVisible() || !window || !window->isExposed()) {
        // After the first paint; a window that does not paint (minimised) after a moment.
        m_readAheadAfterPaint = true;
        m_settle->start(kFirstPaintWaitMs);
        return;
    }
    m_settle->stop();
    m_readAhead.around(slideView(), areaView());
}

void PictureArea::settled() {
    if (m_closed || !m_window->isVisible() || m_box->isHidden() || !hasSlide())
        return;
    m_readAhead.around(slideView(), areaView());
    // A picture resampled up from a smaller one during the resize is decoded once, now.
    m_cache->refine(slideView().path(gnShowNo), boxPixels());
}

bool PictureArea::eventFilter(QObject* watched, QEvent* e) {
    if (watched == m_frame && e->type() == QEvent::Paint && !m_framePainted) {
        m_framePainted = true;
        qCInfo(display::lcStartup, "window painted %.1f ms after start",
               display::msSinceProcessStart());
    }
    // The read-ahead a window not yet on screen put off starts after its first picture is
    // painted, so that the decodes do not compete with that paint.
    if (watched == m_box && e->type() == QEvent::Paint && m_readAheadAfterPaint) {
        m_readAheadAfterPaint = false;
        m_settle->start(0);
    }
    return QObject::eventFilter(watched, e);
}

void PictureArea::windowClosing() {
    endFade();
    m_closed = true;
    m_settle->stop();
    delete m_presentation;
    m_cache->cancel();
}

void PictureArea::readAheadFirstPicture(display::PictureCache& pictures,
                                        const QString& commandLine) noexcept {
    try {
        if (commandLine.isEmpty())
            return;
        // The path as the slide list will rebuild it, so that the display finds the picture.
        QString drive, folder, file;
        fbSplitPath(commandLine, drive, folder, file);
        if (!isSlideExtension(fsGetSuffix(file)))
            return;
        const QString path = drive + platform::kSep + folder + platform::kSep + file;
        if (platform::regularFileSize(path) < 0)
            return;
        // Before the application object exists only a colour or CMYK JPEG is taken ahead: Qt's
        // readers, which take another format behind the name, may scale by painting, which asks
        // the application for its font (without one the program crashed), and a grey JPEG is
        // rare enough to wait. Such a picture is decoded when the show starts.
        const MeasuredPicture measured = measurePicture(path, 3);
        if (measured.components != 3 && measured.components != 4)
            return;
        // The window's outer size from its stored rectangle, as start-up will apply it. The
        // frame and the menu bar are not known before the window exists; leaving them out
        // guesses a box a little larger than the real one, so the picture decoded for it covers
        // the real one, which is then a resample of it. Before the application object exists
        // there is no screen to ask: the usual 96 dpi, no scaling.
        WinPos pos{0, 0, 0, 0};
        if (QFileInfo(userDataFolderPath()).isDir()) // start-up creates it, not this
            gGetWinPos(kMainWindowCaption, pos);
        const MainLayout l = mainLayout(qMax(float(pos[2]), layout::kMinOuterWidth),
                                        qMax(float(pos[3]), layout::kMinOuterHeight));
        const display::AreaView area{l.fraImgArea.Width, l.fraImgArea.Height,
                                     platform::twipsPerPixel(), 1.0};
        pictures.readAhead(path, display::boxForPicture(measured, area), true);
    } catch (...) {
        // No head start: the picture is decoded when the show starts.
    }
}

// ---- full screen ----------------------------------------------------------------------------

void PictureArea::enterFullScreen(QScreen* screen, const QString& counter) {
    if (m_presentation || !hasSlide())
        return;
    endFade();
    m_presentation = new Presentation(m_window);
    connect(m_presentation, &Presentation::leaveRequested, this, &PictureArea::leaveRequested);
    connect(m_presentation, &Presentation::keyCommand, this, &PictureArea::keyCommand);
    m_presentation->setCounterText(counter);
    // The window behind is covered: painting its picture box too would only cost time.
    m_box->setUpdatesEnabled(false);
    m_presentation->open(screen);
    if (m_box->isHidden())
        return; // no slide shown yet: black until the first one
    // The slide on screen, at the presentation's size; the show goes on as it was.
    const QString path = slideView().path(gnShowNo);
    try {
        m_presentation->setPicture(
            m_cache->picture(path, display::boxForPicture(path, areaView())));
    } catch (const std::exception&) {
        // Black until the next slide: showing a slide is where its error is reported.
    }
    readAheadWhenSettled();
}

void PictureArea::leaveFullScreen() {
    Presentation* const presentation = m_presentation;
    if (!presentation)
        return;
    endFade();
    m_presentation = nullptr;
    presentation->hide();
    presentation->deleteLater();
    // The picture area as it is now: the box may have moved while it did not paint.
    m_box->setUpdatesEnabled(true);
    m_frame->update();
    if (!m_box->isHidden() && hasSlide()) {
        try {
            // A resample of the presentation's picture, held: no decode.
            m_box->setPicture(m_cache->picture(slideView().path(gnShowNo), boxPixels()));
        } catch (const std::exception&) {
            // The file is gone: its own box shows the screen's picture, stretched.
        }
        readAheadWhenSettled();
    }
}
