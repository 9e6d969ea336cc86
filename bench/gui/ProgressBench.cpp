// What the progress output costs a large load: N rows of stand-in work (a row's values
// formatted and hashed; under a microsecond, less than merging a real row, so the shares
// printed are upper bounds) alone; then the same with the window's progress port told at
// every row (position and pump, the label at each new table), first without widgets, then
// painting a label and a bar; then with the bar painted and events run at every row, as a
// port without throttling would.
// Times are this thread's processor time, best of five runs (one for the last).
// Usage: bench_progress [rows]   (default 300000; runs offscreen unless a display is chosen)

#include <QApplication>
#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>

#include <time.h>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

#include "gui/QtPorts.h"

using namespace v5;

namespace {

volatile std::size_t sink = 0;

// Stands in for merging one row: its eighteen values formatted and compared.
void rowWork(int i) {
    std::string text = "ART" + std::to_string(i) + ";Artículo número " + std::to_string(i * 7) + ";";
    for (int k = 0; k < 18; ++k) text += std::to_string((i * 31 + k) % 9973) + ".25;";
    for (int k = 0; k < 8; ++k) sink = sink + std::hash<std::string>{}(text + std::to_string(k));
}

constexpr int kRowsPerTable = 20000;
constexpr int kRuns = 5;

double threadSeconds() {
    timespec t{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// This thread's processor time, the best of five runs: the machine is shared, and wall
// time would measure the others' work too.
double seconds(const std::function<void()>& run, int runs = kRuns) {
    double best = 1e300;
    for (int k = 0; k < runs; ++k) {
        double start = threadSeconds();
        run();
        best = std::min(best, threadSeconds() - start);
    }
    return best;
}

}  // namespace

int main(int argc, char** argv) {
    const int rows = argc > 1 ? std::atoi(argv[1]) : 300000;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* label = new QLabel(&window);
    auto* bar = new QProgressBar(&window);
    layout->addWidget(label);
    layout->addWidget(bar);
    window.resize(800, 80);
    window.show();
    QApplication::processEvents();

    const double raw = seconds([&] {
        for (int i = 1; i <= rows; ++i) rowWork(i);
    });

    // The port's own bookkeeping: no widgets to paint.
    gui::QtProgressOutput detached;
    detached.setMaximum(rows);
    const double bookkeeping = seconds([&] {
        for (int i = 1; i <= rows; ++i) {
            rowWork(i);
            if (i % kRowsPerTable == 1) detached.setLabel("Tabla " + std::to_string(i / kRowsPerTable + 1));
            detached.setPosition(i);
            detached.pump();
        }
    });

    gui::QtProgressOutput progress;
    progress.attach(label, bar);
    progress.setBarVisible(true);
    progress.setMaximum(rows);
    const long long repaintsBefore = progress.repaints();
    const double throttled = seconds([&] {
        for (int i = 1; i <= rows; ++i) {
            rowWork(i);
            if (i % kRowsPerTable == 1) progress.setLabel("Tabla " + std::to_string(i / kRowsPerTable + 1));
            progress.setPosition(i);
            progress.pump();
        }
    });
    const long long repaints = (progress.repaints() - repaintsBefore) / kRuns;

    bar->setMaximum(rows);
    const double every = seconds(
        [&] {
            for (int i = 1; i <= rows; ++i) {
                rowWork(i);
                if (i % kRowsPerTable == 1)
                    label->setText(QString::fromStdString("Tabla " + std::to_string(i / kRowsPerTable + 1)));
                bar->setValue(i);
                QApplication::processEvents();
            }
        },
        1);

    auto share = [&](double t) { return 100.0 * (t - raw) / t; };
    auto perRow = [&](double t) { return 1e9 * (t - raw) / rows; };
    std::printf("rows: %d, stand-in work %.2f us/row\n", rows, 1e6 * raw / rows);
    std::printf("work alone (baseline)          %8.3f s\n", raw);
    std::printf("the port, no widgets           %8.3f s  %5.1f %% of the time on progress, %6.0f ns/row\n", bookkeeping,
                share(bookkeeping), perRow(bookkeeping));
    std::printf(
        "with the progress port         %8.3f s  %5.1f %% of the time on progress, %6.0f ns/row (%lld repaints)\n",
        throttled, share(throttled), perRow(throttled), repaints);
    std::printf("painting and pumping every row %8.3f s  %5.1f %% of the time on progress, %6.0f ns/row\n", every,
                share(every), perRow(every));
    return 0;
}
