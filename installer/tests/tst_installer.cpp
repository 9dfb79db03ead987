#include "core/config.h"
#include "core/ui/qtdialogs.h"
#include "data/database.h"
#include "data/server.h"
#include "installer/installation.h"
#include "installer/ui/finstalacao.h"
#include "reports/shippedlayouts.h"
#include "testsupport/serverdatabase.h"
#include "testsupport/testcontext.h"

#include <QComboBox>
#include <QFile>
#include <QFileSystemModel>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QScrollBar>
#include <QStandardPaths>
#include <QTest>
#include <QTreeView>

using namespace tessal;
using tessal::test::TestContext;

namespace {

QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

constexpr int SiblingsPerLevel = 40;

// Makes base/pasta/sistemas/tessal with, beside each of the three, SiblingsPerLevel folders whose
// names sort before it; returns the deepest folder, or an empty text when a folder was refused.
QString deepDirectory(const QString &base)
{
    QDir dir(base);
    for (const char *level : {"pasta", "sistemas", "tessal"}) {
        for (int i = 0; i < SiblingsPerLevel; ++i)
            if (!dir.mkdir(QStringLiteral("a%1").arg(i, 2, 10, QLatin1Char('0'))))
                return QString();
        if (!dir.mkdir(QString::fromLatin1(level)) || !dir.cd(QString::fromLatin1(level)))
            return QString();
    }
    return dir.absolutePath();
}

// True once the model has read the folder holding `directory`, `siblings` folders besides it,
// and sorted it: the directory's name sorts after all of theirs.
bool readAndSorted(const QFileSystemModel &model, const QString &directory, int siblings)
{
    const QModelIndex index = model.index(directory);
    return index.isValid() && model.rowCount(index.parent()) == siblings + 1 &&
           index.row() == siblings;
}

} // namespace

class TestInstaller : public QObject
{
    Q_OBJECT

private slots:
    void loadStartsInProgramDirectory()
    {
        TestContext t;
        finstalacao window(*t.context);
        QCOMPARE(window.findChild<QLabel *>(QStringLiteral("DS_DIRETORIO"))->text(),
                 t.programDir());
        QCOMPARE(window.findChild<QLabel *>(QStringLiteral("ds_banco"))->text(),
                 QStringLiteral("CHEQUES.MDB"));
        QCOMPARE(window.windowTitle(), QStringLiteral("Instalador de Sistemas"));
        QVERIFY(window.findChild<QComboBox *>(QStringLiteral("Drive"))->count() > 0);
        for (const char *name : {"Command4", "Command1", "Command6", "ler"})
            QVERIFY2(window.findChild<QPushButton *>(QString::fromLatin1(name)), name);
    }

    // The directory tree opens on the program directory: every folder above it expanded, the
    // directory itself current and scrolled into view. Its folders sort after forty others on
    // each of three levels, so a tree left at the top, or one merely expanded, would not show it;
    // the scroll-bar check makes sure the view did have to move.
    void treeOpensOnProgramDirectory()
    {
        TestContext t;
        const QString programDir = deepDirectory(t.programDir());
        QVERIFY(!programDir.isEmpty());
        AppContext context(programDir, t.errorLogPath(), t.clock, t.dialogs);
        finstalacao window(context);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        auto *tree = window.findChild<QTreeView *>(QStringLiteral("Dir"));
        QVERIFY(tree);
        auto *model = qobject_cast<QFileSystemModel *>(tree->model());
        QVERIFY(model);

        // The model reads folders on a worker thread and sorts them later still: checked before
        // that, the directory's row would not be where the operator finally sees it.
        QTRY_VERIFY(readAndSorted(*model, programDir, SiblingsPerLevel));
        QTRY_COMPARE(model->filePath(tree->currentIndex()), programDir);
        const QModelIndex current = tree->currentIndex();
        QVERIFY(tree->selectionModel()->isSelected(current));
        int ancestors = 0;
        for (QModelIndex above = current.parent(); above != tree->rootIndex();
             above = above.parent()) {
            QVERIFY2(above.isValid(), "the tree's root is not above the program directory");
            QVERIFY2(tree->isExpanded(above), qPrintable(model->filePath(above)));
            ++ancestors;
        }
        QVERIFY(ancestors >= 3);
        QTRY_VERIFY2(tree->visualRect(current).intersects(tree->viewport()->rect()),
                     qPrintable(QStringLiteral("item at %1, viewport height %2")
                                    .arg(tree->visualRect(current).top())
                                    .arg(tree->viewport()->height())));
        QVERIFY(tree->verticalScrollBar()->value() > 0);
        QCOMPARE(window.chosenDirectory(), programDir);
    }

