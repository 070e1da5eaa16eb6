// The options dialog driven as a user drives it: shown modally through gfForm_Show, clicked
// while its modal loop runs, the confirmation answered through the test services.
#include <functional>
#include <memory>

#include <QCheckBox>
#include <QFile>
#include <QPointer>
#include <QTimer>
#include <QtTest>

#include "Cp932.h"
#include "LoadedForms.h"
#include "ProfileFile.h"
#include "TestServices.h"
#include "frmOption.h"
#include "frmStart.h"
#include "mdlComDebug.h"
#include "mdlComSlideIni.h"
#include "mdlSlideSys.h"

using platform::MsgAnswer;

namespace {
// The dialog's key under [Window_Pos]; converted to CP932 for the profile functions, written as
// text where the test builds Setting.INI itself.
const QString kKey = QStringLiteral("pixelion-設定画面");
} // namespace

// init gives each test fresh services, reset settings with Interval 30 and an open debug log;
// cleanup closes any loaded dialog and flushes deferred deletes, and fails if a dialog is still
// loaded.
class TestOption : public QObject {
    Q_OBJECT

    std::unique_ptr<TestServices> ts;

    struct ShowResult {
        // What gfForm_Show returned; timedOut is set only by the watchdog.
        bool result = false;
        bool timedOut = false;
    };

    // Opens the dialog with gfForm_Show and runs `during` once its modal loop runs. `during`
    // must end the dialog; should it not, a watchdog hides it so the fault fails the test
    // instead of hanging it.
    ShowResult showWith(const std::function<void(frmOption&)>& during) {
        // load hands out the one loaded instance, as reopeningShowsSameInstanceRefreshed shows by
        // getting the same pointer twice.
        frmOption& dlg = frmOption::load();
        // The close box deletes the dialog later; the guard turns null then, so the lambdas never
        // touch a deleted dialog.
        QPointer<frmOption> guard(&dlg);
        ShowResult r;
        QTimer watchdog;
        watchdog.setSingleShot(true);
        watchdog.setInterval(30000);
        connect(&watchdog, &QTimer::timeout, &watchdog, [&] {
            r.timedOut = true;
            if (guard)
                guard->hide();
        });
        // Posted before gfForm_Show, it runs in the modal loop's first round of events. Its
        // context is the local watchdog, so if gfForm_Show returns without a loop the watchdog is
        // destroyed and the call is dropped; errorBeforeShowingReturnsFalse relies on this.
        QTimer::singleShot(0, &watchdog, [&] {
            watchdog.start();
            if (guard)
                during(*guard);
        });
        // `r` is captured by reference by the watchdog and lives until this function returns,
        // after the loop has ended.
        r.result = dlg.gfForm_Show();
        return r;
    }

    static void typeInterval(frmOption& dlg, const QString& text) {
        // Selecting first makes the typed text replace the field's content; empty text types
        // nothing and leaves the old value selected.
        dlg.txtIntervbal->setFocus();
        dlg.txtIntervbal->selectAll();
        QTest::keyClicks(dlg.txtIntervbal, text);
    }

    QByteArray storedPlace() const {
        return platform::getPrivateProfileString("Window_Pos", platform::toCp932(kKey), "<none>",
                                                 ts->userDataFolder() + "/Setting.INI");
    }

    void storePlace(const QByteArray& value) {
        // Written where the application itself looks, gsGetSettingIniPath, so the dialog reads it
        // when opened.
        QVERIFY(platform::writePrivateProfileString("Window_Pos", platform::toCp932(kKey), value,
                                                    gsGetSettingIniPath()));
    }

    static QString logText() {
        // Reads whatever file the debug log is writing; an empty result makes every index check
        // after it fail.
        QFile f(debugLogState().LogFilePath);
        if (!f.open(QIODevice::ReadOnly))
            return QString();
        return platform::fromCp932(f.readAll());
    }

private Q_SLOTS:
    void init();
    void cleanup();

