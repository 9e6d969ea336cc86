#include <QLabel>
#include <QtTest>

#include "gui/MainWindow.h"

class MainWindowTest : public QObject {
    Q_OBJECT
private slots:
    void opensAndClosesCleanly() {
        v5::gui::TFormPrincipal w;
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QCOMPARE(w.windowTitle(), QStringLiteral("Vendalta5 Server"));
        auto* caption = w.findChild<QLabel*>(QStringLiteral("caption"));
        QVERIFY(caption);
        QCOMPARE(caption->text(), QStringLiteral("Cargar Base de Datos"));
        QVERIFY(w.close());
        QVERIFY(!w.isVisible());
    }
};

QTEST_MAIN(MainWindowTest)
#include "MainWindowTest.moc"
