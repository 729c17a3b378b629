#include "widgets/waitnotice.h"

#include <QCoreApplication>

WaitNotice::WaitNotice(const QString &title, const QString &text)
    : m_box(QMessageBox::NoIcon, title, text, QMessageBox::NoButton)
{
    m_box.setWindowModality(Qt::ApplicationModal);
    // A box shown without exec() adds an Ok button of its own unless told
    // not to; the operator must not dismiss the notice.
    m_box.setStandardButtons(QMessageBox::NoButton);
    m_box.show();
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}
