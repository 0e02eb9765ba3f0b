// The workbook stream of an .xls file, taken from its compound file by libgsf and checked
// before any record is read.

#include "excel/SheetBuilder.h"

#include <QFile>
#include <QtEndian>

#include <gsf/gsf-infile-msole.h>
#include <gsf/gsf-infile.h>
#include <gsf/gsf-input-memory.h>
#include <gsf/gsf-utils.h>

#include <memory>
#include <optional>

namespace excel {

namespace {

[[noreturn]] void damaged()
{
    throw WorkbookError(damagedMessage());
}

QString biff5Message()
{
    return QStringLiteral("只支持Excel 97及以后版本的 .xls 文件，请另存为 .xlsx 后再导入");
}

struct Unref
{
    void operator()(gpointer object) const { g_object_unref(object); }
};
template <typename T>
using GsfPtr = std::unique_ptr<T, Unref>;

/// The named stream in the root storage, any capitalisation; null when there is none. A stream
/// is never longer than the file that holds it (a chain reusing its sectors is damage).
std::optional<QByteArray> rootStream(GsfInfile *root, const char *name, qint64 fileSize)
{
    const int count = gsf_infile_num_children(root);
    for (int i = 0; i < count; ++i) {
        const char *childName = gsf_infile_name_by_index(root, i);
        if (!childName || qstricmp(childName, name) != 0)
            continue;
        GsfPtr<GsfInput> child(gsf_infile_child_by_index(root, i));
        if (!child)
            damaged();
        const gsf_off_t size = gsf_input_size(child.get());
        if (size < 0 || size > fileSize)
            damaged();
        QByteArray data(qsizetype(size), Qt::Uninitialized);
        if (size > 0 && !gsf_input_read(child.get(), size_t(size), reinterpret_cast<guint8 *>(data.data())))
            damaged();
        return data;
    }
    return std::nullopt;
}

/// libgsf logs what it finds wrong in a damaged file; the reader turns the same failures into
/// the message the user sees, so the library's lines are not printed as well.
void quietLibraryLog()
{
    static const bool once = [] {
        for (const char *domain : {"libgsf", "libgsf:msole"})
            g_log_set_handler(domain, GLogLevelFlags(G_LOG_LEVEL_MASK),
                              [](const gchar *, GLogLevelFlags, const gchar *, gpointer) {}, nullptr);
        return true;
    }();
    Q_UNUSED(once);
}

quint16 u16(const QByteArray &b, qsizetype at)
{
    return at + 2 <= b.size() ? qFromLittleEndian<quint16>(b.constData() + at) : 0;
}

} // namespace

QByteArray xlsWorkbookStream(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw WorkbookError(QStringLiteral("无法打开文件：%1").arg(file.errorString()));
    const QByteArray bytes = file.readAll();
    quietLibraryLog();

    GsfPtr<GsfInput> input(gsf_input_memory_new(reinterpret_cast<const guint8 *>(bytes.constData()),
                                                bytes.size(), FALSE));
    GError *error = nullptr;
    GsfPtr<GsfInfile> root(input ? gsf_infile_msole_new(input.get(), &error) : nullptr);
    if (error)
        g_error_free(error);
    if (!root)
        damaged();

    const std::optional<QByteArray> wb = rootStream(root.get(), "Workbook", bytes.size());
    // Excel 5 and 95 name their stream "Book"; their records are told by the version alone,
    // before anything else in the file is judged.
    if (!wb || wb->isEmpty()) {
        if (rootStream(root.get(), "Book", bytes.size()))
            throw WorkbookError(biff5Message());
        throw WorkbookError(QStringLiteral("文件不是Excel工作簿（.xlsx 或 .xls）"));
    }
    if (u16(*wb, 0) != 0x0809 || u16(*wb, 4) != 0x0600)
        throw WorkbookError(biff5Message());
    // The records must tile the stream from a BIFF8 start record on.
    qsizetype at = 0;
    while (at + 4 <= wb->size()) {
        const quint16 length = u16(*wb, at + 2);
        if (length > 8224)
            damaged();
        at += 4 + length;
    }
    if (at > wb->size())
        damaged();
    return *wb;
}

} // namespace excel