    void buildsWindowAndControls();
    void okThenCancelInConfirmationKeepsDialogOpen();
    void okConfirmedTakesValueAndHides();
    void cancelHidesWithoutTakingValue();
    void closeBoxUnloads();
    void reopeningShowsSameInstanceRefreshed();
    void showsIntervalWithinLimits_data();
    void showsIntervalWithinLimits();
    void okWithUnacceptableTextKeepsLastValue_data();
    void okWithUnacceptableTextKeepsLastValue();
    void enterAndEscPressNothing();
    void tabOrder();
    void shutdownCloseOfHiddenDialogStoresPlaceAndUnloads();
    void errorBeforeShowingReturnsFalse();
    void opensWhollyOnTheScreen_data();
    void opensWhollyOnTheScreen();
    void behaviourSettings_data();
    void behaviourSettings();
    void behaviourSettingsRoundTripThroughSlideIni();
};

void TestOption::init() {
    ts = std::make_unique<TestServices>();
    // The settings are global, so each test starts from reset values with Interval 30, the value
    // most tests expect to survive.
    resetSlideSettings();
    resetDebugLog();
    SlideSettings.Interval = 30;
    // Starts the log for the services' user and process in the user data folder, so logText has a
    // file to read.
    gDebugLog(97, QString(), 4, ts->userName, 0, ts->pid, gsGetUserDataFolder());
}

void TestOption::cleanup() {
    if (frmOption* dlg = frmOption::loaded())
        dlg->close();
    // Deleting the closed dialog now makes loaded() reliable for the check that follows.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(!frmOption::loaded());
    resetDebugLog();
    resetSlideSettings();
    ts.reset();
}

void TestOption::buildsWindowAndControls() {
    frmOption& dlg = frmOption::load();
    QCOMPARE(frmOption::loaded(), &dlg);
    QVERIFY(loadedForms().contains(&dlg));

    QCOMPARE(dlg.windowTitle(), QString("設定画面"));
    QVERIFY(dlg.parentWidget() == nullptr);
    QVERIFY(dlg.isModal());
    QCOMPARE(dlg.windowType(), Qt::Tool);
    const Qt::WindowFlags flags = dlg.windowFlags();
    QVERIFY(flags & Qt::WindowTitleHint);
    QVERIFY(flags & Qt::WindowCloseButtonHint);
    QVERIFY(!(flags & Qt::WindowMinimizeButtonHint));
    QVERIFY(!(flags & Qt::WindowMaximizeButtonHint));
    // 4290 x 3465 twips at 15 twips per pixel, and it cannot be resized.
    QCOMPARE(dlg.size(), QSize(286, 231));
    // Equal minimum and maximum fix the size.
    QCOMPARE(dlg.minimumSize(), dlg.maximumSize());

    struct Expected {
        QWidget* widget;
        QWidget* parent;
        QString text;
        QRect pixels;
    };
    const Expected controls[] = {
        {dlg.Frame1, &dlg, "スライドショーの設定", {8, 16, 273, 57}},
        {dlg.Label1, dlg.Frame1, "表示間隔(1～1000)：", {8, 24, 121, 17}},
        {dlg.txtIntervbal, dlg.Frame1, QString(), {128, 24, 81, 17}},
        {dlg.Label4, dlg.Frame1, "×0.1 秒", {216, 24, 49, 17}},
        {dlg.Frame2, &dlg, "動作設定", {8, 81, 273, 97}},
        {dlg.chkRandom, dlg.Frame2, "ランダムな順に表示(&R)", {8, 24, 257, 17}},
        {dlg.chkSubFolder, dlg.Frame2, "サブフォルダーの画像も表示(&S)", {8, 44, 257, 17}},
        {dlg.chkFade, dlg.Frame2, "フェードで切り替える(&F)", {8, 64, 257, 17}},
        {dlg.cmdOK, &dlg, "OK", {80, 193, 80, 25}},
        {dlg.cmdCancel, &dlg, "キャンセル", {176, 193, 80, 25}},
    };
    for (const Expected& c : controls) {
        QVERIFY(c.widget);
        QCOMPARE(c.widget->parentWidget(), c.parent);
        QCOMPARE(c.widget->geometry(), c.pixels);
        // Group boxes are tested first; check boxes are buttons and take the third branch; the
        // spin box matches none, so its text is not compared.
        if (auto* box = qobject_cast<QGroupBox*>(c.widget))
            QCOMPARE(box->title(), c.text);
        else if (auto* label = qobject_cast<QLabel*>(c.widget))
            QCOMPARE(label->text(), c.text);
        else if (auto* button = qobject_cast<QAbstractButton*>(c.widget))
            QCOMPARE(button->text(), c.text);
        // Every control lies wholly inside the dialog, and the check boxes inside their group.
        QVERIFY(QRect(QPoint(), c.parent->size()).contains(c.widget->geometry()));
    }
    // The Send-to check box did nothing: only the three behaviour settings are there.
    QCOMPARE(dlg.findChildren<QCheckBox*>().size(), 3);
    for (QCheckBox* box : dlg.findChildren<QCheckBox*>())
        QVERIFY(!box->isChecked());
    // Without autoDefault, focusing a button never makes it the default for Enter.
    QVERIFY(!dlg.cmdOK->autoDefault() && !dlg.cmdCancel->autoDefault());
}

