#pragma once

#include "service/u_Public.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

class RecordTable;

/// One mapping of a refill: the reply row's JSON key and the table field it fills.
struct FieldMap
{
    QString jsonKey;
    QString field;
};

/// What a page says about its refill; the routine does the rest.
struct RefillRequest
{
    QString endpoint;
    QStringList lines;
    QList<FieldMap> mapping;            ///< in the page's order
    /// Sets computed fields of the row being appended (read and set through the table).
    std::function<void(RecordTable &)> computeFields;
    int silentCode = 0;                 ///< the page's nothing-found code, 0 for none
    MessageForm form = MessageForm::DataAlone;
};

/// The outcome: the reply's code, and the message to show (empty when there is none).
struct RefillResult
{
    int returnCode = 0;
    QString message;
    bool ok() const { return returnCode == 10001; }
};

/// Empties the table before the request, posts it, and on success appends one row per element
/// of the data array (a key missing from an element leaves its field empty), then moves to the
/// first row. A failure code leaves the table empty and returns the message to show, unless it
/// is the silent code. A transport failure, unreadable reply or conversion error throws
/// ServiceError with the table left empty: never a half-filled row or a partial list.
RefillResult refillTable(const ServiceClient &client, RecordTable &table, const RefillRequest &request);

/// The reply-reading half of refillTable, for a table already emptied: the same rules and
/// failures, from reply text already received.
RefillResult fillFromReply(RecordTable &table, const QString &replyText, const RefillRequest &request);
