#pragma once

#include <QHash>
#include <QString>

#include <functional>

struct zip;

namespace excel {

/// Read-only view of a zip archive held in memory (a mapped file), read through libzip. Entries
/// are inflated in pieces, so a part is never held whole and an archive that expands beyond
/// reason is refused while it is being read, whatever its directory declares.
class Zip
{
public:
    /// Reads the central directory. Throws WorkbookError for a damaged or truncated archive,
    /// or one with more entries than any workbook.
    Zip(const uchar *data, qint64 size);
    ~Zip();
    Zip(const Zip &) = delete;
    Zip &operator=(const Zip &) = delete;

    bool contains(const QString &name) const;
    /// Inflates an entry and hands it to sink in pieces; sink returns false to stop early.
    /// Throws WorkbookError when the entry is missing, damaged, encrypted or grows beyond maxBytes.
    void stream(const QString &name, qint64 maxBytes, const std::function<bool(const char *, qsizetype)> &sink) const;

private:
    struct zip *m_archive = nullptr;
    QHash<QString, quint64> m_entries; // index by normalised name
};

} // namespace excel
