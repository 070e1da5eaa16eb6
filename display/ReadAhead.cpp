#include "ReadAhead.h"

#include <cmath>

#include "GetImage.h"
#include "PictureCache.h"
#include "PictureFit.h"
#include "Services.h"

namespace display {

QSize boxPixelSize(float widthTwips, float heightTwips, double twipsPerPixel,
                   double devicePixelRatio) {
    const auto pixels = [&](float twips) {
        // At least a pixel, as the picture box is drawn.
        return qMax(1, qRound(int(std::lround(twips / twipsPerPixel)) * devicePixelRatio));
    };
    return QSize(pixels(widthTwips), pixels(heightTwips));
}

QString SlideView::path(qint32 index) const {
    return folder + platform::kSep + names[index];
}

QSize boxForPicture(const QString& path, const AreaView& area) {
    return boxForPicture(measurePicture(path, 3), area);
}

QSize boxForPicture(const MeasuredPicture& measured, const AreaView& area) {
    const ImageInfo& info = measured.info;
    if (area.whole)
        return fitShownPictureToArea(info, measured.orientation,
                                     boxPixelSize(area.widthTwips, area.heightTwips,
                                                  area.twipsPerPixel, area.devicePixelRatio));
    const PictureBox fit =
        fitShownPicture(info, measured.orientation, area.widthTwips, area.heightTwips);
    return boxPixelSize(fit.Width, fit.Height, area.twipsPerPixel, area.devicePixelRatio);
}

QList<qint32> ReadAhead::plan(const SlideView& slides, bool early) {
    const qsizetype count = slides.names.size();
    const qint32 shown = slides.shown;
    if (shown < 0 || shown >= count)
        return {};
    // The way the show goes is read off the places in its order.
    const qint32 place = slides.slideAt ? slides.place : shown;
    // A step back goes on backwards; a step forward, a new list or a running show goes
    // forwards; the same slide again (a resize) keeps the way it went.
    const bool sameList = m_folder == slides.folder && m_count == count;
    int step = m_step;
    if (!sameList)
        step = 1;
    else if (place != m_place)
        step = count > 2 && place == (m_place + count - 1) % count ? -1 : 1;
    else if (slides.running)
        step = 1;
    if (!early) { // the early look counts as part of the same showing
        m_step = step;
        m_folder = slides.folder;
        m_count = count;
        m_place = place;
    }
    const qint32 offsets[2] = {step, slides.running ? 2 * step : -step};
    QList<qint32> indexes;
    for (const qint32 offset : offsets) {
        const qint32 index = slides.slideAt ? slides.slideAt(offset)
                                            : qint32(((shown + offset) % count + count) % count);
        if (index >= 0 && index < count && index != shown && !indexes.contains(index))
            indexes.append(index);
        if (early)
            break;
    }
    return indexes;
}

void ReadAhead::around(const SlideView& slides, const AreaView& area) noexcept {
    try {
        if (slides.shown < 0 || slides.shown >= slides.names.size())
            return;
        const QString shown = slides.path(slides.shown);
        useArea(area, shown);
        const QList<qint32> indexes = plan(slides, false);
        QStringList wanted{shown};
        for (const qint32 index : indexes)
            wanted << slides.path(index);
        // Room for what comes next: the pictures of slides gone by make way first.
        m_cache.retain(wanted);
        for (auto it = m_boxes.begin(); it != m_boxes.end();)
            it = wanted.contains(it.key()) ? std::next(it) : m_boxes.erase(it);
        for (const QString& path : wanted.mid(1)) {
            try {
                m_cache.readAhead(path, boxFor(path, area));
            } catch (const std::exception&) {
                // Not measurable now: its error shows when it is displayed.
            }
        }
    } catch (...) {
    }
}

void ReadAhead::useArea(const AreaView& area, const QString& shown) {
    if (!(area == m_area)) {
        // A new layout: what was read for the old one no longer fits any box.
        m_cache.keepOnly(shown);
        m_area = area;
        m_boxes.clear();
    }
}

QSize ReadAhead::boxFor(const QString& path, const AreaView& area) {
    // A slide comes up as the one after next and then as the next: its header is read once
    // while the file stays as it was.
    const FileStamp stamp = FileStamp::of(path);
    const auto known = m_boxes.constFind(path);
    if (stamp.isValid() && known != m_boxes.cend() && known->first == stamp)
        return known->second;
    const QSize box = boxForPicture(path, area);
    if (stamp.isValid())
        m_boxes.insert(path, {stamp, box});
    return box;
}

void ReadAhead::beside(const SlideView& slides, const AreaView& area) noexcept {
    try {
        if (slides.shown < 0 || slides.shown >= slides.names.size())
            return;
        useArea(area, slides.path(slides.shown));
        for (const qint32 index : plan(slides, true)) {
            const QString path = slides.path(index);
            m_cache.readAhead(path, boxFor(path, area));
        }
    } catch (...) {
    }
}

} // namespace display
