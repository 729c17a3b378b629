#include <QAbstractButton>
#include <QDialog>
#include <QInputDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QtTest>

#include "modaldialogs.h"

// The shared modal-window helper itself: a wrong answer here would make the
// dialog tests pass or hang for the wrong reason.
class TestModalDialogs : public QObject
{
    Q_OBJECT

private slots:
    void chainOfBoxes();
    void mismatchIsReported_data();
    void mismatchIsReported();
    void unexpectedBoxIsClosed();
    void driveDialogThatOpensBox();
    void buttonByCaption_data();
    void buttonByCaption();
    void noticeIsLeftAndListed();
    void unexpectedDialog_data();
    void unexpectedDialog();
};

// Two boxes in a row, each answered with its own button.
void TestModalDialogs::chainOfBoxes()
{
    ModalWatcher watcher;
    watcher.expectMessageBox(QStringLiteral("Pergunta"), QStringLiteral("Aprovar?"), QMessageBox::No);
    watcher.expectMessageBox(QStringLiteral("Erro"), QStringLiteral("Falhou"));

    const auto first = QMessageBox::question(nullptr, QStringLiteral("Pergunta"), QStringLiteral("Aprovar?"),
                                             QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes);
    QCOMPARE(first, QMessageBox::No);
    const auto second = QMessageBox::warning(nullptr, QStringLiteral("Erro"), QStringLiteral("Falhou"));
    QCOMPARE(second, QMessageBox::Ok);

    QVERIFY2(watcher.wasSeen(), qPrintable(watcher.report()));
    QCOMPARE(watcher.seen().size(), 2);
    QCOMPARE(watcher.seen().at(0).icon, QMessageBox::Question);
    QCOMPARE(watcher.seen().at(1).icon, QMessageBox::Warning);
}

void TestModalDialogs::mismatchIsReported_data()
{
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("button");

    QTest::newRow("title") << "Outro"
                           << "Texto" << int(QMessageBox::Ok);
    QTest::newRow("text") << "Titulo"
                          << "Outro" << int(QMessageBox::Ok);
    QTest::newRow("button missing") << "Titulo"
                                    << "Texto" << int(QMessageBox::Yes);
}

void TestModalDialogs::mismatchIsReported()
{
    QFETCH(QString, title);
    QFETCH(QString, text);
    QFETCH(int, button);

    ModalWatcher watcher;
    watcher.expectMessageBox(title, text, QMessageBox::StandardButton(button));
    QMessageBox::information(nullptr, QStringLiteral("Titulo"), QStringLiteral("Texto"));
    QVERIFY(!watcher.wasSeen());
    QCOMPARE(watcher.failures().size(), 1);
}

// Nothing expected: the box still closes, so the test fails instead of hanging.
void TestModalDialogs::unexpectedBoxIsClosed()
{
    ModalWatcher watcher;
    QMessageBox::information(nullptr, QStringLiteral("Surpresa"), QStringLiteral("Inesperado"));
    QVERIFY(!watcher.wasSeen());
    QVERIFY(watcher.report().contains(QStringLiteral("Inesperado")));
}

// A driven dialog may open a box of its own before it closes.
void TestModalDialogs::driveDialogThatOpensBox()
{
    QDialog dialog;
    dialog.setWindowTitle(QStringLiteral("Externo"));
    ModalWatcher watcher;
    const int result = runModal(&dialog, [&watcher](QDialog *d) {
        watcher.expectMessageBox(QStringLiteral("Aviso"), QStringLiteral("Dentro"), QMessageBox::Ok);
        QMessageBox::information(d, QStringLiteral("Aviso"), QStringLiteral("Dentro"));
        d->accept();
    });
    QCOMPARE(result, int(QDialog::Accepted));
    QVERIFY2(watcher.wasSeen(), qPrintable(watcher.report()));

    // expectDialog finds a dialog opened by code the test does not hold.
    ModalWatcher finder;
    finder.expectDialog([](QWidget *w) { static_cast<QDialog *>(w)->reject(); }, "QInputDialog");
    bool ok = true;
    QInputDialog::getText(nullptr, QStringLiteral("Nome"), QStringLiteral("Nome:"), QLineEdit::Normal, QString(), &ok);
    QVERIFY(!ok);
    QVERIFY2(finder.wasSeen(), qPrintable(finder.report()));
    QCOMPARE(finder.seen().first().title, QStringLiteral("Nome"));
}

