// The main of every client test program: a Qt application on the offscreen platform (unless a
// platform is set), then GoogleTest. Widget test programs define ZF_TEST_WIDGETS.
#include <gtest/gtest.h>

#ifdef ZF_TEST_WIDGETS
#include <QApplication>
using TestApplication = QApplication;
#else
#include <QGuiApplication>
using TestApplication = QGuiApplication;
#endif

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    ::testing::InitGoogleTest(&argc, argv);
    TestApplication app(argc, argv);
    TestApplication::setApplicationName(QStringLiteral("砾桥账房"));
    return RUN_ALL_TESTS();
}