    // Once the operator scrolls the tree, rows the model adds and sorts later no longer pull the
    // view back to the program directory.
    void treeLeftAloneAfterOperatorScrolls()
    {
        TestContext t;
        const QString programDir = deepDirectory(t.programDir());
        QVERIFY(!programDir.isEmpty());
        AppContext context(programDir, t.errorLogPath(), t.clock, t.dialogs);
        finstalacao window(context);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        auto *tree = window.findChild<QTreeView *>(QStringLiteral("Dir"));
        auto *model = qobject_cast<QFileSystemModel *>(tree->model());
        QVERIFY(model);
        QTRY_VERIFY(readAndSorted(*model, programDir, SiblingsPerLevel));
        QTRY_VERIFY(tree->verticalScrollBar()->value() > 0);

        tree->verticalScrollBar()->triggerAction(QAbstractSlider::SliderToMinimum);
        QCOMPARE(tree->verticalScrollBar()->value(), 0);
        // A new folder beside the program directory: the model's watcher inserts it and the
        // model sorts the folder again, which is what brought the directory back into view.
        QVERIFY(QDir(QFileInfo(programDir).absolutePath()).mkdir(QStringLiteral("a99")));
        QTRY_VERIFY(readAndSorted(*model, programDir, SiblingsPerLevel + 1));
        QCOMPARE(tree->verticalScrollBar()->value(), 0);
        QCOMPARE(model->filePath(tree->currentIndex()), programDir);
    }

    void writesConfigurationAsOneLine()
    {
        TestContext t;
        finstalacao window(*t.context);
        const QString chosen = t.dir.filePath(QStringLiteral("tessal dados"));
        QVERIFY(QDir().mkpath(chosen));
        window.Dir_Change(chosen);
        t.dialogs.expectMessage(QStringLiteral("Arquivo de Configuração Criado com sucesso!!"));
        QTest::mouseClick(window.findChild<QPushButton *>(QStringLiteral("Command4")),
                          Qt::LeftButton);
        TESSAL_VERIFY_DIALOGS(t.dialogs);
        QCOMPARE(readAll(configFilePath(t.programDir())), chosen.toUtf8() + "\r\n");
        // The chosen directory gets its databases and report layouts here, without a question, so
        // the first start finds them.
        QVERIFY(QFile::exists(data::cashDatabasePath(chosen)));
        QVERIFY(QFile::exists(data::menuDatabasePath(chosen)));
        for (const QString &layout : reports::shippedLayoutNames())
            QVERIFY2(QFile::exists(QDir(chosen).filePath(layout)), qPrintable(layout));
        data::closeDatabase(data::cashDatabasePath(chosen));
        data::closeDatabase(data::menuDatabasePath(chosen));
    }

