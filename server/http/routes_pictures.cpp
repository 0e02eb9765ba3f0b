// Pictures a shop stores (product photos, account QR codes): uploadPicture.do, and who may
// read a stored picture back under imgs/.
#include "http/service.h"

#include "domain/errors.h"
#include "domain/pictures.h"

#include <sodium.h>

namespace zf {

namespace {

// The wire keys of the upload.
constexpr const char *kPictureKey = "picture"; // the file's bytes in base64

std::string decodedFile(const std::string &base64)
{
    // Refused before decoding, so an oversized upload costs no buffer of its size.
    if (base64.size() > (kMaxPictureBytes + 2) / 3 * 4 + base64.size() / 64 + 4)
        throw badInput("图片文件不能超过" + std::to_string(kMaxPictureBytes / (1024 * 1024)) + "MB");
    ensureSodium();
    std::string file(base64.size() / 4 * 3 + 3, '\0');
    std::size_t length = 0;
    if (sodium_base642bin(reinterpret_cast<unsigned char *>(file.data()), file.size(), base64.data(), base64.size(),
                          " \r\n", &length, nullptr, sodium_base64_VARIANT_ORIGINAL) != 0)
        throw badInput("图片数据不是有效的base64文本");
    file.resize(length);
    if (file.empty())
        throw badInput("图片文件是空的");
    return file;
}

} // namespace

bool Service::pictureVisible(const std::string &name, const std::string &bearer)
{
    const std::optional<long long> shop = issuedPictureShop(name);
    if (!shop)
        return true;
    if (bearer.empty())
        return m_config.compatOpenAccess; // that mode trusts every caller on the loopback
    try {
        Database::Lease lease(m_db);
        return m_accounts.authenticate(lease, bearer).shopId == *shop;
    } catch (const DomainError &) {
        return false; // expired, forged or of a disabled user: as if there were no such picture
    }
}

void registerPictureRoutes(Service &service)
{
    // Only the product and account dialogs set pictures, so only those rights may store one.
    Route upload;
    upload.anyOf = {Right::Product, Right::Enterprise};
    upload.handler = [](RequestContext &ctx) -> Reply {
        const std::string &folder = ctx.service.pictureFolder();
        if (folder.empty())
            throw refused("服务器没有设置图片文件夹（--images），不能保存图片");
        const std::string file = decodedFile(requireParam(ctx.params, kPictureKey, "图片"));
        return {code::kOk, jsonString(storePicture(folder, ctx.who.shopId, file))};
    };
    service.addRoute("uploadPicture.do", upload);
}

} // namespace zf
