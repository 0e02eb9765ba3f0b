#pragma once

#include "app/AppSettings.h"

#include <QJsonObject>
#include <QTemporaryDir>

/// Settings folders in a fresh temporary directory: "program" beside a would-be executable and
/// "user" for the fallback, so no test touches the real ones.
struct TempSettings
{
    QTemporaryDir dir;
    SettingsFolders folders{dir.filePath(QStringLiteral("program")), dir.filePath(QStringLiteral("user"))};

    TempSettings();
    QString programFile(const QString &name) const;
    QString userFile(const QString &name) const;
};

/// A login reply payload of an ordinary shop user; rights as given, everything else filled.
QJsonObject loginPayload(int superUser, const QJsonObject &rights = {});
