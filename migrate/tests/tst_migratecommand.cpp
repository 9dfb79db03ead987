// The real tessal-migrate, run as the operator runs it: its exit status, what it prints and what
// it leaves on the server.
#include "core/money.h"
#include "data/database.h"
#include "data/demodata.h"
#include "data/server.h"
#include "testsupport/serverdatabase.h"

#include <QProcess>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

using namespace tessal;
using namespace tessal::data;
using namespace Qt::StringLiterals;

namespace {

struct Run
{
    int exitCode = -1;
    QString out;
    QString err;
};

Run runMigrate(const QStringList &arguments)
{
    QProcess process;
    process.start(QStringLiteral(TESSAL_MIGRATE_EXECUTABLE), arguments);
    Run run;
    if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit)
        return run;
    run.exitCode = process.exitCode();
    run.out = QString::fromUtf8(process.readAllStandardOutput());
    run.err = QString::fromUtf8(process.readAllStandardError());
    return run;
}

QString describe(const Run &run)
{
    return u"status %1\nstdout:\n%2\nstderr:\n%3"_s.arg(run.exitCode).arg(run.out, run.err);
}

qint64 countOf(const QSqlDatabase &db, const QString &sql)
{
    QSqlQuery q(db);
    if (!q.exec(sql) || !q.next())
        return -1;
    return q.value(0).toLongLong();
}

} // namespace

class tst_MigrateCommand : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void badArgumentsOrUnreadableDirectory_data();
    void badArgumentsOrUnreadableDirectory();
    void unreachableServerRefused();
    void migratesOnceAndRefusesTheSecondTime();
    void damagedBalancesRefusedNamingTheEntry();
    void copyTheServerRefusesLeavesItEmpty();

private:
    QString dataDir() const { return m_dir->path() + u"/dados"_s; }

    std::unique_ptr<test::ScratchServerDatabase> m_scratch;
    std::unique_ptr<QTemporaryDir> m_dir;
};

void tst_MigrateCommand::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    DemoOptions options;
    options.entries = 2000;
    options.lastDate = QDate(2026, 6, 30);
    options.supervisorPasswordHash = u"$argon2id$hash-de-teste"_s;
    generateDemoData(dataDir(), options);
    closeDatabase(cashDatabasePath(dataDir()));
    closeDatabase(menuDatabasePath(dataDir()));
    m_scratch = std::make_unique<test::ScratchServerDatabase>();
}

void tst_MigrateCommand::cleanup()
{
    closeDatabase(cashDatabasePath(dataDir()));
    m_scratch.reset();
    m_dir.reset();
}

void tst_MigrateCommand::badArgumentsOrUnreadableDirectory_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("says");
    // No server is needed: each is refused before one is reached.
    const QString nowhere = u"postgresql://tessal@%2Ftmp%2Fnao-existe-servidor/livros"_s;
    QTest::newRow("nothing") << QStringList() << u"uso: tessal-migrate"_s;
    QTest::newRow("only the directory") << QStringList{u"DADOS"_s} << u"uso: tessal-migrate"_s;
    QTest::newRow("a directory for the server")
        << QStringList{u"DADOS"_s, u"/tmp/outro"_s} << u"uso: tessal-migrate"_s;
    QTest::newRow("a password in the address")
        << QStringList{u"DADOS"_s, u"postgresql://tessal:s3gr3d0@localhost/livros"_s} << u"senha"_s;
    QTest::newRow("a directory without our databases")
        << QStringList{u"VAZIO"_s, nowhere} << u"caixa.mdb"_s;
    QTest::newRow("too many") << QStringList{u"DADOS"_s, nowhere, u"mais"_s}
                              << u"uso: tessal-migrate"_s;
}

void tst_MigrateCommand::badArgumentsOrUnreadableDirectory()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, says);
    const QString empty = m_dir->path() + u"/vazio"_s;
    QVERIFY(QDir().mkpath(empty));
    arguments.replaceInStrings(u"DADOS"_s, dataDir());
    arguments.replaceInStrings(u"VAZIO"_s, empty);
    const Run run = runMigrate(arguments);
    QVERIFY2(run.exitCode == 2, qPrintable(describe(run)));
    QVERIFY2(run.err.contains(says), qPrintable(describe(run)));
    QVERIFY2(!run.err.contains(u"s3gr3d0"_s), qPrintable(describe(run)));
    QVERIFY2(run.out.isEmpty(), qPrintable(describe(run)));
    // Nothing was made in the empty directory.
    QVERIFY(QDir(empty).isEmpty());
}

void tst_MigrateCommand::unreachableServerRefused()
{
    const Run run =
        runMigrate({dataDir(), u"postgresql://tessal@%2Ftmp%2Fnao-existe-servidor/livros"_s});
    QVERIFY2(run.exitCode == 1, qPrintable(describe(run)));
    QVERIFY2(run.err.contains(u"Não foi possível conectar ao servidor"_s),
             qPrintable(describe(run)));
    QVERIFY2(run.err.contains(u"Nada foi gravado"_s), qPrintable(describe(run)));
}

