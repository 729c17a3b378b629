#pragma once

#include <QString>

// The shared yes/no question of the order dialog and the promotions: a
// question box with the given title and text and two buttons, "Sim" and
// "Não". True only when the operator answers "Sim".
bool confirmar(const QString &title, const QString &text);
