/*
 * Drives the Keypad dialog through its widgets, the way the operator does. Keys are found by
 * object name ("pushButtonKey" plus the key's name), clicked in order, and their pressed-down
 * state is checked. Most tests run the dialog with runModal and act on it inside the callback,
 * then read the float that setValor pointed the dialog at. The editarValor tests let a
 * ModalWatcher answer the keypad, which the free function opens without blocking, and gather the
 * callback's values in a list.
 */
#include <algorithm>
#include <memory>

#include <QApplication>
#include <QGridLayout>
#include <QLCDNumber>
#include <QPointer>
#include <QPushButton>
#include <QTest>

#include "menu/keypad.h"
#include "modaldialogs.h"

namespace {

// Returns null when no child carries that name; click reports the missing name through QVERIFY2.
QPushButton *key(QWidget *keypad, const char *name)
{
    return keypad->findChild<QPushButton *>(QLatin1String("pushButtonKey") + QLatin1String(name));
}

// Clicks the named keys in order ("7", "Dot", "Enter", ...).
void click(QWidget *keypad, const QStringList &names)
{
    for (const QString &name : names) {
        // A failed QVERIFY2 records the failure and returns from click alone, so the remaining
        // names are not clicked.
        QPushButton *button = key(keypad, name.toLatin1().constData());
        QVERIFY2(button, qPrintable(name));
        QTest::mouseClick(button, Qt::LeftButton);
    }
}

// True while any key still shows as pressed; a shortcut holds its key down for the press
// animation.
bool anyKeyDown(QWidget *keypad)
{
    const QList<QPushButton *> keys = keypad->findChildren<QPushButton *>();
    return std::any_of(keys.cbegin(), keys.cend(), [](const QPushButton *button) { return button->isDown(); });
}

} // namespace

// The keypad dialog as the operator uses it: the form, keys clicked and
// typed through their shortcuts, what Enter and closing do to the caller's
// float, and editarValor on top.
class TestKeypad : public QObject
{
    Q_OBJECT

private slots:
    void form();
    void clicksWriteOnEnter();
    void shortcutsType();
    void enterOnSignKeepsDialogOpen();
    void closingLeavesTarget();
    void editarValor_data();
    void editarValor();
    void editarValorAfterContextGone();
};

void TestKeypad::form()
{
    Keypad keypad;
    QCOMPARE(keypad.windowTitle(), QStringLiteral("Entrada de Valores"));
    // The dialog's size is fixed at 296 by 324.
    QCOMPARE(keypad.size(), QSize(296, 324));
    auto *lcd = keypad.findChild<QLCDNumber *>(QStringLiteral("lcdNumber"));
    QVERIFY(lcd);
    QCOMPARE(lcd->digitCount(), 10);
    QVERIFY(lcd->smallDecimalPoint());

    // Four rows of four under the display; no key may take the focus, or
    // Enter and Backspace would go to a focused button instead of their keys.
    const QStringList rows[]
        = {{"7", "8", "9", "Back"}, {"4", "5", "6", "AC"}, {"1", "2", "3", "Return"}, {"0", "Dot", "Comma", "Enter"}};
    auto *grid = qobject_cast<QGridLayout *>(keypad.layout());
    QVERIFY(grid);
    int row = 0, column = 0, rowSpan = 0, columnSpan = 0;
    // The display sits alone in row 0 and spans all four columns.
    grid->getItemPosition(grid->indexOf(lcd), &row, &column, &rowSpan, &columnSpan);
    QCOMPARE(row, 0);
    QCOMPARE(columnSpan, 4);
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) {
            QPushButton *button = key(&keypad, rows[r].at(c).toLatin1().constData());
            QVERIFY2(button, qPrintable(rows[r].at(c)));
            grid->getItemPosition(grid->indexOf(button), &row, &column, &rowSpan, &columnSpan);
            // r + 1 because row 0 belongs to the display.
            QCOMPARE(row, r + 1);
            QCOMPARE(column, c);
            QCOMPARE(button->focusPolicy(), Qt::NoFocus);
        }
    }
    // The sign key is captioned "+/-" and has no shortcut, so no typed key can toggle the sign.
    QCOMPARE(key(&keypad, "Return")->text(), QStringLiteral("+/-"));
    QVERIFY(key(&keypad, "Return")->shortcut().isEmpty());
}

