#include <memory>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

#include "platform/catalogue.h"
#include "services.h"
#include "stationprocess.h"

namespace {

constexpr quint16 kBrokerPort = 26300;

// An account whose every part is unlike anything else in a log.
const QString kUser = QStringLiteral("caixa.privada");
const QString kPassword = QStringLiteral("Senha-Secreta-7781");
const QString kApiKey = QStringLiteral("ZP-PRIV-KEY-9931");
const QString kTelegramToken = QStringLiteral("7000009931:TOKEN-PRIVADO-xyz");

// A customer whose every detail is as easy to find.
const QJsonObject kCustomer {
    {QStringLiteral("nome_user"), QStringLiteral("Quitéria Sabará Privacidade")},
    {QStringLiteral("userfone"), QStringLiteral("(11) 97777-4321")},
    {QStringLiteral("cpf"), QStringLiteral("123.456.789-09")},
    {QStringLiteral("rua"), QStringLiteral("Rua Doutor Sigilo")},
    {QStringLiteral("numero"), QStringLiteral("4817B")},
    {QStringLiteral("bairro"), QStringLiteral("Jardim Reservado")},
    {QStringLiteral("complemento"), QStringLiteral("fundos azul")},
    {QStringLiteral("referencia"), QStringLiteral("perto da padaria Discreta")},
};

const QFileDevice::Permissions kOwnerFolder = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
    | QFileDevice::ReadUser | QFileDevice::WriteUser | QFileDevice::ExeUser;
const QFileDevice::Permissions kOwnerFile
    = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser | QFileDevice::WriteUser;

QString modeText(const QString &path)
{
    return QString::number(int(QFile::permissions(path)), 16);
}

} // namespace

// What an installed station keeps in its working folder, taken through a
// log-in that fails once, a failed request and an approval (whose order
// details and receipt carry everything about the customer). The log says what
// happened and never who the customer is, the password, its digest, the API
// key or the Telegram token: at the default level, and with --verbose, where
// replies show only their keys, sizes and ids. The folder, logs/ and what
// they hold are the owner's only, also when the folder was made readable by
// others before.
class TestE2ePrivacy : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void logKeepsSecretsOut_data();
    void logKeepsSecretsOut();

private:
    std::unique_ptr<StationPartners> m_partners;
};

void TestE2ePrivacy::initTestCase()
{
    m_partners = std::make_unique<StationPartners>(kBrokerPort);
    QJsonObject seed = quietDemoSeed();
    QJsonObject restaurant = seed.value(QStringLiteral("restaurant")).toObject();
    restaurant.insert(QStringLiteral("user"), kUser);
    restaurant.insert(QStringLiteral("password_md5"), passwordDigest(kPassword));
    restaurant.insert(QStringLiteral("api_key"), kApiKey);
    restaurant.insert(QStringLiteral("twitter"), kTelegramToken);
    seed.insert(QStringLiteral("restaurant"), restaurant);
    m_partners->setSeed(seed);
    QString error;
    QVERIFY2(m_partners->start(&error), qPrintable(error));
}

void TestE2ePrivacy::logKeepsSecretsOut_data()
{
    QTest::addColumn<bool>("verbose");
    // The default level in the current folder; --verbose in a --workdir.
    QTest::newRow("default level") << false;
    QTest::newRow("--verbose") << true;
}

