#pragma once

#include <QString>

// The keys of the number keypad, as the entry rules see them.
enum class KeypadKey {
    Digit0,
    Digit1,
    Digit2,
    Digit3,
    Digit4,
    Digit5,
    Digit6,
    Digit7,
    Digit8,
    Digit9,
    Dot,
    Comma,
    AC,
    Back,
    PlusMinus,
    Enter
};

// What one key press does to the keypad's entry text. `refresh` says whether
// the display shows the new text now (Dot and Comma leave it to the next
// key). For Enter, `accepted` says whether the text read as a number, and
// `value` is that number; the keypad then stores it and closes.
struct KeypadStep
{
    QString text;
    bool refresh = true;
    bool accepted = false;
    float value = 0.0f;
};

// The entry text a keypad opens with for `value`: fixed notation with two
// decimals, or empty for 0 so that the first digit starts a new number.
QString keypadInitialText(float value);

// Applies one key to `text`. The decimal separator is always ".", whatever
// the system's locale: the Comma key types a "." as well.
KeypadStep applyKey(const QString &text, KeypadKey key);

// The key of digit `digit` (0 to 9).
KeypadKey keypadDigit(int digit);

// Whether a price typed on the keypad may be written to an item: an empty
// text when it may, otherwise the message that refuses it. The keypad's
// "+/-" key types a sign for any value; a price never takes one, "-0"
// included.
QString priceRefusal(float price);
