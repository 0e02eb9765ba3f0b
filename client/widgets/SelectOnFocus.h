#pragma once

class QApplication;
class QObject;

/// Makes every one-line box select its text when it takes the focus from the keyboard or the
/// program (Tab, Enter moving on, a message sending the cursor back), so typing replaces the
/// text. A mouse click still puts the caret where it was clicked, and a grid's cell editor is
/// left to its grid. Returns the filter, owned by the application; deleting it ends the
/// behaviour.
QObject *installSelectOnFocus(QApplication &app);
