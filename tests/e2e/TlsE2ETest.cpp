// Logging in over HTTPS to a service with a shop's own self-signed certificate.
#include "LiveServer.h"

#include "app/AppSettings.h"
#include "service/u_Public.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QTemporaryDir>

namespace {

// Two self-signed certificates in a temporary folder that is removed along with the struct. cert
// and key serve the service, while otherCert is a certificate that did not sign it.
struct SelfSigned
{
    // Declared first so it exists before the paths below are built from it.
    QTemporaryDir dir;
    QString cert = dir.filePath(QStringLiteral("cert.pem"));
    QString key = dir.filePath(QStringLiteral("key.pem"));
    QString otherCert = dir.filePath(QStringLiteral("other.pem"));

    static void make(const QString &cert, const QString &key)
    {
        QProcess openssl;
        openssl.start(QStringLiteral("openssl"),
                      {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"),
                       QStringLiteral("ec"), QStringLiteral("-pkeyopt"), QStringLiteral("ec_paramgen_curve:prime256v1"),
                       QStringLiteral("-nodes"), QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-subj"),
                       QStringLiteral("/CN=127.0.0.1"), QStringLiteral("-addext"),
                       QStringLiteral("subjectAltName=IP:127.0.0.1"), QStringLiteral("-keyout"), key,
                       QStringLiteral("-out"), cert});
        // Fails the test if openssl takes over 30 seconds or exits non-zero, and shows its error
        // output.
        ASSERT_TRUE(openssl.waitForFinished(30000));
        ASSERT_EQ(openssl.exitCode(), 0) << openssl.readAllStandardError().toStdString();
    }

    SelfSigned()
    {
        make(cert, key);
        // The second pair only provides a certificate to use as the wrong CA; its key is never
        // used.
        make(otherCert, dir.filePath(QStringLiteral("other-key.pem")));
    }
};

// Logs in as user 1 of the given shop. It returns "ok" on success or the reply's data text
// otherwise, while errors thrown by PostForm pass to the caller.
QString login(ServiceClient &client, const QString &shop)
{
    const ServiceReply reply = ServiceReply::parse(
        client.PostForm(QStringLiteral("loginByUserNum.do?"),
                        {QStringLiteral("enterpriseName=") + shop, QStringLiteral("userNum=1"),
                         QStringLiteral("passWord=") + QString::fromUtf8(LiveServer::kPassword)}));
    return reply.ok() ? QStringLiteral("ok") : reply.dataText;
}

} // namespace

TEST(TlsE2ETest, LoginOverHttpsNeedsTheShopsCaAndNeverFallsBackSilently)
{
    SelfSigned tls;
    const QUrl url = LiveServer::get().startHttps(tls.cert, tls.key);
    const QString shop = LiveServer::get().createShop();

    ServiceClient trusting(url);
    // Trusting the server's own certificate as the CA is what lets this login through.
    trusting.setCaFile(tls.cert);
    EXPECT_EQ(login(trusting, shop), QStringLiteral("ok"));

    // Without the shop's CA, and with another certificate's, the certificate does not verify.
    for (const QString &ca : {QString(), tls.otherCert}) {
        ServiceClient client(url);
        client.setCaFile(ca);
        try {
            login(client, shop);
            // Reached only if login returned instead of throwing.
            ADD_FAILURE() << "an unverified certificate was accepted with CA '" << ca.toStdString() << "'";
        } catch (const ServiceError &e) {
            EXPECT_TRUE(e.message().contains(QStringLiteral("服务器证书未通过验证"))) << e.message().toStdString();
            EXPECT_TRUE(e.message().contains(QStringLiteral("服务器设置"))) << e.message().toStdString();
        }
    }

    // The service speaks HTTPS only on that listener: plain HTTP gets no reply.
    QUrl plain = url;
    plain.setScheme(QStringLiteral("http"));
    ServiceClient cleartext(plain);
    EXPECT_THROW(login(cleartext, shop), ServiceError);
}

TEST(TlsE2ETest, TheCaSettingIsStoredAndUsedOnTheNextStart)
{
    SelfSigned tls;
    const QUrl url = LiveServer::get().startHttps(tls.cert, tls.key);
    const QString shop = LiveServer::get().createShop();
    QTemporaryDir folder;
    // Both settings folders point into a temporary directory, so nothing outside the test is
    // written.
    const SettingsFolders folders{folder.path(), folder.filePath(QStringLiteral("user"))};
    ASSERT_TRUE(serviceurl::save(folders, url));
    ASSERT_TRUE(serviceca::save(folders, tls.cert));

    // What the program does at start.
    ServiceClient client(serviceurl::load(folders));
    client.setCaFile(serviceca::load(folders));
    EXPECT_EQ(login(client, shop), QStringLiteral("ok"));
}
