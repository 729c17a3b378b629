#include "widgets/pressguard.h"

#include <QWidget>

PressGuard::PressGuard(bool &busy, QWidget *button)
    : m_busy(busy)
    , m_button(button)
{
    m_busy = true;
    m_button->setEnabled(false);
}

PressGuard::~PressGuard()
{
    m_busy = false;
    m_button->setEnabled(true);
}