void TestKeypad::clicksWriteOnEnter()
{
    float valor = 7.5f;
    Keypad keypad;
    keypad.setValor(&valor);
    auto *lcd = keypad.findChild<QLCDNumber *>(QStringLiteral("lcdNumber"));
    // The display opens on the target's value, 7.5.
    QCOMPARE(lcd->value(), 7.5);

    const int result = runModal(&keypad, [](QDialog *dialog) {
        click(dialog, {"1"});
        // The opening text is "7.50"; "1" is appended, giving "7.501".
        QCOMPARE(static_cast<Keypad *>(dialog)->entryText(), QStringLiteral("7.501"));
        click(dialog, {"Enter"});
    });
    QCOMPARE(result, int(QDialog::Accepted));
    // Enter parses "7.501" and writes 7.501f through the pointer.
    QCOMPARE(valor, 7.501f);
}

void TestKeypad::shortcutsType()
{
    float valor = 0.0f;
    Keypad keypad;
    keypad.setValor(&valor);
    QCOMPARE(keypad.entryText(), QString());

    // A shortcut clicks its key at the end of a short press animation, so
    // each key waits for that before the next one.
    runModal(&keypad, [](QDialog *dialog) {
        // Shortcuts only fire in the active window, so the test waits for activation first.
        dialog->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(dialog));
        auto *shown = static_cast<Keypad *>(dialog);
        auto *lcd = dialog->findChild<QLCDNumber *>(QStringLiteral("lcdNumber"));
        // Each step gives the entry text after its key: 0 on empty text stays empty, Comma types a
        // point, and C clears the entry.
        const struct
        {
            Qt::Key key;
            Qt::KeyboardModifiers modifiers;
            const char *text;
        } typed[] = {{Qt::Key_0, Qt::NoModifier, ""},        {Qt::Key_4, Qt::NoModifier, "4"},
                     {Qt::Key_5, Qt::NoModifier, "45"},      {Qt::Key_Comma, Qt::NoModifier, "45."},
                     {Qt::Key_6, Qt::NoModifier, "45.6"},    {Qt::Key_Backspace, Qt::NoModifier, "45"},
                     {Qt::Key_C, Qt::NoModifier, ""},        {Qt::Key_9, Qt::NoModifier, "9"},
                     {Qt::Key_Period, Qt::NoModifier, "9."}, {Qt::Key_2, Qt::NoModifier, "9.2"},
                     {Qt::Key_5, Qt::NoModifier, "9.25"}};
        for (const auto &step : typed) {
            QTest::keyClick(dialog, step.key, step.modifiers);
            QTRY_VERIFY(!anyKeyDown(dialog));
            QCOMPARE(shown->entryText(), QString::fromLatin1(step.text));
        }
        QCOMPARE(lcd->value(), 9.25);
        // Enter from the numeric keypad, hence KeypadModifier.
        QTest::keyClick(dialog, Qt::Key_Enter, Qt::KeypadModifier);
        QTRY_VERIFY(!dialog->isVisible());
    });
    QCOMPARE(valor, 9.25f);
}

void TestKeypad::enterOnSignKeepsDialogOpen()
{
    float valor = 5.0f;
    Keypad keypad;
    keypad.setValor(&valor);
    runModal(&keypad, [](QDialog *dialog) {
        // AC then +/- leaves a lone "-", which does not parse, so Enter keeps the dialog up; Dot
        // adds nothing that makes it parse either.
        click(dialog, {"AC", "Return", "Enter"});
        QVERIFY(dialog->isVisible());
        click(dialog, {"Dot", "Enter"});
        QVERIFY(dialog->isVisible());
        dialog->reject();
    });
    // The dialog was rejected, so the target keeps 5.
    QCOMPARE(valor, 5.0f);
}

