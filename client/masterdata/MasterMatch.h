#pragma once

#include "masterdata/MasterTable.h"

#include <QStringList>

#include <functional>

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

class SearchBox;

/// The search of a box that holds a chosen record (a bill's party, warehouse or account): one
/// record answering exactly to the typed text is taken at once, otherwise `picker` opens with the
/// text; a cancelled picker keeps the choice held. When `leaving` the box, its held name or an
/// empty box needs no search (emptied drops the choice). The box then shows the held name.
/// Returns true when a record was chosen.
bool searchBoxChoice(PageHost &host, const MasterKind &kind, SearchBox *box, int &id, QString &name,
                     bool leaving, const std::function<bool(const QString &text, int &id, QString &name)> &picker);
