#pragma once

class QWidget;

// The information box of an action refused because a platform request is
// in flight: title "Aguarde", text "Aguarde...aguardando resposta!!!", an Ok
// button.
void avisoAguarde(QWidget *parent = nullptr);
