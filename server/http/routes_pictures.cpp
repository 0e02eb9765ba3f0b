// Pictures a shop stores (product photos, account QR codes): uploadPicture.do, and who may
// read a stored picture back under imgs/.
#include "http/service.h"

#include "domain/errors.h"
#include "domain/pictures.h"

#include <sodium.h>

#include <algorithm>
#include <chrono>
#include <iostream>

namespace zf {

namespace {

// The wire keys of the upload.
constexpr const char *kPictureKey = "picture"; // the file's bytes in base64

// How long an upload waits for a decoding slot before it is answered "busy": short, since the
// waiting request holds a worker thread too.
constexpr std::chrono::milliseconds kDecoderWait{100};
// Seconds between two sweeps of unused pictures.
constexpr long long kSweepInterval = 60;

// Characters base64 decoding skips: encoders break lines with CR LF or LF.
constexpr const char *kBase64Blanks = " \r\n";

std::string decodedFile(const std::string &base64)
{
    // The text is measured without its line breaks before anything is decoded, so an oversized
    // upload costs no buffer of its size; the exact limit is on the decoded bytes.
    const std::size_t significant = static_cast<std::size_t>(std::count_if(
        base64.begin(), base64.end(), [](char c) { return c != ' ' && c != '\r' && c != '\n'; }));
    const std::size_t bytes = (significant + 3) / 4 * 3;
    if (bytes > (kMaxPictureBytes + 2) / 3 * 3)
        throw badInput("图片文件不能超过" + std::to_string(kMaxPictureBytes / (1024 * 1024)) + "MB");
    ensureSodium();
    std::string file(bytes, '\0');
    std::size_t length = 0;
    if (sodium_base642bin(reinterpret_cast<unsigned char *>(file.data()), file.size(), base64.data(),
                          base64.size(), kBase64Blanks, &length, nullptr,
                          sodium_base64_VARIANT_ORIGINAL) != 0)
        throw badInput("图片数据不是有效的base64文本");
    file.resize(length);
    if (file.empty())
        throw badInput("图片文件是空的");
    if (file.size() > kMaxPictureBytes)
        throw badInput("图片文件不能超过" + std::to_string(kMaxPictureBytes / (1024 * 1024)) + "MB");
    return file;
}

} // namespace

void Service::setPictureFolder(std::string folder)
{
    m_pictureFolder = std::move(folder);
    if (m_pictureFolder.empty())
        return;
    Database::Lease lease(m_db);
    recordStoredPictures(lease, m_pictureFolder, m_accounts.now());
}

bool Service::pictureVisible(const std::string &name, const std::string &bearer)
{
    Database::Lease lease(m_db);
    // Only what the service stored: the folder may hold other files (or be misconfigured).
    const std::optional<long long> shop = storedPictureShop(lease, name);
    if (!shop)
        return false;
    if (bearer.empty())
        return m_config.compatOpenAccess; // that mode trusts every caller on the loopback
    try {
        return m_accounts.authenticate(lease, bearer).shopId == *shop;
    } catch (const DomainError &) {
        return false; // expired, forged or of a disabled user: as if there were no such picture
    }
}

std::vector<std::string> Service::sweepPictures(Database::Lease &lease)
{
    if (m_pictureFolder.empty())
        return {};
    const long long cutoff =
        m_accounts.now() - static_cast<long long>(std::max(1, m_config.uploadGraceHours)) * 3600;
    return removeUnnamedPictures(lease, m_pictureFolder, cutoff);
}

void Service::sweepPicturesIfDue(Database::Lease &lease)
{
    const long long now = m_accounts.now();
    long long last = m_lastPictureSweep.load();
    // A clock set back counts as due, so a sweep is never put off for long.
    if ((now >= last && now - last < kSweepInterval) ||
        !m_lastPictureSweep.compare_exchange_strong(last, now))
        return;
    try {
        sweepPictures(lease);
    } catch (const std::exception &e) {
        std::cerr << "zhangfang-server: removing unused pictures failed: " << e.what() << std::endl;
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
        std::string name;
        {
            const Gate::Pass decoding = ctx.service.pictureDecoders().enter(kDecoderWait);
            if (!decoding)
                throw busy();
            name = storePicture(ctx.lease, folder, ctx.who.shopId, file, ctx.service.accounts().now());
        }
        ctx.service.sweepPicturesIfDue(ctx.lease);
        return {code::kOk, jsonString(name)};
    };
    service.addRoute("uploadPicture.do", upload);
}

} // namespace zf
