#include "core/config.h"
#include "core/datasource.h"
#include "core/error.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace tessal;
using namespace Qt::StringLiterals;

class tst_DataSource : public QObject
{
    Q_OBJECT

private slots:
    void directoriesAreTakenAsStored_data();
    void directoriesAreTakenAsStored();
    void serverAddressesAreParsedAndWrittenBack_data();
    void serverAddressesAreParsedAndWrittenBack();
    void passwordsAreRefusedWithoutBeingRepeated_data();
    void passwordsAreRefusedWithoutBeingRepeated();
    void malformedAddressesAreRefused_data();
    void malformedAddressesAreRefused();
    void lastLineOfSysIniChoosesTheServer();
};

void tst_DataSource::directoriesAreTakenAsStored_data()
{
    QTest::addColumn<QString>("line");
    QTest::newRow("unix") << u"/srv/caixa"_s;
    QTest::newRow("windows, backslashes kept") << u"C:\\Tessal\\dados"_s;
    QTest::newRow("empty") << QString();
    QTest::newRow("a folder called postgresql") << u"/srv/postgresql/caixa"_s;
    QTest::newRow("no scheme separator") << u"postgresql:/srv"_s;
}

void tst_DataSource::directoriesAreTakenAsStored()
{
    QFETCH(QString, line);
    const DataSource source = dataSourceFromConfigLine(line);
    QVERIFY(!source.isServer());
    QCOMPARE(source.directory, line);
    QCOMPARE(source.displayText(), line);
}

void tst_DataSource::serverAddressesAreParsedAndWrittenBack_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("host");
    QTest::addColumn<int>("port"); // 0: none
    QTest::addColumn<QString>("database");
    QTest::addColumn<QString>("options");
    QTest::addColumn<QString>("written");

    QTest::newRow("full") << u"postgresql://caixa@db.loja.local:5433/livro"_s << u"caixa"_s
                          << u"db.loja.local"_s << 5433 << u"livro"_s << QString()
                          << u"postgresql://caixa@db.loja.local:5433/livro"_s;
    QTest::newRow("short scheme, any case")
        << u"POSTGRES://caixa@servidor/livro"_s << u"caixa"_s << u"servidor"_s << 0 << u"livro"_s
        << QString() << u"postgresql://caixa@servidor/livro"_s;
    QTest::newRow("socket directory")
        << u"postgresql://tessal@%2Fvar%2Frun%2Fpostgresql/tessal"_s << u"tessal"_s
        << u"/var/run/postgresql"_s << 0 << u"tessal"_s << QString()
        << u"postgresql://tessal@%2Fvar%2Frun%2Fpostgresql/tessal"_s;
    QTest::newRow("ipv6 with port")
        << u"postgresql://caixa@[::1]:5432/livro"_s << u"caixa"_s << u"::1"_s << 5432 << u"livro"_s
        << QString() << u"postgresql://caixa@[::1]:5432/livro"_s;
    QTest::newRow("options kept in order")
        << u"postgresql://caixa@10.0.0.5/livro?sslmode=require&connect_timeout=5"_s << u"caixa"_s
        << u"10.0.0.5"_s << 0 << u"livro"_s << u"sslmode=require,connect_timeout=5"_s
        << u"postgresql://caixa@10.0.0.5/livro?sslmode=require&connect_timeout=5"_s;
    QTest::newRow("no user, no database")
        << u"postgresql://servidor"_s << QString() << u"servidor"_s << 0 << QString() << QString()
        << u"postgresql://servidor/"_s;
    QTest::newRow("encoded accents")
        << u"postgresql://jo%C3%A3o@servidor/caixa%20loja"_s << u"joão"_s << u"servidor"_s << 0
        << u"caixa loja"_s << QString() << u"postgresql://jo%C3%A3o@servidor/caixa%20loja"_s;
}

