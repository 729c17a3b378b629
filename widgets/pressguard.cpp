#include "widgets/pressguard.h"

#include <QWidget>

PressGuard::PressGuard(QObject *owner, bool &busy, QWidget *button)
    : m_owner(owner)
    , m_busy(busy)
    , m_button(button)
{
    m_busy = true;
    if (m_button)
        m_button->setEnabled(false);
}

PressGuard::~PressGuard()
{
    // `busy` lives in the owner: once the owner is gone it is gone too.
    if (!m_owner)
        return;
    m_busy = false;
    if (m_button)
        m_button->setEnabled(true);
}
