#include "app/AppSettings.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>

#include <initializer_list>
#include <utility>

namespace {

const QString kLoginFile = QStringLiteral("zhangfang.ini");
const QString kServiceFile = QStringLiteral("service.ini");
const QString kGridFile = QStringLiteral("grids.ini");

// The file to read: the program folder's, unless that folder is not writable and an earlier
// save therefore went to the user folder. An installed program reads the user's file, and the
// program folder's only while the user has none.
QString readPath(const SettingsFolders &folders, const QString &fileName)
{
    const QString primary = QDir(folders.program).filePath(fileName);
    const QString fallback = QDir(folders.user).filePath(fileName);
    if (folders.installed)
        return QFileInfo::exists(fallback) || folders.program.isEmpty() ? fallback : primary;
    const QFileInfo folder(folders.program);
    const bool programWritable = folder.isDir() && folder.isWritable() &&
                                 (!QFileInfo::exists(primary) || QFileInfo(primary).isWritable());
    if (!programWritable && QFileInfo::exists(fallback))
        return fallback;
    return primary;
}

using Values = std::initializer_list<std::pair<QString, QString>>;

bool writeTo(const QString &path, const QString &group, Values values)
{
    QSettings ini(path, QSettings::IniFormat);
    if (!group.isEmpty())
        ini.beginGroup(group);
    for (const auto &[key, value] : values)
        ini.setValue(key, value);
    if (!group.isEmpty())
        ini.endGroup();
    ini.sync();
    return ini.status() == QSettings::NoError;
}

// Whether saves may go beside the program: never for an installed one, whose folder every user
// shares (a save made there as root would become every user's shop).
bool programFolderTakesSaves(const SettingsFolders &folders)
{
    return !folders.installed && QFileInfo(folders.program).isDir();
}

bool write(const SettingsFolders &folders, const QString &fileName, const QString &group, Values values)
{
    if (programFolderTakesSaves(folders) &&
        writeTo(QDir(folders.program).filePath(fileName), group, values))
        return true;
    if (folders.user.isEmpty() || !QDir().mkpath(folders.user))
        return false;
    return writeTo(QDir(folders.user).filePath(fileName), group, values);
}

} // namespace

SettingsFolders SettingsFolders::standard()
{
    const QString program = QCoreApplication::applicationDirPath();
    return {program,
            QDir(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation))
                .filePath(QStringLiteral("zhangfang")),
            isInstalledFolder(program)};
}

bool SettingsFolders::isInstalledFolder(const QString &programFolder)
{
    const QString folder = QDir::cleanPath(QFileInfo(programFolder).absoluteFilePath());
    return folder == QLatin1String("/usr") || folder.startsWith(QLatin1String("/usr/"));
}

LoginMemory LoginMemory::load(const SettingsFolders &folders)
{
    QSettings ini(readPath(folders, kLoginFile), QSettings::IniFormat);
    ini.beginGroup(QStringLiteral("login"));
    return {ini.value(QStringLiteral("Ename")).toString(), ini.value(QStringLiteral("Num")).toString()};
}

bool LoginMemory::save(const SettingsFolders &folders) const
{
    return write(folders, kLoginFile, QStringLiteral("login"),
                 {{QStringLiteral("Ename"), ename}, {QStringLiteral("Num"), num}});
}

namespace serviceurl {

QUrl defaultUrl()
{
    return QUrl(QStringLiteral("http://127.0.0.1:8086/"));
}

QUrl load(const SettingsFolders &folders)
{
    QSettings ini(readPath(folders, kServiceFile), QSettings::IniFormat);
    QUrl url;
    if (check(ini.value(QStringLiteral("url")).toString(), &url).isEmpty())
        return url;
    return defaultUrl();
}

bool save(const SettingsFolders &folders, const QUrl &url)
{
    return write(folders, kServiceFile, QString(), {{QStringLiteral("url"), url.toString()}});
}

QString check(const QString &text, QUrl *url)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return QStringLiteral("请输入服务地址");
    const QUrl parsed(trimmed, QUrl::StrictMode);
    const QString scheme = parsed.scheme().toLower();
    if (!parsed.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")) ||
        parsed.host().isEmpty())
        return QStringLiteral("服务地址必须是完整的 http:// 或 https:// 地址，例如 http://127.0.0.1:8086/");
    if (parsed.hasQuery() || parsed.hasFragment() || !parsed.userInfo().isEmpty())
        return QStringLiteral("服务地址不能带用户名、查询参数或 # 片段");
    if (!parsed.path().endsWith(QLatin1Char('/')))
        return QStringLiteral("服务地址必须以 / 结尾");
    if (url)
        *url = parsed;
    return QString();
}

} // namespace serviceurl

namespace serviceca {

QString load(const SettingsFolders &folders)
{
    QSettings ini(readPath(folders, kServiceFile), QSettings::IniFormat);
    return ini.value(QStringLiteral("ca")).toString();
}

bool save(const SettingsFolders &folders, const QString &path)
{
    return write(folders, kServiceFile, QString(), {{QStringLiteral("ca"), path}});
}

} // namespace serviceca

namespace gridwidths {

namespace {

bool writeWidths(const QString &path, const QString &grid, const QHash<QString, int> &widths)
{
    QSettings ini(path, QSettings::IniFormat);
    ini.remove(grid);
    ini.beginGroup(grid);
    for (auto it = widths.cbegin(); it != widths.cend(); ++it)
        ini.setValue(it.key(), it.value());
    ini.endGroup();
    ini.sync();
    return ini.status() == QSettings::NoError;
}

} // namespace

QHash<QString, int> load(const SettingsFolders &folders, const QString &grid)
{
    QSettings ini(readPath(folders, kGridFile), QSettings::IniFormat);
    ini.beginGroup(grid);
    QHash<QString, int> widths;
    for (const QString &field : ini.childKeys()) {
        bool ok = false;
        const int width = ini.value(field).toInt(&ok);
        if (ok)
            widths.insert(field, width);
    }
    return widths;
}

bool save(const SettingsFolders &folders, const QString &grid, const QHash<QString, int> &widths)
{
    if (programFolderTakesSaves(folders) && writeWidths(QDir(folders.program).filePath(kGridFile), grid, widths))
        return true;
    if (folders.user.isEmpty() || !QDir().mkpath(folders.user))
        return false;
    return writeWidths(QDir(folders.user).filePath(kGridFile), grid, widths);
}

} // namespace gridwidths

namespace labelchoice {

namespace {

const QString kLabelFile = QStringLiteral("labels.ini");

QString shopGroup(int enterpriseId)
{
    return QStringLiteral("shop") + QString::number(enterpriseId);
}

} // namespace

Choice load(const SettingsFolders &folders, int enterpriseId)
{
    QSettings ini(readPath(folders, kLabelFile), QSettings::IniFormat);
    ini.beginGroup(shopGroup(enterpriseId));
    Choice choice;
    choice.layout = ini.value(QStringLiteral("layout")).toString();
    bool ok = false;
    const int start = ini.value(QStringLiteral("start")).toInt(&ok);
    if (ok && start >= 1)
        choice.start = start;
    return choice;
}

bool save(const SettingsFolders &folders, int enterpriseId, const Choice &choice)
{
    return write(folders, kLabelFile, shopGroup(enterpriseId),
                 {{QStringLiteral("layout"), choice.layout}, {QStringLiteral("start"), QString::number(choice.start)}});
}

} // namespace labelchoice
