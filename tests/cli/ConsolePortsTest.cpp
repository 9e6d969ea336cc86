/*
 * Tests the console side of the ports: progress, dialogs and the listening notice, all writing to
 * one stream. ConsoleProgress writes nothing unless it is told the stream is a terminal. Otherwise
 * it redraws a single line, at most once per interval, and reads time from an injected clock.
 * ConsoleDialogs prints titles and messages and answers confirmations with a preset answer.
 * ConsolePorts joins the three parts and passes log calls through to the ports it was built over.
 */
#include "cli/ConsolePorts.h"

#include "RecordingPorts.h"

#include <gtest/gtest.h>

#include <sstream>

namespace v5::cli {
namespace {

using namespace std::chrono;
using test::RecordingPorts;

// Carriage return, then the ANSI "erase to end of line" sequence; every redraw begins with it, so
// the new text replaces the old text on the same line.
constexpr const char* wipe = "\r\x1b[K";

class ConsoleProgressTest : public ::testing::Test {
protected:
    std::ostringstream out;
    steady_clock::time_point now{};
    // The clock returns the fixture's now, so a test moves time only by adding to now, and
    // throttling depends on nothing else.
    ConsoleProgress::Clock clock = [this] { return now; };
};

TEST_F(ConsoleProgressTest, WritesNothingWhenNotATerminal) {
    ConsoleProgress progress(out, false, clock);
    progress.setBarVisible(true);
    progress.setLabel("Cargando CLIENTES ...");
    progress.setMaximum(10);
    for (int i = 0; i <= 10; ++i) {
        progress.setPosition(i);
        progress.pump();
    }
    progress.setBarVisible(false);
    progress.clearLine();
    EXPECT_EQ(out.str(), "");
}

// The bar is 30 cells wide: at 100 of 200 it shows 15 '#' and 15 '.'. Showing the bar is the only
// redraw after the label, so the hundred positions set before it write nothing.
TEST_F(ConsoleProgressTest, RedrawsOneLineAtMostOncePerInterval) {
    ConsoleProgress progress(out, true, clock, milliseconds(100));
    progress.setLabel("Cargando ARTICULOS ...");
    EXPECT_EQ(out.str(), std::string(wipe) + "Cargando ARTICULOS ...");

    out.str("");
    progress.setMaximum(200);
    for (int i = 1; i <= 100; ++i) progress.setPosition(i);
    progress.setBarVisible(true);  // showing the bar is drawn at once
    EXPECT_EQ(out.str(), std::string(wipe) + "Cargando ARTICULOS ... [" + std::string(15, '#') + std::string(15, '.') +
                             "] 100/200");

    out.str("");
    for (int i = 101; i <= 200; ++i) progress.setPosition(i);
    EXPECT_EQ(out.str(), "") << "within the interval";

    // Exactly one interval later, the next position is drawn with the full bar of 30 '#'.
    now += milliseconds(100);
    progress.setPosition(200);
    EXPECT_EQ(out.str(), std::string(wipe) + "Cargando ARTICULOS ... [" + std::string(30, '#') + "] 200/200");

    out.str("");
    progress.setLabel("");
    progress.setBarVisible(false);
    // Ending a load leaves only the wipe with no newline, so the next output starts on a clean
    // line.
    EXPECT_EQ(out.str(), wipe) << "the line is wiped when the load ends";
}

TEST_F(ConsoleProgressTest, CutsLongLabelsAtACharacterBoundary) {
    ConsoleProgress progress(out, true, clock);
    std::string label;
    // Each "ñ" is two UTF-8 bytes. The 60-character label comes out as its first 50 characters,
    // never split inside a character.
    for (int i = 0; i < 60; ++i) label += "ñ";
    progress.setLabel(label);
    std::string expected;
    for (int i = 0; i < 50; ++i) expected += "ñ";
    EXPECT_EQ(out.str(), wipe + expected);
}

TEST(ConsoleDialogs, QuestionsTakeTheAnswerSetBeforehand) {
    struct Case {
        bool answer;
        const char* chosen;
    };
    // The dialog echoes the title, the message and "-> " followed by the button text that matches
    // the preset answer.
    for (const auto& c : {Case{false, "-> &No\n"}, Case{true, "-> &Si\n"}}) {
        std::ostringstream out;
        ConsoleDialogs dialogs(out);
        dialogs.setConfirmAnswer(c.answer);
        EXPECT_EQ(dialogs.ConfirmarProceso("Actualizar", "¿Desea continuar?", "&No", "&Si"), c.answer);
        EXPECT_EQ(out.str(), std::string("Actualizar\n¿Desea continuar?\n") + c.chosen);
    }
    std::ostringstream out;
    EXPECT_FALSE(ConsoleDialogs(out).ConfirmarProceso("t", "m", "no", "si")) << "no is the default answer";
}

TEST(ConsoleDialogs, MessagesGoToTheStream) {
    std::ostringstream out;
    ConsoleDialogs dialogs(out);
    dialogs.showMessage("Error al Abrir la Base de datos: x");
    // AvisoError returns true and prefixes "Aviso: ". An empty detail adds no line, and any other
    // detail goes on its own line.
    EXPECT_TRUE(dialogs.AvisoError("Error General", ""));
    EXPECT_TRUE(dialogs.AvisoError("Error General", "lock conflict"));
    // Only the help's second field and each line's text are printed; the other fields do not show
    // on the console.
    dialogs.showQuickHelp({"  Pantalla de Ayuda", "Ayuda", 553, 642, {{"línea 1"}, {"línea 2", 0xFF0000, true}}});
    EXPECT_EQ(out.str(),
              "Error al Abrir la Base de datos: x\n"
              "Aviso: Error General\n"
              "Aviso: Error General\nlock conflict\n"
              "Ayuda\nlínea 1\nlínea 2\n");
}

TEST(ConsolePorts, MessagesStartOnALineClearOfProgressAndListeningIsShownOnChange) {
    std::ostringstream out;
    RecordingPorts log;
    ConsolePorts console(log, out, true);
    console.progress.setLabel("Cargando");
    console.dialogs.showMessage("aviso");
    // The second MostrarEscucha(true) prints nothing, because the notice is written only when the
    // state changes.
    console.listening.MostrarEscucha(true);
    console.listening.MostrarEscucha(true);
    console.listening.MostrarEscucha(false);
    EXPECT_EQ(out.str(),
              std::string(wipe) + "Cargando" + wipe + "aviso\n¡¡ Escucha ACTIVADA !!\n¡¡ Escucha DESACTIVADA !!\n");

    // ports().log forwards to the RecordingPorts passed in, so the console adds nothing to
    // logging.
    console.ports().log.add("t", "d");
    EXPECT_EQ(log.texts(), std::vector<std::string>{"log.add(t|d)"});
}

}  // namespace
}  // namespace v5::cli
