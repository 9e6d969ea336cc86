/*
 * Tests RecordingPorts, which implements every port, records each call as port, method and
 * arguments, renders those calls as text, and answers confirmations from a queue. Also tests
 * UpdateCountersRelay, which forwards counter updates only to an attached screen.
 */
#include "RecordingPorts.h"

#include <gtest/gtest.h>

namespace v5::ports {
using test::RecordedCall;
using test::RecordingPorts;
namespace {

TEST(RecordingPorts, RecordsEveryCallInOrderAcrossPorts) {
    RecordingPorts recording;
    // Calls through this Ports bundle all land in the same recording, in the order they are made.
    Ports ports = recording.ports();
    ports.listening.MostrarEscucha(false);
    ports.progress.setBarVisible(true);
    ports.progress.setMaximum(2);
    ports.progress.setLabel("Cargando EMPRESAS ...");
    ports.progress.setPosition(1);
    ports.progress.pump();
    ports.counters.setRegAct("Empresas", 2);
    ports.log.add("EMPRESAS", "error");
    ports.dialogs.showMessage("hecho");
    ports.dialogs.showQuickHelp({"  Pantalla de Ayuda", "Ayuda", 553, 642, {{"uno"}, {"dos"}}});

    // Each line reads port.method(arguments joined by '|'), with booleans shown as 0 or 1. The
    // quick-help line lists the caption, title and lines, but not the two numbers.
    EXPECT_EQ(recording.texts(), (std::vector<std::string>{
                                     "listening.MostrarEscucha(0)",
                                     "progress.setBarVisible(1)",
                                     "progress.setMaximum(2)",
                                     "progress.setLabel(Cargando EMPRESAS ...)",
                                     "progress.setPosition(1)",
                                     "progress.pump()",
                                     "counters.setRegAct(Empresas|2)",
                                     "log.add(EMPRESAS|error)",
                                     "dialogs.showMessage(hecho)",
                                     "dialogs.showQuickHelp(  Pantalla de Ayuda|Ayuda|uno|dos)",
                                 }));
    EXPECT_EQ(recording.callsOf("log"), (std::vector<RecordedCall>{{"log", "add", {"EMPRESAS", "error"}}}));
    // label, position, barVisible and listening report the last value set through the ports.
    EXPECT_EQ(recording.label(), "Cargando EMPRESAS ...");
    EXPECT_EQ(recording.position(), 1);
    EXPECT_TRUE(recording.barVisible());
    EXPECT_FALSE(recording.listening());
}

TEST(RecordingPorts, AnswersQuestionsFromTheScriptThenTheFallback) {
    RecordingPorts recording;
    // The two queued answers are used in order, and the fallback answers the third call.
    recording.queueConfirmation(true);
    recording.queueConfirmation(false);
    recording.setFallbackConfirmation(true);
    recording.setAvisoErrorAnswer(false);

    EXPECT_TRUE(recording.ConfirmarProceso("t", "m", "No", "Si"));
    EXPECT_FALSE(recording.ConfirmarProceso("t", "m", "No", "Si"));
    EXPECT_TRUE(recording.ConfirmarProceso("t", "m", "No", "Si"));
    EXPECT_FALSE(recording.AvisoError("c", "l"));
    // Zero means both queued confirmations were used up.
    EXPECT_EQ(recording.unusedConfirmations(), 0u);
    // ConfirmarProceso records its four arguments followed by the answer it gave, here "1".
    EXPECT_EQ(recording.callsOf("dialogs").front().arguments, (std::vector<std::string>{"t", "m", "No", "Si", "1"}));
}

TEST(UpdateCountersRelay, PassesCountsOnOnlyWhileAScreenIsAttached) {
    UpdateCountersRelay relay;
    RecordingPorts screen;
    // A count sent before attach or after detach reaches no screen, so only Tarifas is recorded.
    relay.setRegAct("Empresas", 1);
    relay.attach(&screen);
    relay.setRegAct("Tarifas", 25);
    relay.detach();
    relay.setRegAct("Series", 3);
    EXPECT_EQ(screen.texts(), std::vector<std::string>{"counters.setRegAct(Tarifas|25)"});
}

}  // namespace
}  // namespace v5::ports