void TestOption::okThenCancelInConfirmationKeepsDialogOpen() {
    // The one queued answer declines OK's confirmation.
    ts->messageAnswers << MsgAnswer::Cancel;
    bool visibleAfterOk = false;
    qint32 intervalAfterOk = 0;
    QString textAfterOk;
    const ShowResult r = showWith([&](frmOption& dlg) {
        typeInterval(dlg, "250");
        QTest::mouseClick(dlg.cmdOK, Qt::LeftButton);
        visibleAfterOk = dlg.isVisible();
        intervalAfterOk = SlideSettings.Interval;
        textAfterOk = dlg.txtIntervbal->text();
        QTest::mouseClick(dlg.cmdCancel, Qt::LeftButton);
    });
    QVERIFY(!r.timedOut);
    // gfForm_Show returns true after Cancel as well.
    QVERIFY(r.result);

    QVERIFY(visibleAfterOk);
    QCOMPARE(intervalAfterOk, 30);
    QCOMPARE(textAfterOk, QString("250")); // the entered value stays in the field
    QCOMPARE(SlideSettings.Interval, 30);

    QCOMPARE(ts->messages.size(), 1);
    const platform::MessageBoxRequest& ask = ts->messages.first();
    QCOMPARE(ask.text, QString("設定情報を保存します。\r\n変更結果は、即座に反映されます。"));
    QCOMPARE(ask.title, QString("ピクセリオン"));
    QCOMPARE(ask.icon, platform::MsgIcon::Information);
    QCOMPARE(ask.buttons, platform::MsgButtons::OkCancel);

    const QString log = logText();
    const qsizetype start = log.indexOf("cmdOK_Click() Start");
    QVERIFY(start >= 0);
    // "Anser" is matched as the log spells it.
    QVERIFY(log.indexOf("Anser=Cancel", start) > start);
    // A declined OK leaves its handler without the End record.
    QVERIFY(!log.contains("cmdOK_Click() End"));
}

