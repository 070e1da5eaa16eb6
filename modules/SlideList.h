#pragma once
// Turning one named picture into the slide list: every file of its folder with the same
// extension, and the named one as the current slide.
#include <QString>

// Splits `hsFilePath`, rejects an extension other than jpg and jpeg with a message, lists the
// folder's files of that extension into sFile, sets gsShowFolder and RootPath, and makes the
// named file the current slide. False, with the list as it was, when nothing was listed.
bool fbGetShowFile(const QString& hsFilePath);

// Where the file dialog for a new list opens: `folder`, else its nearest parent that exists,
// else the documents folder, else the home folder.
QString fileDialogFolder(const QString& folder);
