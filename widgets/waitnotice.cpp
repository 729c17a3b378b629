#include "widgets/waitnotice.h"

WaitNotice::WaitNotice(const QString &title, const QString &text)
    : m_box(QMessageBox::NoIcon, title, text, QMessageBox::NoButton)
{
    m_box.setWindowModality(Qt::ApplicationModal);
    // A box shown rather than run adds an Ok button of its own unless told
    // not to; the operator must not dismiss the notice.
    m_box.setStandardButtons(QMessageBox::NoButton);
    // Shown, not waited for: it is painted when the event loop next runs,
    // never by running events here in the middle of the caller's work.
    m_box.show();
}