void TestOption::okConfirmedTakesValueAndHides() {
    // 1500,900 twips opens at 100,60 pixels; the trailing 0,0 is stored back as it was.
    storePlace("1500,900,0,0");
    QPoint openedAt;
    QPointer<frmOption> instance;
    const ShowResult r = showWith([&](frmOption& dlg) {
        instance = &dlg;
        openedAt = dlg.pos();
        // 200,120 pixels is stored as 3000,1800 twips when the dialog hides.
        dlg.move(200, 120);
        typeInterval(dlg, "250");
        QTest::mouseClick(dlg.cmdOK, Qt::LeftButton);
    });
    QVERIFY(!r.timedOut);
    QVERIFY(r.result);

    QCOMPARE(openedAt, QPoint(100, 60));
    QCOMPARE(SlideSettings.Interval, 250);
    QCOMPARE(ts->messages.size(), 1);
    // Hidden, still loaded: the same instance.
    QVERIFY(instance);
    QCOMPARE(frmOption::loaded(), instance.data());
    QVERIFY(!instance->isVisible());
    QCOMPARE(storedPlace(), QByteArray("3000,1800,0,0"));

    const QString log = logText();
    for (const char* record :
         {"frmOption_gfForm_Show() Start", "cmdOK_Click() Start", "frmOption_Form_Hide() Start",
          "frmOption_Form_Hide() End", "cmdOK_Click() End", "frmOption_gfForm_Show() End"})
        QVERIFY2(log.contains(QString::fromUtf8(record)), record);
    // The dialog hides inside OK's handler, before the handler ends.
    QVERIFY(log.indexOf("frmOption_Form_Hide() End") < log.indexOf("cmdOK_Click() End"));
}

void TestOption::cancelHidesWithoutTakingValue() {
    QPoint openedAt;
    QPointer<frmOption> instance;
    const ShowResult r = showWith([&](frmOption& dlg) {
        instance = &dlg;
        openedAt = dlg.pos();
        typeInterval(dlg, "777");
        QTest::mouseClick(dlg.cmdCancel, Qt::LeftButton);
    });
    QVERIFY(!r.timedOut);
    QVERIFY(r.result);

    // No stored place: 1000, 1000 twips, which is 67 pixels and so 1005 twips when stored.
    QCOMPARE(openedAt, QPoint(67, 67));
    QCOMPARE(storedPlace(), QByteArray("1005,1005,0,0"));
    QCOMPARE(SlideSettings.Interval, 30);
    QVERIFY(ts->messages.isEmpty());
    QVERIFY(instance && !instance->isVisible());
    QCOMPARE(frmOption::loaded(), instance.data());
    // Cancel only hides, so the hidden instance keeps the typed text until the next showing
    // refreshes it.
    QCOMPARE(instance->txtIntervbal->text(), QString("777"));
    const QString log = logText();
    QVERIFY(log.contains("cmdCancel_Click() Start"));
    QVERIFY(log.indexOf("frmOption_Form_Hide() End") < log.indexOf("cmdCancel_Click() End"));
}

void TestOption::closeBoxUnloads() {
    QPointer<frmOption> instance;
    const ShowResult r = showWith([&](frmOption& dlg) {
        instance = &dlg;
        dlg.move(150, 90);
        typeInterval(dlg, "250");
        // The close box: the window system's close request to the dialog's window.
        QCloseEvent close;
        // Sent to the QWindow, as the window system's request arrives, not to the widget.
        QCoreApplication::sendEvent(dlg.windowHandle(), &close);
    });
    QVERIFY(!r.timedOut);
    QVERIFY(r.result);

    QVERIFY(!frmOption::loaded());
    QCOMPARE(SlideSettings.Interval, 30);
    // 150,90 pixels stored as 2250,1350 twips.
    QCOMPARE(storedPlace(), QByteArray("2250,1350,0,0"));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(instance.isNull());
    QVERIFY(loadedForms().isEmpty());

    // The next opening builds the form afresh, with the limits it is built with.
    frmOption& fresh = frmOption::load();
    // Built wide; showing narrows the field to 1..1000, as the rows of showsIntervalWithinLimits
    // show.
    QCOMPARE(fresh.txtIntervbal->minimum(), -99999);
    QCOMPARE(fresh.txtIntervbal->maximum(), 99999);
}

