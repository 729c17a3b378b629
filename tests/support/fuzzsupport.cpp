/*
 * Helpers shared by the fuzz targets. They provide a libFuzzer start-up hook that silences Qt
 * logging, a check that aborts, and two small routines for taking apart and checking input text.
 */
#include "fuzzsupport.h"

#include <cstdio>
#include <cstdlib>

#include <QLoggingCategory>
#include <QtGlobal>

namespace {

void fatalOnly(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    // Every other message type is dropped without printing. After a fatal message Qt aborts by
    // itself.
    if (type == QtFatalMsg)
        std::fprintf(stderr, "qFatal: %s\n", qPrintable(message));
}

} // namespace

// Turns every logging category off and drops all messages except fatal ones,
// which still reach stderr before Qt aborts.
extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    QLoggingCategory::setFilterRules(QStringLiteral("*=false"));
    qInstallMessageHandler(fatalOnly);
    return 0;
}

void fuzzCheck(bool condition, const char *what)
{
    if (condition)
        return;
    std::fprintf(stderr, "fuzz check failed: %s\n", what);
    std::abort();
}

QByteArray takeLine(QByteArray *input)
{
    // E.g. "ab\ncd" returns "ab" and leaves "cd". "ab\n" returns "ab" and leaves nothing. Input
    // without a newline is taken whole.
    const int end = input->indexOf('\n');
    if (end < 0) {
        const QByteArray line = *input;
        input->clear();
        return line;
    }
    const QByteArray line = input->left(end);
    input->remove(0, end + 1);
    return line;
}

bool onlyAllowedMarkup(QString text, const QStringList &allowed)
{
    // Plain substring removal in list order. With "<b>" and "</b>" allowed, "<b>x</b>" leaves "x"
    // and passes, while "<i>x" fails.
    for (const QString &tag : allowed)
        text.remove(tag);
    return !text.contains(QLatin1Char('<')) && !text.contains(QLatin1Char('>'));
}
