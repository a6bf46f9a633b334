/*
 * Drives a PtzSteering through short written steps and compares, as text, what it answers to each.
 * A data row pairs a list of steps with a list of expected answers: step() turns a step into a
 * call, text_of() turns the returned command back into text, and the test gathers these in order.
 * Each row gets a steering of its own, and must end with nothing moving.
 */
#include "core/ptzsteering.h"

#include <QTest>

// The commands that held directions give: one per change, never one per
// repeat.
class TestPtzSteering : public QObject
{
    Q_OBJECT

private slots:
    void commands_of_held_directions_data();
    void commands_of_held_directions();
};

namespace
{

// A step: "+L" presses Left, "-L" lets it go, "+L!" presses it fast, "+UL"
// presses Up and Left together, "0" lets everything go. Directions: L R U D I (zoom in) O (zoom
// out).
std::optional<PtzCommand> step(PtzSteering& steering, const QString& text)
{
    if (text == QLatin1String("0"))
        return steering.release_all();
    // A letter's place here is both its Direction value and its bit in the mask for several
    // directions, so the order must match the enum. "+UL" gives 1 << 2 | 1 << 0 = 5.
    static const QString letters = QStringLiteral("LRUDIO");
    const QString named = text.mid(1).remove(QLatin1Char('!'));
    if (named.size() > 1) {
        unsigned directions = 0;
        for (const QChar letter : named)
            directions |= 1u << letters.indexOf(letter);
        if (text.startsWith(QLatin1Char('+')))
            return steering.press_together(directions, text.endsWith(QLatin1Char('!')));
        return steering.release_together(directions);
    }
    const auto direction = PtzSteering::Direction(letters.indexOf(named.at(0)));
    if (text.startsWith(QLatin1Char('+')))
        return steering.press(direction, text.endsWith(QLatin1Char('!')));
    return steering.release(direction);
}

// What a command reads as: "-" for none, "stop", or "pan tilt zoom".
QString text_of(const std::optional<PtzCommand>& command)
{
    if (!command)
        return QStringLiteral("-");
    if (command->stop)
        return QStringLiteral("stop");
    return QStringLiteral("%1 %2 %3")
        .arg(command->velocity.pan)
        .arg(command->velocity.tilt)
        .arg(command->velocity.zoom);
}

} // namespace

void TestPtzSteering::commands_of_held_directions_data()
{
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QStringList>("sent");

    QTest::newRow("a key held and let go")
        << QStringList{"+L", "+L", "+L", "-L"} << QStringList{"-0.5 0 0", "-", "-", "stop"};
    QTest::newRow("two keys: diagonal, then the other one alone")
        << QStringList{"+U", "+R", "-U", "-R"}
        << QStringList{"0 0.5 0", "0.5 0.5 0", "0.5 0 0", "stop"};
    // With both held the pan is -0.5 + 0.5 = 0, which gives the stop; letting go of Left leaves
    // Right alone, so the camera moves again at 0.5.
    QTest::newRow("opposite keys cancel out, and no stop is sent twice")
        << QStringList{"+L", "+R", "-L", "-R"}
        << QStringList{"-0.5 0 0", "stop", "0.5 0 0", "stop"};
    QTest::newRow("fast while Shift is held")
        << QStringList{"+D!", "-D"} << QStringList{"0 -1 0", "stop"};
    // The second press is no repeat, since the speed changed, so it gives a command of its own.
    QTest::newRow("Shift pressed while held speeds up")
        << QStringList{"+L", "+L!", "-L"} << QStringList{"-0.5 0 0", "-1 0 0", "stop"};
    QTest::newRow("zoom") << QStringList{"+I", "-I", "+O", "-O"}
                          << QStringList{"0 0 0.5", "stop", "0 0 -0.5", "stop"};
    QTest::newRow("letting go of what was never held")
        << QStringList{"-L", "0"} << QStringList{"-", "-"};
    QTest::newRow("a diagonal button: both at once")
        << QStringList{"+UL", "-UL"} << QStringList{"-0.5 0.5 0", "stop"};
    // The last "-U" is a release that comes after everything was let go: it must give nothing, not
    // a second stop.
    QTest::newRow("focus lost while moving")
        << QStringList{"+U", "+L", "0", "-U"} << QStringList{"0 0.5 0", "-0.5 0.5 0", "stop", "-"};
}

void TestPtzSteering::commands_of_held_directions()
{
    QFETCH(QStringList, steps);
    QFETCH(QStringList, sent);
    PtzSteering steering;
    QStringList got;
    // Steps without a command add "-", so both columns of a row need the same length.
    for (const QString& text : steps)
        got << text_of(step(steering, text));
    QCOMPARE(got, sent);
    QVERIFY(!steering.moving());
}

QTEST_MAIN(TestPtzSteering)
#include "test_ptzsteering.moc"
