/*
 * Connects the keypad dialog's buttons to the entry rules and opens keypads that hand the typed
 * number to a callback. Each button slot passes one key to press. press takes the rules' step and
 * refreshes the display when the step asks. On an accepted Enter it writes the value through the
 * pointer given to setValor and closes. openKeypad keeps that value alive in a shared pointer held
 * by the finished handler, and editarValor wraps openKeypad to drop unchanged values.
 */
#include "menu/keypad.h"

#include <cmath>
#include <memory>

#include <QPointer>

#include "widgets/modalbox.h"

#include "ui_keypad.h"

Keypad::Keypad(QWidget *parent)
    : QDialog(parent)
    , m_ui(new Ui::Keypad)
{
    m_ui->setupUi(this);
}

Keypad::~Keypad()
{
    delete m_ui;
}

void Keypad::setValor(float *valor)
{
    m_valor = valor;
    // With a null pointer the entry opens empty, and Enter then closes without writing anywhere.
    m_texto = valor ? keypadInitialText(*valor) : QString();
    ShowNumber();
}

void Keypad::ShowNumber()
{
    m_ui->lcdNumber->display(m_texto);
}

void Keypad::press(KeypadKey key)
{
    const KeypadStep step = applyKey(m_texto, key);
    m_texto = step.text;
    if (step.refresh)
        ShowNumber();
    // A refused Enter (text that does not read as a number) leaves the dialog open with the text
    // as it was.
    if (key != KeypadKey::Enter || !step.accepted)
        return;
    if (m_valor)
        *m_valor = step.value;
    accept();
}

void Keypad::on_pushButtonKey0_clicked()
{
    press(KeypadKey::Digit0);
}
void Keypad::on_pushButtonKey1_clicked()
{
    press(KeypadKey::Digit1);
}
void Keypad::on_pushButtonKey2_clicked()
{
    press(KeypadKey::Digit2);
}
void Keypad::on_pushButtonKey3_clicked()
{
    press(KeypadKey::Digit3);
}
void Keypad::on_pushButtonKey4_clicked()
{
    press(KeypadKey::Digit4);
}
void Keypad::on_pushButtonKey5_clicked()
{
    press(KeypadKey::Digit5);
}
void Keypad::on_pushButtonKey6_clicked()
{
    press(KeypadKey::Digit6);
}
void Keypad::on_pushButtonKey7_clicked()
{
    press(KeypadKey::Digit7);
}
void Keypad::on_pushButtonKey8_clicked()
{
    press(KeypadKey::Digit8);
}
void Keypad::on_pushButtonKey9_clicked()
{
    press(KeypadKey::Digit9);
}
void Keypad::on_pushButtonKeyDot_clicked()
{
    press(KeypadKey::Dot);
}
void Keypad::on_pushButtonKeyComma_clicked()
{
    press(KeypadKey::Comma);
}
void Keypad::on_pushButtonKeyAC_clicked()
{
    press(KeypadKey::AC);
}
void Keypad::on_pushButtonKeyBack_clicked()
{
    press(KeypadKey::Back);
}
void Keypad::on_pushButtonKeyEnter_clicked()
{
    press(KeypadKey::Enter);
}
void Keypad::on_pushButtonKeyReturn_clicked()
{
    // This button is the sign toggle.
    press(KeypadKey::PlusMinus);
}

void openKeypad(float valor, QObject *context, std::function<void(float entered)> entered, QWidget *parent)
{
    auto *keypad = new Keypad(parent);
    // The typed number lives as long as the function that reads it.
    auto typed = std::make_shared<float>(valor);
    keypad->setValor(typed.get());
    const bool hasContext = context != nullptr;
    // The QPointer turns null when the context is destroyed; hasContext tells that case apart from
    // a call that gave no context at all.
    QPointer<QObject> owner = context;
    QObject::connect(keypad, &QDialog::finished, keypad,
                     [typed, hasContext, owner, entered = std::move(entered)](int result) {
        if (result == QDialog::Accepted && (!hasContext || owner) && entered)
            entered(*typed);
    });
    showModal(keypad, context);
}

void editarValor(float valor, QObject *context, std::function<void(float changed)> done, QWidget *parent)
{
    openKeypad(
        valor, context,
        [valor, done = std::move(done)](float entered) {
        // The comparison is exact: typing 12.50 on a keypad opened on 12.5 counts as no change,
        // and done does not run.
        const float absoluto = std::fabs(entered);
        if (absoluto != valor && done)
            done(absoluto);
        },
        parent);
}
