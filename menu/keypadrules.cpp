/*
 * Keypad entry rules as plain functions: each one takes the entry text and gives the next, with no
 * widget involved.
 */
#include "menu/keypadrules.h"

#include <cmath>

#include <QLatin1Char>
#include <QLatin1String>

QString keypadInitialText(float value)
{
    if (value == 0.0f)
        return QString();
    // For example, 3.5 opens as "3.50" and -2 as "-2.00"; -0 compares equal to 0 and also opens
    // empty.
    return QString::number(static_cast<double>(value), 'f', 2);
}

KeypadKey keypadDigit(int digit)
{
    Q_ASSERT(digit >= 0 && digit <= 9);
    // Relies on Digit0 to Digit9 being consecutive in the enum.
    return static_cast<KeypadKey>(static_cast<int>(KeypadKey::Digit0) + digit);
}

KeypadStep applyKey(const QString &text, KeypadKey key)
{
    KeypadStep step;
    step.text = text;

    switch (key) {
    case KeypadKey::Digit0:
        // No leading zero: "0" alone would make "05".
        if (!step.text.isEmpty())
            step.text.append(QLatin1Char('0'));
        break;
    case KeypadKey::Digit1:
    case KeypadKey::Digit2:
    case KeypadKey::Digit3:
    case KeypadKey::Digit4:
    case KeypadKey::Digit5:
    case KeypadKey::Digit6:
    case KeypadKey::Digit7:
    case KeypadKey::Digit8:
    case KeypadKey::Digit9:
        step.text.append(
            QLatin1Char(static_cast<char>('0' + static_cast<int>(key) - static_cast<int>(KeypadKey::Digit0))));
        break;
    case KeypadKey::Dot:
    case KeypadKey::Comma:
        // A second separator is dropped, and a first one on an empty text becomes "0.": Dot then 5
        // gives "0.5", while 7, Dot, 5 gives "7.5".
        if (!step.text.contains(QLatin1Char('.')))
            step.text.append(step.text.isEmpty() ? QLatin1String("0.") : QLatin1String("."));
        step.refresh = false;
        break;
    case KeypadKey::AC:
        step.text.clear();
        break;
    case KeypadKey::Back:
        // A single character stays. "12.5" steps back to "12" in one press because the point goes
        // with the digit, and "-5" empties.
        if (step.text.size() < 2)
            break;
        step.text.chop(1);
        // Never leave a dangling point or a lone sign behind.
        if (step.text.endsWith(QLatin1Char('.')))
            step.text.chop(1);
        if (step.text == QLatin1String("-"))
            step.text.clear();
        break;
    case KeypadKey::PlusMinus:
        // The sign flips on any text, even an empty one, which becomes "-"; Enter then fails to
        // read "-" as a number and refuses it.
        if (step.text.startsWith(QLatin1Char('-')))
            step.text.remove(0, 1);
        else
            step.text.prepend(QLatin1Char('-'));
        break;
    case KeypadKey::Enter: {
        if (step.text.isEmpty())
            step.text = QStringLiteral("0");
        // QString::toFloat reads the C locale's form: "." is the separator
        // on every machine, "," never is.
        bool ok = false;
        const float value = step.text.toFloat(&ok);
        step.accepted = ok;
        step.value = ok ? value : 0.0f;
        break;
    }
    }
    return step;
}

QString priceRefusal(float price)
{
    // signbit rather than a comparison with 0, since -0.0 compares equal to 0.
    if (std::signbit(price))
        return QStringLiteral("O preço não pode ser negativo");
    return QString();
}