void TestOption::reopeningShowsSameInstanceRefreshed() {
    frmOption* first = nullptr;
    ShowResult r = showWith([&](frmOption& dlg) {
        first = &dlg;
        typeInterval(dlg, "250");
        QTest::mouseClick(dlg.cmdOK, Qt::LeftButton);
    });
    QVERIFY(!r.timedOut);
    QCOMPARE(SlideSettings.Interval, 250);

    // Changed between showings, so the second showing must read it afresh.
    SlideSettings.Interval = 40;
    frmOption* second = nullptr;
    QString shown;
    r = showWith([&](frmOption& dlg) {
        second = &dlg;
        shown = dlg.txtIntervbal->text();
        QTest::mouseClick(dlg.cmdCancel, Qt::LeftButton);
    });
    QVERIFY(!r.timedOut);
    QCOMPARE(second, first);
    QCOMPARE(shown, QString("40"));
}

void TestOption::showsIntervalWithinLimits_data() {
    QTest::addColumn<qint32>("interval");
    QTest::addColumn<QString>("shown");

    QTest::newRow("within") << 30 << "30";
    QTest::newRow("lower limit") << 1 << "1";
    QTest::newRow("upper limit") << 1000 << "1000";
    // 5000 is shown as 1000; 250000 lies beyond even the built limits of 99999.
    QTest::newRow("above the upper limit") << 5000 << "1000";
    QTest::newRow("beyond the built limits") << 250000 << "1000";
    // Zero and negatives are shown as the lower limit, 1.
    QTest::newRow("zero") << 0 << "1";
    QTest::newRow("negative") << -7 << "1";
}

void TestOption::showsIntervalWithinLimits() {
    QFETCH(qint32, interval);
    QFETCH(QString, shown);

    SlideSettings.Interval = interval;
    QString text, toolTip;
    const ShowResult r = showWith([&](frmOption& dlg) {
        text = dlg.txtIntervbal->text();
        toolTip = dlg.txtIntervbal->toolTip();
        QTest::mouseClick(dlg.cmdOK, Qt::LeftButton);
    });
    QVERIFY(!r.timedOut);
    QCOMPARE(text, shown);
    QCOMPARE(toolTip, QString("1 ～ 1000"));
    // OK stores what the field shows, so Interval is always within 1..1000 afterwards.
    QCOMPARE(SlideSettings.Interval, shown.toInt());
}

void TestOption::okWithUnacceptableTextKeepsLastValue_data() {
    QTest::addColumn<QString>("typed");
    // typeInterval types nothing here; the Backspace in the test then clears the selected text,
    // leaving an empty field.
    QTest::newRow("emptied") << QString();
    // Zero is below the minimum of 1, so the field keeps it as text without taking it as its
    // value.
    QTest::newRow("zero") << "0";
}

void TestOption::okWithUnacceptableTextKeepsLastValue() {
    QFETCH(QString, typed);
    QString textAtOk;
    const ShowResult r = showWith([&](frmOption& dlg) {
        typeInterval(dlg, typed);
        if (typed.isEmpty())
            QTest::keyClick(dlg.txtIntervbal, Qt::Key_Backspace);
        // The field holds a text it cannot take as its value when OK is pressed.
        textAtOk = dlg.txtIntervbal->text();
        QTest::mouseClick(dlg.cmdOK, Qt::LeftButton);
    });
    QVERIFY(!r.timedOut);
    QVERIFY(r.result);
    // OK still ends the dialog, yet Interval stays at 30.
    QVERIFY(!frmOption::loaded()->isVisible());
    QCOMPARE(textAtOk, typed);
    QCOMPARE(SlideSettings.Interval, 30);
}

