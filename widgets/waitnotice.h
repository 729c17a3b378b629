#pragma once

#include <QMessageBox>
#include <QString>

// A message box without buttons that stays on screen while its owner lives:
// the "please wait" notices shown while the station starts, while it closes
// the shop, and while it is not logged in yet.
class WaitNotice
{
public:
    WaitNotice(const QString &title, const QString &text);

private:
    QMessageBox m_box;
};
