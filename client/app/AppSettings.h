#pragma once

#include <QHash>
#include <QString>
#include <QUrl>

/// Where the settings files live: beside the executable, or — when that folder cannot be
/// written — in the user's configuration folder. An installed program (`installed`) keeps them
/// only in the user's folder; a file beside it is at most read as the defaults of a user who
/// has none.
struct SettingsFolders
{
    QString program;
    QString user;
    bool installed = false;

    /// The executable's folder and the user's "zhangfang" configuration folder; installed when
    /// the executable lives under /usr.
    static SettingsFolders standard();
    /// True for a program folder a package manager owns (under /usr), shared by every user.
    static bool isInstalledFolder(const QString &programFolder);
};

/// The shop name and user number typed at the last login ("zhangfang.ini", section "login").
/// The password is never stored.
struct LoginMemory
{
    QString ename;
    QString num;

    static LoginMemory load(const SettingsFolders &folders);
    /// Writes beside the executable, else in the user folder. Returns false when neither could
    /// be written; the caller carries on regardless.
    bool save(const SettingsFolders &folders) const;
};

/// The service base URL ("service.ini", key "url").
namespace serviceurl {

QUrl defaultUrl();
/// The stored URL, or the default when none is stored or the stored one is unusable.
QUrl load(const SettingsFolders &folders);
bool save(const SettingsFolders &folders, const QUrl &url);
/// Checks a URL typed by the operator: an absolute http or https address ending in "/".
/// Returns the reason in Chinese when it is not acceptable, empty text when it is; on
/// success *url holds the parsed address.
QString check(const QString &text, QUrl *url);

} // namespace serviceurl

/// The certificate-authority file trusted for an HTTPS service ("service.ini", key "ca");
/// empty when none is set.
namespace serviceca {

QString load(const SettingsFolders &folders);
bool save(const SettingsFolders &folders, const QString &path);

} // namespace serviceca

/// Column widths the operator set by dragging, one group per grid ("grids.ini"; the group
/// names shop, user, page and grid, the keys are field names).
namespace gridwidths {

QHash<QString, int> load(const SettingsFolders &folders, const QString &grid);
/// Replaces the grid's kept widths; an empty map forgets them. Writes beside the executable,
/// else in the user folder; false when neither could be written.
bool save(const SettingsFolders &folders, const QString &grid, const QHash<QString, int> &widths);

} // namespace gridwidths

/// The label layout chosen last in each shop ("labels.ini", group "shop<id>", keys "layout"
/// and "start").
namespace labelchoice {

struct Choice
{
    QString layout; ///< a layout key; empty when none was chosen yet
    int start = 1;  ///< start position on a sheet
};

Choice load(const SettingsFolders &folders, int enterpriseId);
bool save(const SettingsFolders &folders, int enterpriseId, const Choice &choice);

} // namespace labelchoice
