#pragma once

#include <QString>
#include <QStringView>

/// An amount in Chinese capitals as a cashier writes it on a bill or a cheque: rounded to the
/// fen (halves away from zero, from the decimal text itself), "整" after 元 or 角, "零" for
/// a gap in the digits and for an empty 元 place before 角, "负" before a negative amount
/// ("1680.32" → "壹仟陆佰捌拾元零叁角贰分", "0" → "零元整", "-10" → "负壹拾元整").
/// Empty text when the text is no number or its size is beyond 万亿.
QString moneyInCapitals(QStringView amount);
