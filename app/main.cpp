#include <QApplication>

#include "app/mainwindow.h"
#include "app/testcontrol.h"

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    MainWindow window;
    window.startReceiver();
    TestControl::installFromEnvironment(&window);
    window.show();
    return app.exec();
}
