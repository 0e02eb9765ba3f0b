#pragma once

#include <QHash>
#include <QString>

#include <functional>

namespace excel {

/// Read-only view of a zip archive held in memory (a mapped file). Entries are inflated in
/// pieces, so a part is never held whole and an archive that expands beyond reason is refused
/// while it is being read.
class Zip
{
public:
    /// Reads the central directory. Throws WorkbookError for a damaged or truncated archive.
    Zip(const uchar *data, qint64 size);

    bool contains(const QString &name) const;
    /// Inflates an entry and hands it to sink in pieces; sink returns false to stop early.
    /// Throws WorkbookError when the entry is missing, damaged, encrypted or grows beyond maxBytes.
    void stream(const QString &name, qint64 maxBytes, const std::function<bool(const char *, qsizetype)> &sink) const;

private:
    struct Entry
    {
        quint16 flags = 0;
        quint16 method = 0;
        quint32 crc = 0;
        quint64 packedSize = 0;
        quint64 size = 0;
        quint64 localOffset = 0;
    };
    const Entry *find(const QString &name) const;

    const uchar *m_data;
    qint64 m_size;
    QHash<QString, Entry> m_entries; // by lower-case name
};

} // namespace excel
