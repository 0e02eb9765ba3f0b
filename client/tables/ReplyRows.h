#pragma once

#include <QStringView>

class RecordTable;
struct RefillRequest;

/// Reads a list reply of the shape the service sends — an object with "returnCode" 10001 and a
/// "data" array of row objects — straight into the table, without building a JSON
/// tree: each wanted value is converted to its field text as it is scanned. Every value reads
/// as the general reader would read it. Returns false, leaving rows it may have appended for
/// the caller to drop, for any other shape and for any text it does not fully accept (invalid
/// JSON, unusual numbers, lone surrogates…); the caller then reads the reply the general way,
/// which decides the outcome and the error message. Throws what the page's computed fields throw.
bool streamListReply(RecordTable &table, QStringView reply, const RefillRequest &request);
