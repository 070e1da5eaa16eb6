// The first picture's head start: its decode begins before the application object exists
// and may end while that is being made. Qt scales a picture that is not of 32-bit pixels (a
// grey JPEG's 8-bit ones, another format behind the .jpg name) by painting, which asks the
// half-made application for its font: the program crashed (a grey picture, on a loaded
// machine). Only colour and CMYK JPEGs get the head start, and decoding them here, with no
// application object at all, must work. No QTest main: this runs before any application.
#include <QColor>
#include <QDir>
#include <QImage>
#include <QTemporaryDir>
#include <QThread>

#include <cstdio>

#include "PictureArea.h"
#include "PictureCache.h"
#include "TestServices.h"

int main() {
    TestServices ts;
    QTemporaryDir dir;
    struct Case {
        const char* name;
        QImage::Format format;
        const char* writeAs;
        bool headStart;
    };
    // 1000 x 700 in the default window's box: scaled after the decoder's own reduction.
    const Case cases[] = {{"grey.jpg", QImage::Format_Grayscale8, "JPEG", false},
                          {"png-named.jpg", QImage::Format_RGB32, "PNG", false},
                          {"colour.jpg", QImage::Format_RGB32, "JPEG", true}};
    int failures = 0;
    for (const Case& c : cases) {
        const QString path = QDir::toNativeSeparators(dir.filePath(QString::fromUtf8(c.name)));
        QImage picture(1000, 700, c.format);
        picture.fill(QColor(90, 140, 200));
        if (!picture.save(path, c.writeAs)) {
            std::printf("FAIL: %s: cannot write the picture\n", c.name);
            return 1;
        }
        bool started = false;
        {
            display::PictureCache pictures;
            PictureArea::readAheadFirstPicture(pictures, path);
            started = pictures.isReadingAhead();
            // Long enough for the decode to end, still without an application object.
            QThread::msleep(500);
        }
        if (started != c.headStart) {
            std::printf("FAIL: %s: head start %s, expected %s\n", c.name, started ? "yes" : "no",
                        c.headStart ? "yes" : "no");
            ++failures;
        } else {
            std::printf("PASS: %s: head start %s\n", c.name, started ? "yes" : "no");
        }
    }
    std::printf("Totals: %d passed, %d failed\n", int(std::size(cases)) - failures, failures);
    return failures == 0 ? 0 : 1;
}