void TestOption::enterAndEscPressNothing() {
    bool visibleAfterKeys = false, visibleAfterEnterOnOk = true;
    bool anyDefault = true;
    qsizetype asked = -1;
    const ShowResult r = showWith([&](frmOption& dlg) {
        anyDefault = dlg.cmdOK->isDefault() || dlg.cmdCancel->isDefault();
        typeInterval(dlg, "250");
        // In the field Enter presses no button, and Esc closes nothing.
        QTest::keyClick(dlg.txtIntervbal, Qt::Key_Return);
        QTest::keyClick(dlg.txtIntervbal, Qt::Key_Enter, Qt::KeypadModifier);
        QTest::keyClick(dlg.txtIntervbal, Qt::Key_Escape);
        // Escape sent to the dialog itself, not only to the field.
        QTest::keyClick(&dlg, Qt::Key_Escape);
        visibleAfterKeys = dlg.isVisible();
        // Zero messages means neither Enter reached OK's handler.
        asked = ts->messages.size();
        // On a focused button Enter clicks it, as on Windows.
        dlg.cmdOK->setFocus();
        QTest::keyClick(dlg.cmdOK, Qt::Key_Return);
        visibleAfterEnterOnOk = dlg.isVisible();
    });
    QVERIFY(!r.timedOut);
    QVERIFY(!anyDefault);
    QVERIFY(visibleAfterKeys);
    QCOMPARE(asked, 0);
    QVERIFY(!visibleAfterEnterOnOk);
    // The confirmation was answered OK because no answer was queued.
    QCOMPARE(ts->messages.size(), 1); // OK's confirmation, answered OK
    QCOMPARE(SlideSettings.Interval, 250);
}

void TestOption::tabOrder() {
    QList<QWidget*> focusSeen;
    const ShowResult r = showWith([&](frmOption& dlg) {
        // Without an active window, focus cannot be followed; hiding ends the loop, and the short
        // list then fails the comparison.
        if (!QTest::qWaitForWindowActive(&dlg))
            return dlg.hide();
        focusSeen << QApplication::focusWidget(); // the first in the tab order
        // Six Tabs after the first focus give seven entries, the last one back at the field; a
        // lost focus stops the loop early.
        for (int i = 0; i < 6 && QApplication::focusWidget(); ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            focusSeen << QApplication::focusWidget();
        }
        dlg.hide();
    });
    QVERIFY(!r.timedOut);
    frmOption* dlg = frmOption::loaded();
    QVERIFY(dlg);
    const QList<QWidget*> expected{dlg->txtIntervbal, dlg->cmdOK,        dlg->cmdCancel,
                                   dlg->chkRandom,    dlg->chkSubFolder, dlg->chkFade,
                                   dlg->txtIntervbal};
    QCOMPARE(focusSeen, expected);
}

void TestOption::shutdownCloseOfHiddenDialogStoresPlaceAndUnloads() {
    const ShowResult r = showWith([&](frmOption& dlg) {
        dlg.move(200, 120);
        // Cancel hides the dialog and stores 200,120 pixels as 3000,1800 twips.
        QTest::mouseClick(dlg.cmdCancel, Qt::LeftButton);
    });
    QVERIFY(!r.timedOut);
    QCOMPARE(storedPlace(), QByteArray("3000,1800,0,0"));

    frmOption* dlg = frmOption::loaded();
    QVERIFY(dlg && !dlg->isVisible());
    QPointer<frmOption> guard(dlg);
    // Moved while hidden: the close must still store the new place, 300,150 pixels being 4500,2250
    // twips.
    dlg->move(300, 150);
    // What the main window's shutdown does with every other loaded form.
    for (QWidget* form : loadedForms())
        form->close();
    QVERIFY(!frmOption::loaded());
    QVERIFY(loadedForms().isEmpty());
    QCOMPARE(storedPlace(), QByteArray("4500,2250,0,0"));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(guard.isNull());
}

void TestOption::errorBeforeShowingReturnsFalse() {
    // The per-user folder cannot be made: reading the stored place fails.
    ts->profileFolder = ts->profileDir.path() + "/missing/deeper";
    bool shown = false;
    const ShowResult r = showWith([&](frmOption& dlg) {
        shown = true;
        dlg.hide();
    });
    QVERIFY(!r.timedOut);
    QVERIFY(!r.result);
    // gfForm_Show returned before any modal loop, so the posted call was dropped with the
    // watchdog.
    QVERIFY(!shown);
    const QString log = logText();
    const qsizetype err = log.indexOf("frmOption_gfForm_Show() Err");
    QVERIFY(err >= 0);
    QVERIFY(log.indexOf("frmOption_gfForm_Show() End", err) > err);
    // Back to a folder that exists, so cleanup's close can store the place without an error.
    ts->profileFolder = ts->profileDir.path(); // so that cleanup can unload it quietly
}