void tst_MigrateCommand::migratesOnceAndRefusesTheSecondTime()
{
    TESSAL_REQUIRE_SERVER(*m_scratch);
    const QString uri = m_scratch->address().uri();
    const Run first = runMigrate({dataDir(), uri});
    QVERIFY2(first.exitCode == 0, qPrintable(describe(first)));
    QVERIFY2(first.err.isEmpty(), qPrintable(describe(first)));

    // Every table's line carries the file's count on both sides.
    const QLocale locale = programLocale();
    QSqlDatabase server = openServerDatabase(m_scratch->address());
    const QSqlDatabase cash = openDatabaseReadOnly(cashDatabasePath(dataDir()));
    const QSqlDatabase menu = openDatabaseReadOnly(menuDatabasePath(dataDir()), DatabaseKind::Menu);
    for (const QString &table : {u"contas"_s, u"historicos"_s, u"baixas"_s, u"usuarios"_s,
                                 u"lancamentos"_s, u"config"_s}) {
        const QSqlDatabase &file = table == u"config"_s ? menu : cash;
        const qint64 rows = countOf(file, u"SELECT count(*) FROM "_s + table);
        QVERIFY(rows > 0);
        QCOMPARE(countOf(server, u"SELECT count(*) FROM "_s + table), rows);
        const QString line = u"  %1: origem %2, destino %2\n"_s.arg(table, locale.toString(rows));
        QVERIFY2(first.out.contains(line), qPrintable(line + u"\n"_s + describe(first)));
    }
    const QString balances = u"Saldos conferidos: %1 contas, %2 lançamentos."_s.arg(
        locale.toString(countOf(cash, u"SELECT count(DISTINCT cd_conta) FROM lancamentos"_s)),
        locale.toString(2000));
    QVERIFY2(first.out.contains(balances), qPrintable(describe(first)));
    QVERIFY2(first.out.contains(u"Migração concluída"_s), qPrintable(describe(first)));

    const Run second = runMigrate({dataDir(), uri});
    QVERIFY2(second.exitCode == 1, qPrintable(describe(second)));
    QVERIFY2(second.err.contains(u"não está vazio"_s), qPrintable(describe(second)));
    QCOMPARE(countOf(server, u"SELECT count(*) FROM lancamentos"_s), qint64(2000));
}

void tst_MigrateCommand::damagedBalancesRefusedNamingTheEntry()
{
    TESSAL_REQUIRE_SERVER(*m_scratch);
    QSqlQuery q(openDatabase(cashDatabasePath(dataDir())));
    QVERIFY(q.exec(u"SELECT max(cd_lancamento) FROM lancamentos"_s) && q.next());
    const QString entry = q.value(0).toString();
    q.prepare(u"UPDATE lancamentos SET vl_saldo = vl_saldo + 5 WHERE cd_lancamento = ?"_s);
    q.addBindValue(entry);
    QVERIFY2(q.exec(), qPrintable(q.lastError().text()));
    closeDatabase(cashDatabasePath(dataDir()));

    const Run run = runMigrate({dataDir(), m_scratch->address().uri()});
    QVERIFY2(run.exitCode == 1, qPrintable(describe(run)));
    QVERIFY2(run.err.contains(u"lançamento "_s + entry), qPrintable(describe(run)));
    QVERIFY2(run.err.contains(u"Verificar Saldos"_s), qPrintable(describe(run)));
    QVERIFY(serverDatabaseIsEmpty(openServerDatabase(m_scratch->address())));
}

void tst_MigrateCommand::copyTheServerRefusesLeavesItEmpty()
{
    TESSAL_REQUIRE_SERVER(*m_scratch);
    QSqlQuery q(openDatabase(menuDatabasePath(dataDir()), DatabaseKind::Menu));
    QVERIFY2(q.exec(u"UPDATE CONFIG SET opcoes = 'muitas' WHERE grupo = 1"_s),
             qPrintable(q.lastError().text()));
    closeDatabase(menuDatabasePath(dataDir()));

    const Run run = runMigrate({dataDir(), m_scratch->address().uri()});
    QVERIFY2(run.exitCode == 1, qPrintable(describe(run)));
    QVERIFY2(run.err.contains(u"Nada foi gravado"_s), qPrintable(describe(run)));
    QVERIFY2(run.out.contains(u"Copiando lancamentos"_s), qPrintable(describe(run)));
    QVERIFY(serverDatabaseIsEmpty(openServerDatabase(m_scratch->address())));
}

QTEST_GUILESS_MAIN(tst_MigrateCommand)
#include "tst_migratecommand.moc"
