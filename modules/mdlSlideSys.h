#pragma once
// The application settings of the signed-in user (Slide.INI) and their process-wide record.
#include <QString>

struct SlideSettingsRecord {
    QString IniPath;
    qint32 DbgLevel = 0;
    qint32 Interval = 0; // tenths of a second
    QString RootPath;
    qint32 LogKeepCount = 0; // nothing sets it
    // The options dialog's behaviour settings, off unless Slide.INI holds 1 for them.
    bool Random = false;    // the show goes through each pass in a new shuffled order
    bool SubFolder = false; // the slide list takes in the folders below the named file's
    bool Fade = false;      // each picture fades in over the one before
    // Where gbCpLocalIni() kept the file it replaced, when there was one: start-up logs it.
    QString IniBackupPath;
};

extern SlideSettingsRecord SlideSettings;

// Back to the start-of-program values (for tests).
void resetSlideSettings();

// The slideshow timer's period: Interval x 100 ms, held to what the timer can run
// (100 ms to 100 s) when a hand-edited Interval lies outside 1..1000.
int slideTimerPeriodMs();

bool gbLoadSlideIni();
bool fbReadSlideIni(const QString& hsFile);
// Writes Random, SubFolder and Fade to section SETUP of `hsFile`, each only when the file does
// not already mean that value: a user who never changes them keeps the file as it was. False
// when a write fails; errors go to the caller.
bool writeShowSwitches(const QString& hsFile);
// Replaces the per-user Slide.INI by the default copy. A file that was there, unless it already
// is the default copy, is kept first as Slide.INI.bak beside it (an older backup gives way);
// when it cannot be kept, it is not replaced.
bool gbCpLocalIni();