void TestE2ePrivacy::logKeepsSecretsOut()
{
    QFETCH(bool, verbose);
    PlatformProcess &platform = m_partners->platform();

    // The first log-in and the first status read fail; the station tries again.
    QVERIFY(platform.addFault(QJsonObject {{QStringLiteral("path"), QStringLiteral("/api/merchants/getid")},
                                           {QStringLiteral("status"), 500},
                                           {QStringLiteral("count"), 1}}));
    QVERIFY(platform.addFault(QJsonObject {{QStringLiteral("path"), QStringLiteral("/api/merchants/getstatus2")},
                                           {QStringLiteral("status"), 500},
                                           {QStringLiteral("count"), 1}}));
    StationProcess station(QStringLiteral("P"), QStringLiteral("e2e-privada"));
    station.setAccount(kUser, kPassword, kApiKey);
    station.setVerbose(false);
    if (verbose)
        station.setArguments({QStringLiteral("--verbose"), QStringLiteral("--workdir"), station.folder()});
    // A working folder others could read, as a station made it before.
    QVERIFY(QFile::setPermissions(station.folder(),
                                  kOwnerFolder | QFileDevice::ReadGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther
                                      | QFileDevice::ExeOther));
    QVERIFY2(station.start(m_partners->platformPort(), kBrokerPort), qPrintable(station.log()));
    QVERIFY2(station.waitForState(
                 [](const QJsonObject &s) {
        return s.value(QStringLiteral("initialised")).toBool()
            && s.value(QStringLiteral("buttons"))
                   .toObject()
                   .value(QStringLiteral("pushButton_numpedido"))
                   .toObject()
                   .value(QStringLiteral("enabled"))
                   .toBool();
                 },
                 40000),
             qPrintable(station.log()));

    // An order with the customer above, approved on this station.
    const int order = platform.createOrder(kCustomer);
    QVERIFY(order > 0);
    QVERIFY(station.waitForState([](const QJsonObject &s) { return s.value(QStringLiteral("newOrders")).toBool(); },
                                 15000));
    QVERIFY2(settleOrder(station, order, QStringLiteral("approve")), qPrintable(station.log()));
    QTRY_VERIFY_WITH_TIMEOUT(platform.state()
                                     .value(QStringLiteral("orders"))
                                     .toArray()
                                     .last()
                                     .toObject()
                                     .value(QStringLiteral("status"))
                                     .toInt()
                                 == 1,
                             10000);
    // The platform heard the secrets, so the log had every chance to write them.
    bool loggedInWithDigest = false;
    for (const QJsonValue &request : platform.requests())
        loggedInWithDigest = loggedInWithDigest
            || request.toObject().value(QStringLiteral("path")).toString().contains(passwordDigest(kPassword));
    QVERIFY(loggedInWithDigest);
    station.stop();

    const QString log = station.log();
    // It logged what happened: the failed requests (path without the digest) and the log-in.
    QVERIFY2(log.contains(QStringLiteral("/api/merchants/getid/%1/***").arg(kUser)), qPrintable(log));
    QVERIFY2(log.contains(QStringLiteral("getstatus2")), qPrintable(log));
    QVERIFY2(log.contains(QStringLiteral("initZelpato ok")), qPrintable(log));
    if (verbose) {
        // The replies are there, the order's among them, by their keys and ids.
        QVERIFY2(log.contains(QStringLiteral("apiNetworkGet ")), qPrintable(log));
        QVERIFY2(log.contains(QStringLiteral("nome_user")), qPrintable(log));
        QVERIFY2(log.contains(QString::number(order)), qPrintable(log));
    }

    QStringList secrets {kPassword,
                         passwordDigest(kPassword),
                         passwordDigest(kPassword).toUpper(),
                         kApiKey,
                         kTelegramToken,
                         QStringLiteral("TOKEN-PRIVADO"),
                         QStringLiteral("12345678909"),
                         QStringLiteral("97777-4321")};
    for (auto it = kCustomer.constBegin(); it != kCustomer.constEnd(); ++it)
        secrets << it.value().toString();
    // Parts of the name and address alone, as a reply document cut short would show them.
    secrets << QStringLiteral("Quitéria") << QStringLiteral("Sabará") << QStringLiteral("Sigilo")
            << QStringLiteral("Reservado") << QStringLiteral("Discreta");
    for (const QString &secret : qAsConst(secrets))
        QVERIFY2(!log.contains(secret, Qt::CaseInsensitive),
                 qPrintable(QStringLiteral("\"%1\" is in the log:\n%2").arg(secret, log)));

    // The working folder, its log folder and log files, and the record of
    // receipts are the owner's only.
    const QDir folder(station.folder());
    QVERIFY2(QFile::permissions(folder.path()) == kOwnerFolder, qPrintable(modeText(folder.path())));
    const QString logs = folder.filePath(QStringLiteral("logs"));
    QVERIFY2(QFile::permissions(logs) == kOwnerFolder, qPrintable(modeText(logs)));
    const QFileInfoList logFiles = QDir(logs).entryInfoList(QDir::Files);
    QVERIFY(!logFiles.isEmpty());
    for (const QFileInfo &file : logFiles)
        QVERIFY2(file.permissions() == kOwnerFile,
                 qPrintable(file.fileName() + QLatin1Char(' ') + modeText(file.filePath())));
    const QString record = folder.filePath(QStringLiteral("impressoes.json"));
    if (QFile::exists(record))
        QVERIFY2(QFile::permissions(record) == kOwnerFile, qPrintable(modeText(record)));
}

QTEST_GUILESS_MAIN(TestE2ePrivacy)
#include "tst_e2e_privacy.moc"