QTEST_MAIN(TestOption)
#include "tst_option.moc"

// A place stored for a larger screen, or typed by hand, must not open the modal dialog out of
// reach: it is moved so that the whole dialog lies on the screen; a place that fits is kept.
void TestOption::opensWhollyOnTheScreen_data() {
    QTest::addColumn<QString>("stored");
    QTest::addColumn<bool>("moved");
    // 1500,1500 twips opens at 100,100 pixels, the point compared at the end.
    QTest::newRow("fits") << "1500,1500,0,0" << false;
    // 28000,15900 twips is about 1867,1060 pixels, so the dialog would hang past the bottom right.
    QTest::newRow("near the bottom right corner") << "28000,15900,0,0" << true;
    QTest::newRow("negative") << "-30000,-30000,0,0" << true;
}

void TestOption::opensWhollyOnTheScreen() {
    QFETCH(QString, stored);
    QFETCH(bool, moved);
    TestServices::writeCp932(ts->userDataFolder() + "/Setting.INI",
                             "[Window_Pos]\r\n" + kKey + "=" + stored + "\r\n");
    QRect frame;
    // The screen size comes from the services, not from the real display.
    const QRect screen(QPoint(), ts->screenPixels);
    const ShowResult r = showWith([&](frmOption& dlg) {
        // Its frame is known once it is shown; it is moved then.
        [[maybe_unused]] const bool fits =
            QTest::qWaitFor([&] { return screen.contains(dlg.frameGeometry()); }, 2000);
        frame = dlg.frameGeometry();
        QTest::mouseClick(dlg.cmdCancel, Qt::LeftButton);
    });
    QVERIFY(!r.timedOut);
    QVERIFY2(screen.contains(frame), qPrintable(QStringLiteral("%1,%2 %3x%4")
                                                    .arg(frame.x())
                                                    .arg(frame.y())
                                                    .arg(frame.width())
                                                    .arg(frame.height())));
    // Only a moved dialog leaves 100,100; a dialog that fits stays exactly there.
    QCOMPARE(frame.topLeft() != QPoint(100, 100), moved);
}

// The behaviour check boxes go with the interval: OK, once confirmed, stores all of them;
// Cancel, a declined confirmation and the close box store none. Each box has its access key.
void TestOption::behaviourSettings_data() {
    QTest::addColumn<QString>("ending");
    QTest::addColumn<bool>("stored");
    QTest::newRow("OK, confirmed") << "ok" << true;
    QTest::newRow("OK, declined, then Cancel") << "declined" << false;
    QTest::newRow("Cancel") << "cancel" << false;
    QTest::newRow("close box") << "close" << false;
}

