#pragma once

#include <QSet>
#include <QString>

// The CUPS PDF queues the tests print on ("Cozinha" and "Balcao", set up by
// the test script): each writes its jobs as PDF files into a folder of its
// own under $ZELPATO_PDF_DIR. CUPS works in the background, so a check sends
// a marker job after the ones it counts and counts once the marker is out.

// The folder of `queue`'s PDF files.
QString pdfFolder(const QString &queue);
// The PDF files in it now.
QSet<QString> pdfs(const QString &queue);
// Sends a marker job to `queue` through CUPS' own client and waits until
// its PDF is out: a queue prints its jobs in order, so every job sent
// before it is out by then too.
bool flushQueue(const QString &queue);
// The jobs (markers left out) printed on `queue` since `before`.
int printedSince(const QString &queue, const QSet<QString> &before);

// A CUPS queue of a test's own on the tests' backend
// (scripts/lib/cups-test-backend), so the shared receipt printers stay as
// they are: each job lands as a file "job-<n>" in the queue's folder, or
// fails as a printer out of paper would while setFailing(true) holds.
// Making queues and installing the backend needs root.
class TestPrinterQueue
{
public:
    // Installs the backend where CUPS runs it as root (owner-only mode);
    // false when that is not possible.
    static bool installBackend();
    static void removeBackend();

    // `name` must be a valid queue name; `folder` must exist and be open
    // to the backend.
    TestPrinterQueue(const QString &name, const QString &folder);
    ~TestPrinterQueue();

    bool create(QString *output = nullptr);
    void remove();
    QString name() const { return m_name; }
    void setFailing(bool failing);
    // cupsdisable / cupsenable.
    bool setStopped(bool stopped);
    // The jobs that came out so far.
    int outputs() const;

private:
    QString m_name;
    QString m_folder;
    bool m_created = false;
};

// Runs a command to its end (20 s at most); its merged output in `output`.
bool runCommand(const QString &program, const QStringList &arguments, QString *output = nullptr);
