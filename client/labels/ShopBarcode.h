#pragma once

#include <QString>

class ServiceClient;

/// Asks the service for the next in-shop EAN-13 of the shop (newShopBarcode.do). Throws
/// ServiceError with the service's message when it refuses.
QString requestShopBarcode(const ServiceClient &service, int enterpriseId);

/// The warning the product dialog shows for a typed barcode whose check digit is wrong
/// ("条码校验位不正确，应为 6901234567892"); empty when there is nothing to warn about.
QString checkDigitWarning(const QString &barcode);