    // The server choice: sys.ini gets the address only once the server answered and its empty
    // database was made ready after a question; the layouts go beside the program.
    void serverChoiceWritesTheAddressOnceTheServerIsReady()
    {
        test::ScratchServerDatabase scratch;
        TESSAL_REQUIRE_SERVER(scratch);
        TestContext t;
        finstalacao window(*t.context);
        const QString uri = scratch.address().uri();
        window.findChild<QLineEdit *>(QStringLiteral("txtServidor"))->setText(uri);

        t.dialogs.answerYesNo(false); // "está vazio... Deseja criar nele as tabelas?"
        window.cmdServidor_Click();
        TESSAL_VERIFY_DIALOGS(t.dialogs);
        QVERIFY(t.dialogs.asked().last().text.contains(QStringLiteral("está vazio")));
        QVERIFY(!QFile::exists(configFilePath(t.programDir())));
        QVERIFY(data::serverDatabaseIsEmpty(data::openDatabase(uri)));

        t.dialogs.answerYesNo(true);
        t.dialogs.expectMessage(QStringLiteral("Arquivo de Configuração Criado com sucesso!!"));
        QTest::mouseClick(window.findChild<QPushButton *>(QStringLiteral("cmdServidor")),
                          Qt::LeftButton);
        TESSAL_VERIFY_DIALOGS(t.dialogs);
        QCOMPARE(readAll(configFilePath(t.programDir())), uri.toUtf8() + "\r\n");
        QVERIFY(!data::serverDatabaseIsEmpty(data::openDatabase(uri)));
        const QString local = QDir(t.programDir()).filePath(QStringLiteral("dados-locais"));
        for (const QString &layout : reports::shippedLayoutNames())
            QVERIFY2(QFile::exists(QDir(local).filePath(layout)), qPrintable(layout));
    }

    // Addresses refused before anything is written: not an address, one holding a password (not
    // repeated in the message), and a server that does not answer.
    void serverChoiceRefusesBadAddresses()
    {
        TestContext t;
        finstalacao window(*t.context);
        auto *address = window.findChild<QLineEdit *>(QStringLiteral("txtServidor"));
        address->setText(QStringLiteral("/srv/caixa"));
        t.dialogs.expectMessage(QStringLiteral("postgresql://usuario@servidor:porta/banco"));
        window.cmdServidor_Click();
        TESSAL_VERIFY_DIALOGS(t.dialogs);

        address->setText(QStringLiteral("postgresql://caixa:segredo123@servidor/livros"));
        t.dialogs.expectMessage(QStringLiteral("Formulário: finstalacao"));
        window.cmdServidor_Click();
        TESSAL_VERIFY_DIALOGS(t.dialogs);
        QVERIFY(!t.dialogs.messages().last().contains(QStringLiteral("segredo123")));

        // A port where nothing listens, on loopback.
        address->setText(QStringLiteral("postgresql://caixa@127.0.0.1:9/livros"));
        t.dialogs.expectMessage(QStringLiteral("Formulário: finstalacao"));
        window.cmdServidor_Click();
        TESSAL_VERIFY_DIALOGS(t.dialogs);
        QVERIFY(!QFile::exists(configFilePath(t.programDir())));
    }

    void refusesEmptyDirectory()
    {
        TestContext t;
        finstalacao window(*t.context);
        window.Dir_Change(QString());
        t.dialogs.expectMessage(
            QStringLiteral("Não posso criar arquivo de configuração com diretório vazio!!"));
        window.Command4_Click();
        TESSAL_VERIFY_DIALOGS(t.dialogs);
        QVERIFY(!QFile::exists(configFilePath(t.programDir())));
    }

    void failedWriteReportedWithoutSuccess()
    {
        TestContext t;
        // A folder where sys.ini should go makes the write fail.
        QVERIFY(QDir(t.programDir()).mkdir(QStringLiteral("sys.ini")));
        finstalacao window(*t.context);
        t.dialogs.expectMessage(QStringLiteral("Formulário: finstalacao"));
        window.Command4_Click();
        TESSAL_VERIFY_DIALOGS(t.dialogs);
        QCOMPARE(t.dialogs.messages().size(), 1); // no success message after the error box
        QVERIFY(readAll(t.errorLogPath()).contains("sys.ini"));
    }

