#include "excel/Zip.h"

#include "excel/SheetBuilder.h"

#include <zlib.h>

namespace excel {

namespace {

quint16 u16(const uchar *p)
{
    return quint16(p[0] | (p[1] << 8));
}

quint32 u32(const uchar *p)
{
    return quint32(p[0]) | (quint32(p[1]) << 8) | (quint32(p[2]) << 16) | (quint32(p[3]) << 24);
}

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

Zip::Zip(const uchar *data, qint64 size) : m_data(data), m_size(size)
{
    if (size < 22)
        damaged();
    // The end-of-directory record sits in the last 22 + 65535 bytes.
    qint64 eocd = -1;
    for (qint64 pos = size - 22; pos >= 0 && pos >= size - 22 - 65535; --pos) {
        if (u32(data + pos) == 0x06054b50) {
            eocd = pos;
            break;
        }
    }
    if (eocd < 0)
        damaged();
    const quint16 count = u16(data + eocd + 10);
    const quint64 dirSize = u32(data + eocd + 12);
    const quint64 dirOffset = u32(data + eocd + 16);
    if (dirOffset == 0xFFFFFFFFu || dirSize == 0xFFFFFFFFu)
        throw WorkbookError(tooLargeMessage());
    if (dirOffset + dirSize > quint64(eocd))
        damaged();
    qint64 pos = qint64(dirOffset);
    const qint64 end = qint64(dirOffset + dirSize);
    for (int i = 0; i < count; ++i) {
        if (pos + 46 > end || u32(data + pos) != 0x02014b50)
            damaged();
        Entry e;
        e.flags = u16(data + pos + 8);
        e.method = u16(data + pos + 10);
        e.crc = u32(data + pos + 16);
        e.packedSize = u32(data + pos + 20);
        e.size = u32(data + pos + 24);
        const quint16 nameLength = u16(data + pos + 28);
        const quint16 extraLength = u16(data + pos + 30);
        const quint16 commentLength = u16(data + pos + 32);
        e.localOffset = u32(data + pos + 42);
        if (pos + 46 + nameLength + extraLength + commentLength > end)
            damaged();
        const QString name = QString::fromUtf8(reinterpret_cast<const char *>(data + pos + 46), nameLength);
        m_entries.insert(normalName(name), e);
        pos += 46 + nameLength + extraLength + commentLength;
    }
}

const Zip::Entry *Zip::find(const QString &name) const
{
    const auto it = m_entries.constFind(normalName(name));
    return it == m_entries.cend() ? nullptr : &it.value();
}

bool Zip::contains(const QString &name) const
{
    return find(name) != nullptr;
}

void Zip::stream(const QString &name, qint64 maxBytes,
                 const std::function<bool(const char *, qsizetype)> &sink) const
{
    const Entry *e = find(name);
    if (!e)
        damaged();
    if (e->flags & 1)
        throw WorkbookError(encryptedMessage());
    const quint64 local = e->localOffset;
    if (local + 30 > quint64(m_size) || u32(m_data + local) != 0x04034b50)
        damaged();
    const quint64 start = local + 30 + u16(m_data + local + 26) + u16(m_data + local + 28);
    if (start > quint64(m_size) || e->packedSize > quint64(m_size) - start)
        damaged();
    const uchar *in = m_data + start;

    if (e->method == 0) {
        if (qint64(e->packedSize) > maxBytes)
            throw WorkbookError(tooLargeMessage());
        if (crc32(0, in, uInt(e->packedSize)) != e->crc)
            damaged();
        constexpr qsizetype piece = 1 << 16;
        for (quint64 done = 0; done < e->packedSize;) {
            const qsizetype n = qsizetype(std::min<quint64>(piece, e->packedSize - done));
            if (!sink(reinterpret_cast<const char *>(in + done), n))
                return;
            done += quint64(n);
        }
        return;
    }
    if (e->method != 8)
        damaged();

    z_stream z{};
    if (inflateInit2(&z, -MAX_WBITS) != Z_OK)
        throw WorkbookError(QStringLiteral("内存不足，无法解压文件"));
    struct Guard
    {
        z_stream *z;
        ~Guard() { inflateEnd(z); }
    } guard{&z};
    z.next_in = const_cast<Bytef *>(in);
    z.avail_in = uInt(e->packedSize);
    char out[1 << 16];
    qint64 total = 0;
    uLong crc = crc32(0, nullptr, 0);
    for (;;) {
        z.next_out = reinterpret_cast<Bytef *>(out);
        z.avail_out = sizeof out;
        const int rc = inflate(&z, Z_NO_FLUSH);
        if (rc != Z_OK && rc != Z_STREAM_END)
            damaged();
        const qsizetype produced = qsizetype(sizeof out - z.avail_out);
        total += produced;
        if (total > maxBytes)
            throw WorkbookError(tooLargeMessage());
        crc = crc32(crc, reinterpret_cast<const Bytef *>(out), uInt(produced));
        if (produced > 0 && !sink(out, produced))
            return;
        if (rc == Z_STREAM_END)
            break;
        if (z.avail_in == 0 && produced == 0)
            damaged(); // the compressed data ends before the stream does
    }
    if (crc != e->crc)
        damaged();
}

} // namespace excel
