#pragma once

#include <QDialog>
#include <QString>

#include "menu/keypadrules.h"

namespace Ui {
class Keypad;
}

// A small modal keypad for typing one decimal number with the mouse or a
// touch screen, shown on a segment display. The caller hands it the address
// of a float with setValor and runs it; Enter writes the typed number there
// and closes, any other way of closing leaves the float as it was. The caller
// reads the float afterwards, never the result code. The entry rules live in
// menu/keypadrules.h; this class only wires keys to them.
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

// Runs a keypad (child of `parent`) on a copy of *valor and keeps the
// absolute value of the result: a negative entry arrives positive. Returns
// true and stores it when it differs from *valor; false leaves *valor alone.
bool editarValor(float *valor, QWidget *parent = nullptr);
