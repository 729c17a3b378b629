#pragma once

#include <functional>

#include <QDialog>
#include <QString>

#include "menu/keypadrules.h"

namespace Ui {
class Keypad;
}

// A small modal keypad for typing one decimal number with the mouse or a
// touch screen, shown on a segment display. It is handed the address of a
// float with setValor; Enter writes the typed number there and closes, any
// other way of closing leaves the float as it was. Callers open it with
// openKeypad or editarValor below, which hand them the number once it is
// typed. The entry rules live in menu/keypadrules.h; this class only wires
// keys to them.
class Keypad : public QDialog
{
    Q_OBJECT

public:
    explicit Keypad(QWidget *parent = nullptr);
    ~Keypad() override;

    void setValor(float *valor);
    // The text typed so far (the display shows it from the next refreshing key).
    const QString &entryText() const { return m_texto; }

public slots:
    void on_pushButtonKey0_clicked();
    void on_pushButtonKey1_clicked();
    void on_pushButtonKey2_clicked();
    void on_pushButtonKey3_clicked();
    void on_pushButtonKey4_clicked();
    void on_pushButtonKey5_clicked();
    void on_pushButtonKey6_clicked();
    void on_pushButtonKey7_clicked();
    void on_pushButtonKey8_clicked();
    void on_pushButtonKey9_clicked();
    void on_pushButtonKeyDot_clicked();
    void on_pushButtonKeyComma_clicked();
    void on_pushButtonKeyAC_clicked();
    void on_pushButtonKeyBack_clicked();
    void on_pushButtonKeyEnter_clicked();
    void on_pushButtonKeyReturn_clicked();
    void ShowNumber();

private:
    void press(KeypadKey key);

    Ui::Keypad *m_ui;
    QString m_texto;
    float *m_valor = nullptr;
};

// Opens a keypad (child of `parent`, modal, deleted when it closes) on
// `valor` and returns at once; `entered` runs with the typed number when Enter
// closes it, and not when it is closed another way or `context` goes first.
void openKeypad(float valor, QObject *context, std::function<void(float entered)> entered, QWidget *parent = nullptr);

// Opens a keypad as openKeypad does on `valor` and returns at once. The typed
// number is taken as its absolute value (a negative entry arrives positive);
// `done` runs with it only when it differs from `valor`, and never when the
// keypad is closed without Enter or `context` goes first.
void editarValor(float valor, QObject *context, std::function<void(float changed)> done, QWidget *parent = nullptr);
