#include "mdlComWinPos.h"

#include <algorithm>
#include <exception>

#include "Cp932.h"
#include "ProfileFile.h"
#include "Services.h"
#include "mdlComCtrlString.h"
#include "mdlComSlideIni.h"

namespace {

const QString kSection = QStringLiteral("Window_Pos");
const QString kDefaultPos = QStringLiteral("1000,1000,2000,2000");

// One entry per program file and form, so copies renamed side by side keep their own places.
QString winPosKey(const QString& hsCaption) {
    return platform::programBaseName() + u'-' + hsCaption;
}

// Half of a screen extent as a whole number of twips, a half going to the even neighbour.
qint32 halfRoundedEven(qint32 extent) {
    return roundHalfEven(extent / 2.0);
}

// Whether a stored rectangle lies wholly on one of the connected screens (a window that keeps
// only its place, stored with no size, by its top-left corner): a place on a second monitor is
// kept, one on a monitor that is gone is not.
bool onAConnectedScreen(const WinPos& pos) {
    const QRect rect(pos[0], pos[1], qMax(1, pos[2]), qMax(1, pos[3]));
    const QList<QRect> screens = platform::screensTwips();
    return std::any_of(screens.begin(), screens.end(),
                       [&rect](const QRect& screen) { return screen.contains(rect); });
}

} // namespace

void gGetWinPos(const QString& hsCaption, WinPos& hnPos) {
    const QString file = gsGetSettingIniPath();
    // The profile call fills a 256-byte buffer: the value comes back cut to 255 bytes, and only
    // the bytes before its terminating NUL count.
    QByteArray value = platform::getPrivateProfileString(platform::toCp932(kSection),
                                                         platform::toCp932(winPosKey(hsCaption)),
                                                         platform::toCp932(kDefaultPos), file, 256);
    if (const qsizetype nul = value.indexOf('\0'); nul >= 0)
        value.truncate(nul);
    gSplitWinPos(platform::fromCp932(value), hnPos);

    // A place remembered from a larger screen, or from a monitor no longer connected, would
    // leave the window out of reach.
    if (onAConnectedScreen(hnPos))
        return;
    const QSize screen = platform::primaryScreenTwips();
    if (screen.width() <= hnPos[0])
        hnPos[0] = halfRoundedEven(screen.width());
    if (screen.height() <= hnPos[1])
        hnPos[1] = halfRoundedEven(screen.height());
}

void gPutWinPos(const QString& hsCaption, const WinPos& hnPos, qint32 hnWindowState) {
    const QString file = gsGetSettingIniPath();
    const QSize screen = platform::primaryScreenTwips();
    const bool onPrimary =
        screen.width() > hnPos[0] && screen.height() > hnPos[1] && hnPos[0] >= 0 && hnPos[1] >= 0;
    if (!onPrimary && !onAConnectedScreen(hnPos))
        return;
    // A minimised or maximised window keeps the last normal place it had.
    if (hnWindowState == kWindowMinimized || hnWindowState == kWindowMaximized)
        return;
    const QString value =
        QStringLiteral("%1,%2,%3,%4").arg(hnPos[0]).arg(hnPos[1]).arg(hnPos[2]).arg(hnPos[3]);
    // A failed write is not reported: the window simply opens at its old place.
    gbPutIniString(file, kSection, winPosKey(hsCaption), value);
}

void gSplitWinPos(const QString& hsText, WinPos& hnPos) {
    fSplitCsvLong(hsText, qint32(hnPos.size()), hnPos);
}

void fSplitCsvLong(const QString& hsText, qint32 hnCount, std::span<qint32> hnValues) {
    QString field;
    qint32 index = 0;
    // One place past the last character closes the last field.
    for (qsizetype i = 0; i <= hsText.size(); ++i) {
        const bool atEnd = i == hsText.size();
        if (!atEnd && hsText.at(i) != u',') {
            field += hsText.at(i);
            continue;
        }
        if (!field.isEmpty()) {
            // A field that is not a number, or one past the end of the array, is skipped: a
            // hand-edited entry must not keep the window from opening.
            try {
                const qint32 number = toLong(field);
                if (index >= 0 && std::size_t(index) < hnValues.size())
                    hnValues[std::size_t(index)] = number;
            } catch (const std::exception&) {
            }
        }
        field.clear();
        ++index;
        if (index == hnCount)
            break;
    }
}

QRect fitOnScreen(const QRect& outer, const QRect& available) {
    if (available.isEmpty())
        return outer;
    const int width = qBound(1, outer.width(), available.width());
    const int height = qBound(1, outer.height(), available.height());
    const int left = qBound(available.left(), outer.left(), available.right() + 1 - width);
    const int top = qBound(available.top(), outer.top(), available.bottom() + 1 - height);
    return QRect(left, top, width, height);
}

bool liesOnScreens(const QRect& outer, const QList<QRect>& screens) {
    // What is left of the rectangle once each screen is cut out of it, in up to four pieces per
    // piece: above, below, left and right of the screen.
    QList<QRect> left{outer};
    for (const QRect& screen : screens) {
        QList<QRect> next;
        for (const QRect& piece : std::as_const(left)) {
            const QRect common = piece.intersected(screen);
            if (common.isEmpty()) {
                next.append(piece);
                continue;
            }
            const QRect parts[] = {
                QRect(QPoint(piece.left(), piece.top()), QPoint(piece.right(), common.top() - 1)),
                QRect(QPoint(piece.left(), common.bottom() + 1),
                      QPoint(piece.right(), piece.bottom())),
                QRect(QPoint(piece.left(), common.top()),
                      QPoint(common.left() - 1, common.bottom())),
                QRect(QPoint(common.right() + 1, common.top()),
                      QPoint(piece.right(), common.bottom()))};
            for (const QRect& part : parts) {
                if (!part.isEmpty())
                    next.append(part);
            }
        }
        left = next;
    }
    return left.isEmpty();
}

QRect nearestScreen(const QRect& outer, const QList<QRect>& screens) {
    const auto overlap = [&outer](const QRect& screen) {
        const QRect common = outer.intersected(screen);
        return qint64(common.width()) * common.height();
    };
    // The gap between the two rectangles along each axis, 0 where they overlap on it.
    const auto distance = [&outer](const QRect& screen) {
        const int dx = qMax(0, qMax(screen.left() - outer.right(), outer.left() - screen.right()));
        const int dy = qMax(0, qMax(screen.top() - outer.bottom(), outer.top() - screen.bottom()));
        return qint64(dx) + dy;
    };
    return *std::min_element(screens.begin(), screens.end(), [&](const QRect& a, const QRect& b) {
        if (overlap(a) != overlap(b))
            return overlap(a) > overlap(b);
        return distance(a) < distance(b);
    });
}
