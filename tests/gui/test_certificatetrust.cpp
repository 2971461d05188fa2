// The trust step in a real browser: headless Chromium, with a home folder of its own, opens a page that
// `openssl s_server` serves with the sites' certificate. Before the trust it stops at a certificate
// error, after the panel's trust step it loads, and after the removal (the trust-certificates script a
// README names) it stops again.

#include "TlsTestServer.h"

#include "servers/CertificateTrust.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace
{

const char* const kServed = TlsTestServer::kPageText;
// Chromium's error for a certificate whose authority it does not trust.
const char* const kUntrusted = "ERR_CERT_AUTHORITY_INVALID";

class BrowserTrust : public ::testing::Test
{
protected:
    void SetUp() override
    {
        chromium = QStandardPaths::findExecutable(QStringLiteral("chromium"));
        ASSERT_FALSE(chromium.isEmpty()) << "chromium is not installed (scripts/install-deps installs it)";
        ASSERT_FALSE(QStandardPaths::findExecutable(QStringLiteral("mkcert")).isEmpty())
            << "mkcert is not installed (scripts/install-deps installs it)";
        ASSERT_TRUE(home.isValid());
        const servers::CertificateOutcome out =
            servers::ensureCertificates(paths, servers::certificateNames({"shop.test"}, {}));
        ASSERT_TRUE(out.ok) << out.error.toStdString();
        ASSERT_TRUE(server.start(paths.cert, paths.key));
    }

    // What a fresh headless Chromium of this home folder shows: the page's document, then what it
    // reported on its standard error (a page that failed to load names the network error there).
    QString page()
    {
        QTemporaryDir profile;
        QProcess browser;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), home.path());
        browser.setProcessEnvironment(env);
        browser.start(chromium, {"--headless", "--no-sandbox", "--disable-gpu", "--no-first-run",
                                 "--user-data-dir=" + profile.path(), "--dump-dom",
                                 QStringLiteral("https://localhost:%1/").arg(server.port())});
        EXPECT_TRUE(testsupport::waitUntil([&] { return browser.state() == QProcess::NotRunning; }, 90s));
        return QString::fromUtf8(browser.readAllStandardOutput() + browser.readAllStandardError());
    }

    QTemporaryDir home;
    testsupport::TempTree tree;
    servers::CertificatePaths paths = servers::certificatePaths(tree.path());
    QString chromium;
    TlsTestServer server;
};

} // namespace

TEST_F(BrowserTrust, PageLoadsOnlyWhileTheAuthorityIsTrusted)
{
    const QString before = page();
    EXPECT_FALSE(before.contains(kServed)) << before.toStdString();
    EXPECT_TRUE(before.contains(kUntrusted)) << before.toStdString();

    // The panel's step, for this home folder's stores alone: the system's store stays as it is.
    servers::TrustOptions options;
    options.home = home.path();
    const servers::TrustOutcome trusted = servers::trustAuthority(paths, servers::TrustAction::Install, options);
    ASSERT_TRUE(trusted.ok) << trusted.detail.toStdString();
    EXPECT_TRUE(QFileInfo::exists(home.filePath(".pki/nssdb/cert9.db")));
    const QString after = page();
    EXPECT_TRUE(after.contains(kServed)) << after.toStdString();
    EXPECT_FALSE(after.contains("ERR_CERT")) << after.toStdString();
    // Given twice, the trust stays one.
    EXPECT_TRUE(servers::trustAuthority(paths, servers::TrustAction::Install, options).ok);

    QProcess script;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home.path());
    env.insert(QStringLiteral("TRUST_STORES"), QStringLiteral("nss"));
    script.setProcessEnvironment(env);
    script.setProcessChannelMode(QProcess::MergedChannels);
    script.start(QStringLiteral(TAVRIX_SOURCE_DIR "/scripts/trust-certificates"), {tree.path(), "--remove"});
    ASSERT_TRUE(script.waitForFinished(120000));
    EXPECT_EQ(script.exitCode(), 0) << script.readAll().toStdString();
    const QString removed = page();
    EXPECT_FALSE(removed.contains(kServed)) << removed.toStdString();
    EXPECT_TRUE(removed.contains(kUntrusted)) << removed.toStdString();
}

// Without the tools the step fails with a cause that says what to install, and changes nothing.
TEST_F(BrowserTrust, MissingToolIsNamed)
{
    servers::TrustOptions options;
    options.home = home.path();
    options.mkcert = QStringLiteral("/nonexistent/mkcert");
    const servers::TrustOutcome out = servers::trustAuthority(paths, servers::TrustAction::Install, options);
    EXPECT_FALSE(out.ok);
    EXPECT_TRUE(out.detail.contains("apt-get install mkcert libnss3-tools")) << out.detail.toStdString();
    EXPECT_FALSE(QFileInfo::exists(home.filePath(".pki")));
}
