#include "CertificateTrust.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>

#include <openssl/bn.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <memory>
#include <unistd.h>

namespace servers
{

namespace
{

struct Run {
    bool ended = false;
    int code = -1;
    QString output;
};

Run run(const QString& program, const QStringList& args, const QProcessEnvironment& env)
{
    QProcess process;
    process.setProcessEnvironment(env);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.setStandardInputFile(QProcess::nullDevice()); // nothing may stop to ask for a password
    process.start(program, args);
    Run result;
    if (!process.waitForStarted(30000)) {
        result.output = process.errorString();
        return result;
    }
    result.ended = process.waitForFinished(120000);
    if (!result.ended) {
        process.kill();
        process.waitForFinished(5000);
    }
    result.code = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.output = QString::fromUtf8(process.readAll()).trimmed();
    return result;
}

// The name mkcert files the authority under in an NSS database: its fixed words and the serial number
// in decimal.
QString nssNickname(const QString& authorityCert)
{
    QFile file(authorityCert);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray pem = file.readAll();
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_mem_buf(pem.constData(), static_cast<int>(pem.size())),
                                                  &BIO_free);
    std::unique_ptr<X509, decltype(&X509_free)> cert(bio ? PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr)
                                                         : nullptr,
                                                     &X509_free);
    if (!cert)
        return {};
    std::unique_ptr<BIGNUM, decltype(&BN_free)> serial(ASN1_INTEGER_to_BN(X509_get0_serialNumber(cert.get()), nullptr),
                                                       &BN_free);
    char* decimal = serial ? BN_bn2dec(serial.get()) : nullptr;
    if (!decimal)
        return {};
    const QString nickname = QStringLiteral("mkcert development CA ") + QString::fromLatin1(decimal);
    OPENSSL_free(decimal);
    return nickname;
}

// The system's own folders: after a start PATH leads with the folder's modules, and what runs here may
// run as root.
const QStringList& systemFolders()
{
    static const QStringList folders{QStringLiteral("/usr/local/sbin"), QStringLiteral("/usr/local/bin"),
                                     QStringLiteral("/usr/sbin"),       QStringLiteral("/usr/bin"),
                                     QStringLiteral("/sbin"),           QStringLiteral("/bin")};
    return folders;
}

QString systemProgram(const QString& given, const char* name)
{
    return given.isEmpty() ? QStandardPaths::findExecutable(QString::fromLatin1(name), systemFolders()) : given;
}

QString missingTools()
{
    return QStringLiteral("mkcert and certutil are needed: apt-get install mkcert libnss3-tools");
}

} // namespace

TrustOptions currentTrustOptions()
{
    TrustOptions options;
    options.home = QDir::homePath();
    options.systemStore = ::geteuid() == 0;
    return options;
}

TrustOutcome trustAuthority(const CertificatePaths& paths, TrustAction action, const TrustOptions& options)
{
    TrustOutcome out;
    if (action == TrustAction::Install) {
        const CertificateOutcome authority = ensureAuthority(paths);
        if (!authority.ok) {
            out.detail = authority.error;
            return out;
        }
    } else if (!QFileInfo::exists(paths.authorityCert)) {
        out.ok = true; // never made, so never trusted
        return out;
    }
    const QString mkcert = systemProgram(options.mkcert, "mkcert");
    const QString certutil = systemProgram(options.certutil, "certutil");
    if (!QFileInfo(mkcert).isExecutable() || !QFileInfo(certutil).isExecutable()) {
        out.detail = missingTools();
        return out;
    }
    const QString home = options.home.isEmpty() ? QDir::homePath() : options.home;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("CAROOT"), paths.authorityDir);
    env.insert(QStringLiteral("TRUST_STORES"), options.systemStore ? QStringLiteral("system,nss") : QStringLiteral("nss"));
    // mkcert looks certutil (and, as root, the system store's update tool) up on PATH.
    env.insert(QStringLiteral("PATH"), QFileInfo(certutil).absolutePath() + QLatin1Char(':') +
                                           systemFolders().join(QLatin1Char(':')));

    // Chromium's database: mkcert writes only into databases that exist.
    const QString nssdb = home + QStringLiteral("/.pki/nssdb");
    const QString database = QStringLiteral("sql:") + nssdb;
    if (action == TrustAction::Install && !QFileInfo::exists(nssdb + QStringLiteral("/cert9.db"))) {
        if (!QDir().mkpath(nssdb) || !QFile::setPermissions(nssdb, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner)) {
            out.detail = QStringLiteral("cannot make the folder %1").arg(nssdb);
            return out;
        }
        const Run made = run(certutil, {QStringLiteral("-N"), QStringLiteral("--empty-password"), QStringLiteral("-d"), database}, env);
        if (made.code != 0) {
            out.detail = QStringLiteral("cannot make the browser store %1: %2").arg(nssdb, made.output);
            return out;
        }
    }

    const Run tool =
        run(mkcert, {action == TrustAction::Install ? QStringLiteral("-install") : QStringLiteral("-uninstall")}, env);
    out.detail = tool.output;
    if (tool.code != 0) {
        if (out.detail.isEmpty())
            out.detail = QStringLiteral("%1 ended with code %2").arg(mkcert).arg(tool.code);
        return out;
    }
    // What the tool reported is checked in Chromium's store: a warning there is no success.
    if (QFileInfo::exists(nssdb + QStringLiteral("/cert9.db"))) {
        const QString nickname = nssNickname(paths.authorityCert);
        const Run listed = run(certutil, {QStringLiteral("-L"), QStringLiteral("-d"), database, QStringLiteral("-n"), nickname}, env);
        const bool present = listed.code == 0;
        if (present != (action == TrustAction::Install)) {
            out.detail = QStringLiteral("%1 (%2)").arg(out.detail, nssdb);
            return out;
        }
    }
    out.ok = true;
    return out;
}

} // namespace servers
