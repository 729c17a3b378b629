#include <QApplication>

#include "app/mainwindow.h"
#ifdef ZELPATO_TEST_HOOK
#include "app/testcontrol.h"
#endif

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    MainWindow window;
    window.startReceiver();
#ifdef ZELPATO_TEST_HOOK
    TestControl::installFromEnvironment(&window);
#endif
    window.show();
    return app.exec();
}
