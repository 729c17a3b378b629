/*
 * Builds a parentless question box with "Sim" and "Não" buttons, shows it through showModal and
 * returns at once; when it finishes, `answered` gets whether "Sim" was clicked, unless the given
 * context has already been destroyed.
 */
#include "widgets/confirmar.h"

#include <QMessageBox>
#include <QPointer>
#include <QPushButton>

#include "widgets/modalbox.h"

void confirmar(const QString &title, const QString &text, QObject *context, std::function<void(bool yes)> answered)
{
    auto *box = new QMessageBox(QMessageBox::Question, title, text);
    box->setWindowFlags(Qt::WindowFlags());
    QPushButton *yes = box->addButton(QStringLiteral("Sim"), QMessageBox::YesRole);
    box->addButton(QStringLiteral("Não"), QMessageBox::NoRole);
    const bool hasContext = context != nullptr;
    QPointer<QObject> owner = context;
    QObject::connect(box, &QDialog::finished, box, [box, yes, hasContext, owner, answered = std::move(answered)] {
        if ((!hasContext || owner) && answered)
            answered(box->clickedButton() == yes);
    });
    showModal(box, context);
}
