/*
 * Finds and installs Qt's own Chinese qtbase catalogue from the first of two folders that holds
 * one.
 */
#include "app/Translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

QTranslator *loadQtTranslations(QCoreApplication &app)
{
    const QLocale chinese(QLocale::Chinese, QLocale::China);
    const QStringList folders = {QLibraryInfo::path(QLibraryInfo::TranslationsPath),
                                 QStringLiteral("/usr/share/qt6/translations")};
    for (const QString &folder : folders) {
        auto *translator = new QTranslator(&app);
        // Standard buttons, dialogs and network errors all live in the qtbase catalogue.
        if (translator->load(chinese, QStringLiteral("qtbase"), QStringLiteral("_"), folder) &&
            QCoreApplication::installTranslator(translator))
            return translator;
        // A translator that failed to load or install is deleted, so only a working one stays
        // parented to app.
        delete translator;
    }
    return nullptr;
}
