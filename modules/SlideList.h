#pragma once
// Turning one named picture into the slide list: every file of its folder with the same
// extension (with SubFolder on, of the folders below it too), and the named one as the current
// slide.
#include <QString>
#include <QStringList>

#include "Services.h"

class QMimeData;

// Splits `hsFilePath`, rejects an extension other than jpg and jpeg with a message, lists the
// folder's files of that extension into sFile, sets gsShowFolder and RootPath, and makes the
// named file the current slide. With SubFolder on, the folder's own files are followed by those
// of each folder below it (not hidden ones, not links), depth first, named by their path from
// the folder. False, with the list as it was, when nothing was listed.
bool fbGetShowFile(const QString& hsFilePath);

// Where the file dialog for a new list opens: `folder`, else its nearest parent that exists,
// else the documents folder, else the home folder.
QString fileDialogFolder(const QString& folder);

// The file dialog for a new list: its title, the folder it opens at (fileDialogFolder() of
// RootPath) and a filter for each extension.
platform::OpenFileRequest slideFileRequest();

// The files of a drop, as native paths; nothing when it holds anything but local files.
QStringList droppedFiles(const QMimeData* mime);

// The エラー box for the slide `name` of the list, which cannot be shown.
void showPictureError(const QString& name);
