#include "excel/Zip.h"

#include "excel/SheetBuilder.h"

#include <zip.h>

namespace excel {

namespace {

/// A workbook package holds a few dozen parts; thousands of entries only cost time to list.
constexpr zip_int64_t kMaxEntries = 10000;
/// Parts up to this size are read to their end for their checksum even when the reader stops.
constexpr qint64 kMaxCheckedBytes = 16LL * 1024 * 1024;

/// Part names are matched as a spreadsheet matches them: any capitals, either slash, no
/// leading slash.
QString normalName(const QString &name)
{
    QString n = name;
    n.replace(QLatin1Char('\\'), QLatin1Char('/'));
    while (n.startsWith(QLatin1Char('/')))
        n.remove(0, 1);
    return n.toLower();
}

[[noreturn]] void damaged()
{
    throw WorkbookError(damagedMessage());
}

} // namespace

Zip::Zip(const uchar *data, qint64 size)
{
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t *source = zip_source_buffer_create(data, zip_uint64_t(size), 0, &error);
    if (source)
        m_archive = zip_open_from_source(source, ZIP_RDONLY, &error);
    const int code = zip_error_code_zip(&error);
    zip_error_fini(&error);
    if (!m_archive) {
        if (source)
            zip_source_free(source);
        if (code == ZIP_ER_MEMORY)
            throw WorkbookError(QStringLiteral("内存不足，无法解压文件"));
        damaged();
    }
    const zip_int64_t count = zip_get_num_entries(m_archive, 0);
    if (count > kMaxEntries) {
        zip_discard(m_archive);
        throw WorkbookError(tooLargeMessage());
    }
    for (zip_int64_t i = 0; i < count; ++i) {
        const char *name = zip_get_name(m_archive, zip_uint64_t(i), 0);
        if (name)
            m_entries.insert(normalName(QString::fromUtf8(name)), zip_uint64_t(i));
    }
}

Zip::~Zip()
{
    zip_discard(m_archive);
}

bool Zip::contains(const QString &name) const
{
    return m_entries.contains(normalName(name));
}

void Zip::stream(const QString &name, qint64 maxBytes,
                 const std::function<bool(const char *, qsizetype)> &sink) const
{
    const auto it = m_entries.constFind(normalName(name));
    if (it == m_entries.cend())
        damaged();
    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_stat_index(m_archive, it.value(), 0, &stat) != 0)
        damaged();
    if ((stat.valid & ZIP_STAT_ENCRYPTION_METHOD) && stat.encryption_method != ZIP_EM_NONE)
        throw WorkbookError(encryptedMessage());
    if ((stat.valid & ZIP_STAT_COMP_METHOD) && stat.comp_method != ZIP_CM_STORE && stat.comp_method != ZIP_CM_DEFLATE)
        damaged();
    zip_file_t *file = zip_fopen_index(m_archive, it.value(), 0);
    if (!file)
        damaged();
    struct Closer
    {
        zip_file_t *file;
        ~Closer() { zip_fclose(file); }
    } closer{file};

    // The size is counted as it inflates; the directory's figure may lie. libzip checks the
    // checksum when the entry has been read to its end.
    char piece[1 << 16];
    qint64 total = 0;
    for (;;) {
        const zip_int64_t n = zip_fread(file, piece, sizeof piece);
        if (n < 0)
            damaged();
        if (n == 0)
            break;
        total += n;
        if (total > maxBytes)
            throw WorkbookError(tooLargeMessage());
        if (!sink(piece, qsizetype(n)))
            break;
    }
    // A reader that stopped early has seen what it needs; the rest of a part of ordinary size
    // is still inflated so that its checksum is checked. A longer part (a sheet cut at the row
    // limit) is left unread.
    if (total <= kMaxCheckedBytes) {
        for (zip_int64_t n; (n = zip_fread(file, piece, sizeof piece)) != 0; total += n) {
            if (n < 0)
                damaged();
            if (total > kMaxCheckedBytes)
                break;
        }
    }
}

} // namespace excel
