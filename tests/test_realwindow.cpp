// What only a real window with a window manager shows: run through
// scripts/in-real-window.sh (Xvfb and openbox) on the xcb platform.
#include "gui/camerasettings.h"
#include "gui/mainwindow.h"
#include "support/fixtures.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTest>

class TestRealWindow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void f11_and_escape_return_to_the_state_before();
    void maximised_window_comes_back_maximised();
    void settings_form_holds_every_field_uncut();

private:
    std::unique_ptr<TemporaryHome> _home;
};

void TestRealWindow::initTestCase()
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        QSKIP("needs a real window: run under scripts/in-real-window.sh with QT_QPA_PLATFORM=xcb");
    _home = std::make_unique<TemporaryHome>();
    QVERIFY(_home->ready());
}

void TestRealWindow::f11_and_escape_return_to_the_state_before()
{
    MainWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QApplication::setActiveWindow(&window);
    QVERIFY(QTest::qWaitForWindowActive(&window));
    const QRect screen = window.screen()->geometry();
    const QRect normal = window.geometry();

    QTest::keyClick(&window, Qt::Key_F11);
    QTRY_VERIFY(window.isFullScreen());
    QTRY_COMPARE(window.geometry(), screen);
    QTest::keyClick(&window, Qt::Key_Escape);
    QTRY_VERIFY(!window.isFullScreen());
    QTRY_COMPARE(window.geometry().size(), normal.size());

    // A maximised window is maximised again, not put back to its normal size.
    window.showMaximized();
    QTRY_VERIFY(window.isMaximized());
    QTRY_VERIFY(window.geometry().width() > normal.width());
    const QRect maximised = window.geometry();
    QTest::keyClick(&window, Qt::Key_F11);
    QTRY_VERIFY(window.isFullScreen());
    QTRY_COMPARE(window.geometry(), screen);
    QTest::keyClick(&window, Qt::Key_Escape);
    QTRY_VERIFY(!window.isFullScreen());
    QTRY_VERIFY(window.isMaximized());
    QTRY_COMPARE(window.geometry().size(), maximised.size());
    QVERIFY(window.screen()->availableGeometry().contains(window.frameGeometry()));
}

void TestRealWindow::maximised_window_comes_back_maximised()
{
    QRect maximised;
    {
        MainWindow window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        window.showMaximized();
        QTRY_VERIFY(window.isMaximized());
        QTRY_VERIFY(window.geometry().width() > window.minimumWidth());
        maximised = window.geometry();
        window.close();
    }
    MainWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QTRY_VERIFY(window.isMaximized());
    QTRY_COMPARE(window.geometry().size(), maximised.size());
    QVERIFY(window.screen()->availableGeometry().contains(window.frameGeometry()));
}

void TestRealWindow::settings_form_holds_every_field_uncut()
{
    CameraSettings dialog;
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    const QRect inside = dialog.rect();
    QList<QWidget*> controls{
        dialog.name_line_edit,     dialog.protocol_line_edit,  dialog.user_line_edit,
        dialog.password_line_edit, dialog.ip_line_edit,        dialog.port_line_edit,
        dialog.stream_combo,       dialog.video_res_combo_box, dialog.test_button,
        dialog.add_button,         dialog.cancel_button};
    for (QLabel* label : dialog.findChildren<QLabel*>())
        if (label != dialog.test_result_label)
            controls << label;
    for (QWidget* control : controls) {
        const QRect at(control->mapTo(&dialog, QPoint(0, 0)), control->size());
        const QString what = control->objectName() + QLatin1Char(' ') +
                             control->metaObject()->className() + QLatin1Char(' ') +
                             control->accessibleName();
        QVERIFY2(control->isVisible(), qPrintable(what));
        QVERIFY2(inside.contains(at), qPrintable(what));
        // Not squeezed below what it needs to show its text.
        QVERIFY2(at.height() >= control->minimumSizeHint().height(), qPrintable(what));
    }
    // No two fields overlap.
    for (int i = 0; i < controls.size(); ++i)
        for (int j = i + 1; j < controls.size(); ++j)
            QVERIFY(!QRect(controls[i]->mapTo(&dialog, QPoint(0, 0)), controls[i]->size())
                         .intersects(QRect(controls[j]->mapTo(&dialog, QPoint(0, 0)),
                                           controls[j]->size())));
}

QTEST_MAIN(TestRealWindow)
#include "test_realwindow.moc"