void tst_DataSource::serverAddressesAreParsedAndWrittenBack()
{
    QFETCH(QString, line);
    QFETCH(QString, user);
    QFETCH(QString, host);
    QFETCH(int, port);
    QFETCH(QString, database);
    QFETCH(QString, options);
    QFETCH(QString, written);

    const DataSource source = dataSourceFromConfigLine(line);
    QVERIFY(source.isServer());
    QCOMPARE(source.server.user, user);
    QCOMPARE(source.server.host, host);
    QCOMPARE(source.server.port.value_or(0), port);
    QCOMPARE(source.server.database, database);
    QStringList pairs;
    for (const auto &[key, value] : source.server.options)
        pairs << key + u'=' + value;
    QCOMPARE(pairs.join(u','), options);
    QCOMPARE(source.displayText(), written);
    // What is written back reads as the same server.
    QCOMPARE(dataSourceFromConfigLine(written).server, source.server);
}

void tst_DataSource::passwordsAreRefusedWithoutBeingRepeated_data()
{
    QTest::addColumn<QString>("line");
    QTest::newRow("in the user part") << u"postgresql://caixa:s3gr3d0@dbcaixa/livro"_s;
    QTest::newRow("empty password") << u"postgresql://caixa:@dbcaixa/livro"_s;
    QTest::newRow("as a parameter") << u"postgresql://caixa@dbcaixa/livro?password=s3gr3d0"_s;
    QTest::newRow("parameter in capitals")
        << u"postgresql://caixa@dbcaixa/livro?sslmode=disable&PASSWORD=s3gr3d0"_s;
}

void tst_DataSource::passwordsAreRefusedWithoutBeingRepeated()
{
    QFETCH(QString, line);
    try {
        dataSourceFromConfigLine(line);
        QFAIL("an address with a password was taken");
    } catch (const Error &e) {
        QCOMPARE(e.info().number, ErrorNumber::InvalidInput);
        QVERIFY2(e.info().description.contains(u"não pode conter a senha"_s),
                 qPrintable(e.info().description));
        QVERIFY(!e.info().description.contains(u"s3gr3d0"_s));
        QVERIFY(!e.info().description.contains(u"dbcaixa"_s));
    }
}

void tst_DataSource::malformedAddressesAreRefused_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("mentions");
    QTest::newRow("two hosts") << u"postgresql://caixa@a,b/livro"_s << u"único servidor"_s;
    QTest::newRow("port not a number")
        << u"postgresql://caixa@servidor:abc/livro"_s << u"porta \"abc\""_s;
    QTest::newRow("port zero") << u"postgresql://servidor:0/livro"_s << u"porta \"0\""_s;
    QTest::newRow("port too high")
        << u"postgresql://servidor:70000/livro"_s << u"porta \"70000\""_s;
    QTest::newRow("empty port") << u"postgresql://servidor:/livro"_s << u"porta \"\""_s;
    QTest::newRow("bad escape") << u"postgresql://servidor/li%zzvro"_s << u"hexadecimais"_s;
    QTest::newRow("cut escape") << u"postgresql://servidor/livro%4"_s << u"hexadecimais"_s;
    QTest::newRow("unclosed ipv6") << u"postgresql://[::1/livro"_s << u"IPv6"_s;
    QTest::newRow("text after ipv6") << u"postgresql://[::1]x/livro"_s << u"IPv6"_s;
    QTest::newRow("parameter without value")
        << u"postgresql://servidor/livro?sslmode"_s << u"\"sslmode\""_s;
}

void tst_DataSource::malformedAddressesAreRefused()
{
    QFETCH(QString, line);
    QFETCH(QString, mentions);
    try {
        dataSourceFromConfigLine(line);
        QFAIL("a malformed address was taken");
    } catch (const Error &e) {
        QCOMPARE(e.info().number, ErrorNumber::InvalidInput);
        QVERIFY2(e.info().description.contains(mentions), qPrintable(e.info().description));
        QVERIFY2(e.info().description.contains(line), qPrintable(e.info().description));
    }
}

void tst_DataSource::lastLineOfSysIniChoosesTheServer()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = configFilePath(dir.path());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("/srv/caixa-antigo\r\npostgresql://caixa@servidor:5432/livro\r\n");
    file.close();
    const DataSource source = dataSourceFromConfigLine(readDataDirectory(path));
    QVERIFY(source.isServer());
    QCOMPARE(source.server.host, u"servidor"_s);

    writeConfigFile(path, source.displayText());
    QCOMPARE(dataSourceFromConfigLine(readDataDirectory(path)).server, source.server);
}

QTEST_GUILESS_MAIN(tst_DataSource)
#include "tst_datasource.moc"
