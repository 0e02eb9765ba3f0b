#pragma once

class QCoreApplication;
class QTranslator;

/// Loads Qt's own Chinese (zh_CN) translations, so standard buttons read "确定"/"取消"/"是"/"否"
/// and the platform's error texts come in Chinese. Looks in Qt's translations folder, then in
/// the usual system folder. Returns the installed translator (owned by the application), or
/// nullptr when none was found: the program then runs on with Qt's English texts.
QTranslator *loadQtTranslations(QCoreApplication &app);