void TestModalDialogs::buttonByCaption_data()
{
    QTest::addColumn<QString>("caption");
    QTest::addColumn<bool>("found");
    QTest::newRow("Sim") << "Sim" << true;
    QTest::newRow("Não") << "Não" << true;
    QTest::newRow("ampersand ignored") << "Talvez" << true;
    QTest::newRow("no such button") << "Cancelar" << false;
}

// The order dialog's questions offer "Sim" and "Não", which are no standard
// buttons: the caption picks the button, and a missing one is a failure.
void TestModalDialogs::buttonByCaption()
{
    QFETCH(QString, caption);
    QFETCH(bool, found);

    QMessageBox box(QMessageBox::Question, QStringLiteral("Aprovar Pedido"), QStringLiteral("Confirma?"));
    QAbstractButton *yes = box.addButton(QStringLiteral("Sim"), QMessageBox::YesRole);
    QAbstractButton *no = box.addButton(QStringLiteral("Não"), QMessageBox::NoRole);
    QAbstractButton *maybe = box.addButton(QStringLiteral("&Talvez"), QMessageBox::ActionRole);
    box.setEscapeButton(no);
    ModalWatcher watcher;
    watcher.expectMessageBox(QStringLiteral("Aprovar Pedido"), QStringLiteral("Confirma?"), caption);
    box.exec();

    QCOMPARE(watcher.wasSeen(), found);
    QAbstractButton *expected = caption == QLatin1String("Sim") ? yes : caption == QLatin1String("Talvez") ? maybe : no;
    QCOMPARE(box.clickedButton(), expected);
}

// A box without buttons is a notice that its owner closes: the watcher
// neither answers it nor counts it as unexpected, but lists it.
void TestModalDialogs::noticeIsLeftAndListed()
{
    ModalWatcher watcher;
    {
        QMessageBox notice(QMessageBox::Information, QStringLiteral("Pedido"), QStringLiteral("Lendo..."),
                           QMessageBox::NoButton);
        notice.setWindowModality(Qt::ApplicationModal);
        notice.setStandardButtons(QMessageBox::NoButton); // no Ok added on show
        notice.show();
        QTest::qWait(100);
        QVERIFY(notice.isVisible());
    }
    QVERIFY2(watcher.wasSeen(), qPrintable(watcher.report()));
    QVERIFY(watcher.seen().isEmpty());
    QCOMPARE(watcher.shown().size(), 1);
    QCOMPARE(watcher.shown().first().text, QStringLiteral("Lendo..."));
    QVERIFY(watcher.shown().first().modal);
}

void TestModalDialogs::unexpectedDialog_data()
{
    QTest::addColumn<bool>("reject");
    QTest::newRow("left to the test") << false;
    QTest::newRow("rejected on request") << true;
}

// A dialog nobody expected is the test's own unless the test says otherwise.
void TestModalDialogs::unexpectedDialog()
{
    QFETCH(bool, reject);

    QDialog dialog;
    dialog.setWindowTitle(QStringLiteral("Teclado"));
    ModalWatcher watcher;
    if (reject)
        watcher.rejectUnexpectedDialogs();
    const int result = runModal(&dialog, [](QDialog *d) {
        // The test's own answer, unless the watcher closed the dialog first.
        if (!QTest::qWaitFor([d] { return !d->isVisible(); }, 200))
            d->accept();
    });
    QCOMPARE(result, int(reject ? QDialog::Rejected : QDialog::Accepted));
    QCOMPARE(watcher.wasSeen(), !reject);
    QCOMPARE(watcher.shown().size(), 1);
}

QTEST_MAIN(TestModalDialogs)
#include "tst_modaldialogs.moc"