    void createsValidLauncher()
    {
        TestContext t;
        QTemporaryDir desktop;
        finstalacao window(*t.context);
        window.setDesktopFolder(desktop.path());
        const QString install = QStringLiteral("/opt/Tessal \"Caixa\" $HOME 100%");
        window.Dir_Change(install);
        t.dialogs.expectMessage(QStringLiteral("Atalho Criado com sucesso!!"));
        window.Command1_Click();
        TESSAL_VERIFY_DIALOGS(t.dialogs);

        const QString launcher = desktop.filePath(QStringLiteral("Tessal Caixa.desktop"));
        const QByteArray text = readAll(launcher);
        QVERIFY(text.startsWith("[Desktop Entry]\n"));
        QVERIFY(text.contains("Exec=\"/opt/Tessal \\\\\"Caixa\\\\\" \\\\$HOME 100%%/tessal\"\n"));
        QVERIFY(QFileInfo(launcher).isExecutable());

        const QString validator =
            QStandardPaths::findExecutable(QStringLiteral("desktop-file-validate"));
        if (validator.isEmpty())
            QFAIL("desktop-file-validate is not installed: scripts/install-deps.sh installs "
                  "desktop-file-utils");
        QProcess p;
        p.start(validator, {launcher});
        QVERIFY(p.waitForFinished(10000));
        QCOMPARE(p.exitCode(), 0);
        QCOMPARE(p.readAllStandardOutput() + p.readAllStandardError(), QByteArray());
    }

    void launcherFailureReportedWithoutSuccess()
    {
        TestContext t;
        finstalacao window(*t.context);
        window.setDesktopFolder(t.programDir() + QStringLiteral("/no-desktop"));
        t.dialogs.expectMessage(QStringLiteral("Erro No."));
        window.Command1_Click();
        TESSAL_VERIFY_DIALOGS(t.dialogs);
        QCOMPARE(t.dialogs.messages().size(), 1);
    }

    void unreadableDriveKeepsPreviousOne()
    {
        TestContext t;
        finstalacao window(*t.context);
        auto *drive = window.findChild<QComboBox *>(QStringLiteral("Drive"));
        const QString before = drive->currentText();
        t.dialogs.expectMessage(QStringLiteral("Drive não acessível"));
        window.Drive_Change(QStringLiteral("/no/such/volume"));
        TESSAL_VERIFY_DIALOGS(t.dialogs);
        QCOMPARE(drive->currentText(), before);
        QCOMPARE(window.chosenDirectory(), t.programDir());
    }

    void browsingForDatabaseChoosesItsFolder()
    {
        TestContext t;
        finstalacao window(*t.context);
        t.dialogs.answerOpenFile(QStringLiteral("/srv/dados/caixa.mdb"));
        window.ler_Click();
        QCOMPARE(window.chosenDirectory(), QStringLiteral("/srv/dados"));
        t.dialogs.answerOpenFile(QString()); // cancelled: nothing changes
        window.ler_Click();
        QCOMPARE(window.chosenDirectory(), QStringLiteral("/srv/dados"));
        TESSAL_VERIFY_DIALOGS(t.dialogs);
    }

    // With TESSAL_SCREENSHOT_DIR set, saves what the operator sees: the installer and the error
    // box its failed write shows.
    void screenshots()
    {
        const QString dir = qEnvironmentVariable("TESSAL_SCREENSHOT_DIR");
        if (dir.isEmpty())
            QSKIP("TESSAL_SCREENSHOT_DIR not set");
        TestContext t;
        finstalacao window(*t.context);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QVERIFY(window.grab().save(dir + QStringLiteral("/installer.png")));

        QVERIFY(QDir(t.programDir()).mkdir(QStringLiteral("sys.ini")));
        t.dialogs.expectMessage(QStringLiteral("Erro No."));
        window.Command4_Click();
        const auto box =
            makeMessageBox(t.dialogs.messages().value(0), QString(), Dialogs::Icon::Critical);
        box->show();
        QVERIFY(QTest::qWaitForWindowExposed(box.get()));
        QVERIFY(box->grab().save(dir + QStringLiteral("/error-box.png")));
    }

    void volumesListed()
    {
        const QStringList volumes = installer::installableVolumes();
        QVERIFY(volumes.contains(QDir::rootPath()));
        QVERIFY(!volumes.contains(QStringLiteral("/proc")));
    }
};

QTEST_MAIN(TestInstaller)
#include "tst_installer.moc"
