#pragma once
// The main window's controls and menus as they are laid out when it is made: names, captions,
// fonts and places in twips. The window wires them to its handlers; nothing here reacts.
#include <array>

#include <QFrame>
#include <QLabel>
#include <QPushButton>

#include "PictureArea.h"

class QAction;
class QMainWindow;
class QMenu;
class QMimeData;
class QTimer;

// The picture area: a bordered frame that takes dropped files.
class DropFrame : public QFrame {
    Q_OBJECT
public:
    using QFrame::QFrame;
    void setAcceptsDrops(bool on) { setAcceptDrops(on); }
Q_SIGNALS:
    void dropped(const QMimeData* data);

protected:
    void dragEnterEvent(QDragEnterEvent* e) override;
    void dragMoveEvent(QDragMoveEvent* e) override;
    void dropEvent(QDropEvent* e) override;
};

struct frmStartControls {
    // Makes the controls and menus on `window`, at the window's starting size.
    void setupControls(QMainWindow* window);

    QLabel* lblMsg = nullptr;
    QLabel* lblCnt = nullptr;
    DropFrame* fraImgArea = nullptr;
    ImageBox* imgViewer = nullptr;
    QFrame* fraFunc = nullptr;
    std::array<QPushButton*, 4> cmdPlayer{};
    std::array<QLabel*, 4> picOn{};
    std::array<QLabel*, 4> picOff{};
    QPushButton* cmdEnd = nullptr;
    QMenu* mnuFile = nullptr;
    QAction* mnuFileRed = nullptr;
    QAction* mnuEnd = nullptr;
    QMenu* mnuTool = nullptr;
    QAction* mnuOption = nullptr;
    QMenu* mnuVersion = nullptr;
    QAction* mnuVerVal = nullptr;
    // F11: the full-screen presentation (in no menu; the menus stay as they are).
    QAction* actFullScreen = nullptr;
};
