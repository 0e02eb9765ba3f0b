/*
 * Builds the fixtures the UI tests share: a temporary layout of settings folders and a canned
 * login reply.
 */
#include "UiFixtures.h"

#include <QDir>

TempSettings::TempSettings()
{
    // Only the program folder is created here; the user folder is left absent.
    QDir().mkpath(folders.program);
}

// Joins paths only; no file is created or checked.
QString TempSettings::programFile(const QString &name) const
{
    return QDir(folders.program).filePath(name);
}
QString TempSettings::userFile(const QString &name) const
{
    return QDir(folders.user).filePath(name);
}

QJsonObject loginPayload(int superUser, const QJsonObject &rights)
{
    // Fixed identity of a demo shop user; only superUser comes from the argument.
    QJsonObject payload{
        {QStringLiteral("enterpriseId"), 7},
        {QStringLiteral("enterpriseName"), QStringLiteral("演示店铺")},
        {QStringLiteral("enterprisePhone"), QStringLiteral("0571-8800")},
        {QStringLiteral("userId"), 3},
        {QStringLiteral("userName"), QStringLiteral("王会计")},
        {QStringLiteral("userNum"), QStringLiteral("1")},
        {QStringLiteral("superUser"), superUser},
    };
    // Every listed right starts at 0, so a test grants only the rights it passes.
    for (const char *right :
         {"costAuthority", "customerAuthority", "enterpriseAuthority", "financeAuthority", "productAuthority",
          "purchaseAuthority", "saleAuthority", "stockAuthority", "supplierAuthority"})
        payload.insert(QString::fromLatin1(right), 0);
    // insert replaces an existing key, so the given rights override the zeros. For example,
    // {saleAuthority: 1} leaves eight rights at 0 and sets sale to 1. Keys outside the list are
    // added as given.
    for (auto it = rights.begin(); it != rights.end(); ++it)
        payload.insert(it.key(), it.value());
    return payload;
}
