#include "frmStartControls.h"

#include <QAction>
#include <QDragEnterEvent>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>

#include "Glyphs.h"
#include "MainLayout.h"
#include "Twips.h"

using namespace layout;

void DropFrame::dragEnterEvent(QDragEnterEvent* e) {
    e->acceptProposedAction();
}
void DropFrame::dragMoveEvent(QDragMoveEvent* e) {
    e->acceptProposedAction();
}
void DropFrame::dropEvent(QDropEvent* e) {
    e->acceptProposedAction();
    Q_EMIT dropped(e->mimeData());
}

static QLabel* makeLabel(QWidget* parent, const QString& name, const QString& text,
                         const TwipsRect& r) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(name);
    setTwips(label, r);
    return label;
}

static void setupMenus(frmStartControls& c, QMainWindow* window) {
    c.mnuFile = window->menuBar()->addMenu(QStringLiteral("ファイル(&F)"));
    c.mnuFile->setObjectName(QStringLiteral("c.mnuFile"));
    c.mnuFileRed = c.mnuFile->addAction(QStringLiteral("ファイル読込(&R)"));
    c.mnuFileRed->setObjectName(QStringLiteral("c.mnuFileRed"));
    c.mnuEnd = c.mnuFile->addAction(QStringLiteral("終了(&E)"));
    c.mnuEnd->setObjectName(QStringLiteral("c.mnuEnd"));
    c.mnuTool = window->menuBar()->addMenu(QStringLiteral("ツール(&T)"));
    c.mnuTool->setObjectName(QStringLiteral("c.mnuTool"));
    c.mnuOption = c.mnuTool->addAction(QStringLiteral("オプション(&O)"));
    c.mnuOption->setObjectName(QStringLiteral("c.mnuOption"));
    c.mnuVersion = window->menuBar()->addMenu(QStringLiteral("バージョン(&V)"));
    c.mnuVersion->setObjectName(QStringLiteral("c.mnuVersion"));
    c.mnuVerVal = c.mnuVersion->addAction(QStringLiteral("バージョン"));
    c.mnuVerVal->setObjectName(QStringLiteral("c.mnuVerVal"));

    c.actFullScreen = new QAction(QStringLiteral("全画面表示"), window);
    c.actFullScreen->setObjectName(QStringLiteral("c.actFullScreen"));
    c.actFullScreen->setShortcut(QKeySequence(Qt::Key_F11));
    window->addAction(c.actFullScreen); // the shortcut works without a menu entry
}

void frmStartControls::setupControls(QMainWindow* window) {
    // The window's own font: the Japanese system font at 9 points, so the texts fit the
    // controls' designed sizes. Where it is missing, the proportional IPA face stands in, as
    // for the player buttons: MS UI Gothic is proportional too, and one face is one font file
    // mapped instead of two.
    QFont windowFont;
    windowFont.setFamilies({QStringLiteral("MS UI Gothic"), QStringLiteral("IPAPGothic"),
                            QStringLiteral("IPAGothic"), QStringLiteral("Noto Sans CJK JP")});
    windowFont.setPointSizeF(9);
    window->setFont(windowFont);
    setupMenus(*this, window);

    auto* client = new QWidget(window);
    client->setObjectName(QStringLiteral("client"));
    window->setCentralWidget(client);

    lblMsg = makeLabel(client, QStringLiteral("lblMsg"),
                       QStringLiteral("スライドしたいファイルをドラッグ＆ドロップして下さい。"),
                       kLblMsg);
    lblMsg->setWordWrap(true); // the prompt wraps inside its box, as a Windows label does
    lblMsg->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    lblCnt = makeLabel(client, QStringLiteral("lblCnt"), QString(), kLblCnt);
    lblCnt->setAlignment(Qt::AlignCenter);

    fraImgArea = new DropFrame(client);
    fraImgArea->setObjectName(QStringLiteral("fraImgArea"));
    setTwips(fraImgArea, kFraImgArea);
    imgViewer = new ImageBox(fraImgArea);
    imgViewer->setObjectName(QStringLiteral("imgViewer"));
    setTwips(imgViewer, kImgViewer);

    fraFunc = new QFrame(client);
    fraFunc->setObjectName(QStringLiteral("fraFunc"));
    fraFunc->setFrameStyle(QFrame::Box | QFrame::Plain);
    setTwips(fraFunc, kFraFunc);

    // The player buttons' own font; fallbacks where the Windows font is not installed.
    QFont playerFont;
    playerFont.setFamilies({QStringLiteral("ＭＳ Ｐゴシック"), QStringLiteral("MS PGothic"),
                            QStringLiteral("IPAPGothic"), QStringLiteral("IPAGothic"),
                            QStringLiteral("Noto Sans CJK JP"), QStringLiteral("VL PGothic")});
    playerFont.setPointSizeF(9.75);
    playerFont.setWeight(QFont::Normal);

    const QString captions[4] = {QStringLiteral("  開始"), QStringLiteral("  停止"),
                                 QStringLiteral("   前へ"), QStringLiteral("  次へ")};
    const float buttonTops[4] = {240, 720, 1200, 1680};
    const float glyphTops[4] = {300, 800, 1280, 1740};
    for (int i = 0; i < 4; ++i) {
        cmdPlayer[i] = new QPushButton(captions[i], fraFunc);
        cmdPlayer[i]->setObjectName(QStringLiteral("cmdPlayer%1").arg(i));
        cmdPlayer[i]->setFont(playerFont);
        setTwips(cmdPlayer[i], {120, buttonTops[i], 1200, 375});
    }
    // The glyphs lie over the left end of their buttons; clicks go through to the button.
    for (int i = 0; i < 4; ++i) {
        for (bool on : {true, false}) {
            auto* glyph = new QLabel(fraFunc);
            glyph->setObjectName(QStringLiteral("%1%2").arg(on ? "picOn" : "picOff").arg(i));
            glyph->setPixmap(QPixmap::fromImage(makeGlyph(i, on)));
            glyph->setAttribute(Qt::WA_TransparentForMouseEvents);
            setTwips(glyph, {240, glyphTops[i], 240, 240});
            glyph->raise();
            (on ? picOn : picOff)[i] = glyph;
        }
    }

    cmdEnd = new QPushButton(QStringLiteral("終了"), client);
    cmdEnd->setObjectName(QStringLiteral("cmdEnd"));
    setTwips(cmdEnd, kCmdEnd);

    for (int i = 0; i < 3; ++i)
        QWidget::setTabOrder(cmdPlayer[i], cmdPlayer[i + 1]);
    QWidget::setTabOrder(cmdPlayer[3], cmdEnd);

    // The client area of the window as it was laid out, below the menu bar.
    window->resize(twipsToPixels(kDesignClientWidth),
                   twipsToPixels(kDesignClientHeight) + window->menuBar()->sizeHint().height());
}
