/*
 * Checks the exact sentence passwords_not_kept_text() builds from a kind of loss, the camera names
 * and a reason. The data slot lays out the cases, and Qt Test runs the test slot once for each
 * row; it turns the Qt values into standard strings and compares the whole text, punctuation
 * included.
 */
#include "core/passwordsnotkept.h"

#include <QTest>

class TestPasswordsNotKept : public QObject
{
    Q_OBJECT

private slots:
    void said_in_plain_words_data();
    void said_in_plain_words();
};

void TestPasswordsNotKept::said_in_plain_words_data()
{
    // The enum travels as an int and is cast back in the test, so the table does not rely on Qt's
    // meta-type system knowing it.
    QTest::addColumn<int>("loss");
    QTest::addColumn<QStringList>("cameras");
    QTest::addColumn<QString>("reason");
    QTest::addColumn<QString>("text");

    QTest::newRow("a dismissed prompt, two cameras")
        << int(PasswordLoss::NotUnlocked) << QStringList{"Gate", "Yard"} << QString()
        << "The desktop's keyring was not unlocked, so the passwords of Gate and Yard were not "
           "kept";
    QTest::newRow("one camera")
        << int(PasswordLoss::NotUnlocked) << QStringList{"Gate"} << QString()
        << "The desktop's keyring was not unlocked, so the password of Gate was not kept";
    QTest::newRow("no answer before the end, three cameras")
        << int(PasswordLoss::NoAnswer) << QStringList{"Gate", "Yard", "10.0.0.4"} << QString()
        << "The desktop's keyring did not answer in time, so the passwords of Gate, Yard and "
           "10.0.0.4 were not kept";
    // Here the reason is not empty: it follows the name in parentheses, and one camera takes
    // "password", not "passwords".
    QTest::newRow("another failure names its reason")
        << int(PasswordLoss::Failed) << QStringList{"Gate"}
        << "there is no desktop session bus to reach it"
        << "The desktop's secret store could not keep the password of Gate (there is no desktop "
           "session bus to reach it)";
}

void TestPasswordsNotKept::said_in_plain_words()
{
    QFETCH(int, loss);
    QFETCH(QStringList, cameras);
    QFETCH(QString, reason);
    QFETCH(QString, text);
    std::vector<std::string> names;
    for (const QString& name : cameras)
        names.push_back(name.toStdString());
    QCOMPARE(QString::fromStdString(
                 passwords_not_kept_text(PasswordLoss(loss), names, reason.toStdString())),
             text);
}

QTEST_APPLESS_MAIN(TestPasswordsNotKept)
#include "test_passwordsnotkept.moc"
