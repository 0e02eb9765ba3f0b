#pragma once

#include "domain/bookkeeping.h"
#include "http/service.h"

#include <functional>
#include <string>
#include <vector>

namespace zf {

/// The wire key of each column of a bookkeeping report, in the order of the report's column
/// enum: the one place the replies' names are chosen.
const std::vector<std::string> &stockKeys();
const std::vector<std::string> &movementKeys();
const std::vector<std::string> &goodsBillKeys(bool sale);
const std::vector<std::string> &billLineKeys(bool sale);
const std::vector<std::string> &paymentKeys();
const std::vector<std::string> &productChangeKeys();
const std::vector<std::string> &cashFlowKeys();
const std::vector<std::string> &statementKeys();

/// Appends `rows` (values in wire text) under `keys` as a JSON array of objects, or as bare
/// objects when `array` is false: Int and Number values bare, the rest as strings.
void writeRows(std::string &out, const ResultRows &rows, const std::vector<std::string> &keys, bool array);

/// A list reply; `nothingCode` answers an empty list (10001 sends "[]").
Reply listReply(const ResultRows &rows, const std::vector<std::string> &keys, int nothingCode,
                const std::string &nothingText);

/// The stock list written while its rows stream from the store (`read` hands them to the
/// visitor, amounts in millionths); the cost is sent empty unless `withCost`.
Reply streamedStockList(bool withCost, int nothingCode, const std::string &nothingText,
                        const std::function<void(const RowVisitor &)> &read);

} // namespace zf
