/*
 * Asks the service for a new in-shop barcode and accepts it only as 13 characters that form a
 * valid EAN-13, throwing ServiceError otherwise. It also turns a typed barcode with a wrong check
 * digit into a warning that shows the corrected code.
 */
#include "labels/ShopBarcode.h"

#include "base/ServiceError.h"
#include "labels/Barcode.h"
#include "service/u_Public.h"

QString requestShopBarcode(const ServiceClient &service, int enterpriseId)
{
    const ServiceReply reply = ServiceReply::parse(service.PostForm(
        QStringLiteral("newShopBarcode.do?"), {QStringLiteral("enterpriseId=") + QString::number(enterpriseId)}));
    // A refusal without text gets a generic message.
    if (!reply.ok())
        throw ServiceError(reply.dataText.isEmpty() ? QStringLiteral("生成店内码失败") : reply.dataText);
    // A code that is not 13 digits with its check digit is never put into a product.
    if (reply.dataText.size() != 13 || symbologyFor(reply.dataText) != Symbology::Ean13)
        throw ServiceError(QStringLiteral("服务返回的店内码无效: ") + reply.dataText.left(50));
    return reply.dataText;
}

QString checkDigitWarning(const QString &barcode)
{
    const QString code = barcode.trimmed();
    const std::optional<QChar> check = wrongCheckDigit(code);
    if (!check)
        return {};
    // For "6901234567890" the code without its last digit gets the computed check digit 2
    // appended.
    return QStringLiteral("条码校验位不正确，应为 ") + code.chopped(1) + *check;
}
