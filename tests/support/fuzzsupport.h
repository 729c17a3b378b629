#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// Shared by every fuzz target (tests/fuzz, built as a library of its own
// with the fuzzing instrumentation): it quiets Qt's logging at libFuzzer's
// start (LLVMFuzzerInitialize is defined here) so that millions of rejected
// inputs do not spend their time formatting warnings, and reports a broken
// property by aborting, which libFuzzer records as a crash together with the
// input that caused it.

// Aborts with `what` on stderr when `condition` is false. Release builds keep
// it, unlike Q_ASSERT.
void fuzzCheck(bool condition, const char *what);

// The input cut into its first line (without the "\n") and the rest; a line
// without a terminator leaves the rest empty.
QByteArray takeLine(QByteArray *input);

// True when `text` holds no markup beyond the tags in `allowed`: a "<" or ">"
// left after removing every allowed tag is markup that came from the data.
bool onlyAllowedMarkup(QString text, const QStringList &allowed);