void TestKeypad::closingLeavesTarget()
{
    float valor = 4.25f;
    Keypad keypad;
    keypad.setValor(&valor);
    runModal(&keypad, [](QDialog *dialog) {
        click(dialog, {"AC", "9"});
        // Closing without Enter writes nothing, even with "9" on the display.
        dialog->close();
    });
    QCOMPARE(valor, 4.25f);
}

void TestKeypad::editarValor_data()
{
    QTest::addColumn<float>("start");
    QTest::addColumn<QStringList>("keys");
    QTest::addColumn<bool>("changed");
    QTest::addColumn<float>("stored");

    // "3" then +/- gives "-3"; Enter accepts it, and the callback receives 3.
    QTest::newRow("-3 is stored as 3") << 0.0f << QStringList {"3", "Return", "Enter"} << true << 3.0f;
    // -3 arrives as 3, equal to the start, so there is no answer.
    QTest::newRow("-3 on a value of 3 is no change")
        << 3.0f << QStringList {"AC", "3", "Return", "Enter"} << false << 3.0f;
    QTest::newRow("Enter on the opening value") << 7.5f << QStringList {"Enter"} << false << 7.5f;
    QTest::newRow("new price") << 7.5f << QStringList {"AC", "8", "Dot", "9", "Enter"} << true << 8.9f;
    // Closing without Enter gives no answer.
    QTest::newRow("closed without Enter") << 2.5f << QStringList {"AC", "1"} << false << 2.5f;
}

void TestKeypad::editarValor()
{
    QFETCH(float, start);
    QFETCH(QStringList, keys);
    QFETCH(bool, changed);
    QFETCH(float, stored);

    ModalWatcher watcher;
    bool keypadUp = false;
    watcher.expectDialog(
        [keys, &keypadUp](QWidget *dialog) {
        // Records that the keypad editarValor shows is modal.
        keypadUp = dialog->isModal();
        click(dialog, keys);
        // Enter has already hidden the dialog; only rows that end without Enter close it here.
        if (dialog->isVisible())
            dialog->close();
        },
        "Keypad");

    // The call returns at once; the answer comes once the keypad closes.
    QObject context;
    QList<float> answers;
    ::editarValor(start, &context, [&answers](float value) { answers.append(value); });
    // Nothing has arrived yet, because editarValor returned before the keypad was answered.
    QVERIFY(answers.isEmpty());
    QVERIFY2(watcher.waitUntilSeen(), qPrintable(watcher.report()));
    // Waits for the keypad to go, so that any answer has been delivered before the list is read.
    QTRY_VERIFY(!QApplication::activeModalWidget());
    QVERIFY(keypadUp);
    // Exactly one answer, the stored value, when it changed; none otherwise.
    QCOMPARE(answers, changed ? QList<float>({stored}) : QList<float>());
}

// The window that asked is gone before Enter: the keypad goes with it and
// the answer reaches nobody.
void TestKeypad::editarValorAfterContextGone()
{
    auto context = std::make_unique<QObject>();
    bool answered = false;
    ::editarValor(1.0f, context.get(), [&answered](float) { answered = true; });
    // The keypad is up once it becomes the active modal widget.
    QTRY_VERIFY(qobject_cast<Keypad *>(QApplication::activeModalWidget()));
    QPointer<QWidget> keypad = QApplication::activeModalWidget();
    click(keypad, {"AC", "4"});

    // Destroying the context takes the keypad with it, which nulls the QPointer.
    context.reset();
    QTRY_VERIFY(!keypad);
    QVERIFY(!answered);
}

QTEST_MAIN(TestKeypad)
#include "tst_keypad.moc"
