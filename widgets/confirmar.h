#pragma once

#include <functional>

#include <QString>

class QObject;

// The shared yes/no question of the order dialog and the promotions: a
// question box with the given title and text and two buttons, "Sim" and
// "Não", no parent and plain window flags. It opens and returns at once;
// `answered` runs with true only when the operator answers "Sim" (false for
// "Não" or a box closed another way). When `context` (if given) goes first, the
// box goes with it and `answered` never runs.
void confirmar(const QString &title, const QString &text, QObject *context, std::function<void(bool yes)> answered);
