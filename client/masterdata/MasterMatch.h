#pragma once

#include "masterdata/MasterTable.h"

#include <QStringList>

#include <optional>

class PageHost;

/// Looks the text up as the kind's picker would (records in use) and returns the one record
/// whose value in one of the given fields equals the text exactly (blanks trimmed, any case).
/// No record, several records or a failure reply: nullopt, so the caller opens the picker.
/// A transport failure throws ServiceError.
std::optional<MasterTableRow> findExactRecord(PageHost &host, const MasterKind &kind, const QString &text,
                                              const QStringList &fields);

/// The fields a typed text is matched against for a kind: its name and its number.
QStringList exactMatchFields(const MasterKind &kind);