void TestOption::behaviourSettings() {
    QFETCH(QString, ending);
    QFETCH(bool, stored);
    // Set before showing, so the boxes show 010, and unchecking it is a change of its own.
    SlideSettings.SubFolder = true;
    if (ending == "declined")
        ts->messageAnswers << MsgAnswer::Cancel;
    QString shown, chosen;
    const auto boxes = [](const frmOption& dlg) {
        return QString("%1%2%3")
            .arg(int(dlg.chkRandom->isChecked()))
            .arg(int(dlg.chkSubFolder->isChecked()))
            .arg(int(dlg.chkFade->isChecked()));
    };
    const ShowResult r = showWith([&](frmOption& dlg) {
        if (!QTest::qWaitForWindowActive(&dlg))
            return dlg.hide();
        shown = boxes(dlg);
        typeInterval(dlg, "250");
        // Alt+R and Alt+F check Random and Fade by their access keys.
        QTest::keyClick(&dlg, Qt::Key_R, Qt::AltModifier);
        QTest::keyClick(&dlg, Qt::Key_F, Qt::AltModifier);
        // Clicked near its left end, on the box rather than past its text, unchecking it.
        QTest::mouseClick(dlg.chkSubFolder, Qt::LeftButton, {},
                          QPoint(8, dlg.chkSubFolder->height() / 2));
        // An access key presses its box as a click would, released a moment later.
        [[maybe_unused]] const bool done = QTest::qWaitFor([&] { return boxes(dlg) == "101"; });
        chosen = boxes(dlg);
        // In the "declined" row both branches run: OK is declined, then Cancel ends the dialog.
        if (ending == "ok" || ending == "declined")
            QTest::mouseClick(dlg.cmdOK, Qt::LeftButton);
        if (ending == "declined" || ending == "cancel")
            QTest::mouseClick(dlg.cmdCancel, Qt::LeftButton);
        if (ending == "close") {
            QCloseEvent close;
            QCoreApplication::sendEvent(dlg.windowHandle(), &close);
        }
    });
    QVERIFY(!r.timedOut);
    QVERIFY(r.result);
    QCOMPARE(shown, QString("010"));
    QCOMPARE(chosen, QString("101"));
    // Stored means Random and Fade on, SubFolder off and Interval 250; otherwise all keep their
    // values from before.
    QCOMPARE(SlideSettings.Random, stored);
    QCOMPARE(SlideSettings.SubFolder, !stored);
    QCOMPARE(SlideSettings.Fade, stored);
    QCOMPARE(SlideSettings.Interval, stored ? 250 : 30);
}

// From the main window's tool menu to Slide.INI at shutdown, and back into the dialog at the
// next start.
void TestOption::behaviourSettingsRoundTripThroughSlideIni() {
    resetDebugLog();
    // The default Slide.INI gives the first session all three boxes off and Interval 30.
    ts->installDefaultSlideIni();
    const QString slideIni = ts->userDataFolder() + "/Slide.INI";
    // Opens the options from the menu of a freshly started window, runs `during` in the dialog,
    // confirms with OK and closes the window.
    const auto session = [&](const std::function<void(frmOption&)>& during) {
        frmStart form;
        QVERIFY(form.Form_Load());
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        // Posted with the window as context; it runs inside the modal loop that trigger starts
        // below, and no queued answer means OK's confirmation is taken.
        QTimer::singleShot(0, &form, [&] {
            frmOption* dlg = frmOption::loaded();
            QVERIFY(dlg && dlg->isVisible());
            during(*dlg);
            QTest::mouseClick(dlg->cmdOK, Qt::LeftButton);
        });
        form.mnuOption->trigger();
        // Closing the window writes Slide.INI and unloads the dialog.
        form.close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // Resetting the globals makes the next session read every value from the file, so a
        // checked box there proves the round trip.
        resetSlideSettings();
        resetDebugLog();
    };
    session([](frmOption& dlg) {
        QVERIFY(!dlg.chkRandom->isChecked() && !dlg.chkSubFolder->isChecked() &&
                !dlg.chkFade->isChecked());
        dlg.chkRandom->setChecked(true);
        dlg.chkSubFolder->setChecked(true);
        dlg.chkFade->setChecked(true);
    });
    QString text = TestServices::readCp932(slideIni);
    // The keys follow Interval in [SETUP] in this order, as 1 or 0.
    QVERIFY2(text.contains("[SETUP]\r\nInterval=30\r\nRandom=1\r\nSubFolder=1\r\nFade=1\r\n"),
             qPrintable(text));
    session([](frmOption& dlg) {
        QVERIFY(dlg.chkRandom->isChecked() && dlg.chkSubFolder->isChecked() &&
                dlg.chkFade->isChecked());
        // One box changed, to show that each is written on its own.
        dlg.chkSubFolder->setChecked(false);
    });
    text = TestServices::readCp932(slideIni);
    QVERIFY2(text.contains("[SETUP]\r\nInterval=30\r\nRandom=1\r\nSubFolder=0\r\nFade=1\r\n"),
             qPrintable(text));
}
