/*
 * Shows a log file as a table of time, title and description, follows the file as it grows by
 * polling its size every 300 ms, and can save a copy or print it. `refresh` reads only the bytes
 * past `offset_` and keeps an unfinished last line in `partial_` until its newline arrives. Each
 * complete line goes through `parseLogLine`; lines that do not parse are dropped. A file smaller
 * than what was read empties the table and is read again from the start.
 */
#include "gui/LogViewer.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QSaveFile>
#include <QScrollBar>
#include <QTableWidget>
#include <QTextDocument>
#include <QVBoxLayout>

namespace v5::gui {

// The line format is "[time]title>description", where ">>" in the title stands for a literal ">".
// For example, "[10:00]a>>b>c" gives time "10:00", title "a>b" and description "c". It returns
// false when the line lacks the leading "[", a "]", or a single ">" after it; `out` may then be
// partly written. The time ends at the first "]".
bool parseLogLine(const QString& line, LogLine& out) {
    if (!line.startsWith(QChar('['))) return false;
    const qsizetype close = line.indexOf(QChar(']'));
    if (close < 0) return false;
    out.time = line.mid(1, close - 1);
    out.title.clear();
    qsizetype i = close + 1;
    for (; i < line.size(); ++i) {
        if (line[i] != QChar('>')) {
            out.title += line[i];
        } else if (i + 1 < line.size() && line[i + 1] == QChar('>')) {
            out.title += QChar('>');
            ++i;
        } else {
            break;
        }
    }
    if (i >= line.size()) return false;  // no separator
    out.description = line.mid(i + 1);
    return true;
}

// The table is read-only and selects whole rows. `refresh` is called at once so the file's current
// content shows before the first tick.
LogViewer::LogViewer(std::filesystem::path file, ports::MessageDialogs& dialogs, QWidget* parent)
    : QDialog(parent, Qt::Window), file_(std::move(file)), dialogs_(dialogs) {
    setObjectName(QStringLiteral("LogViewer"));
    setWindowTitle(QStringLiteral("Vendalta5_Servidor_LOG"));
    resize(900, 500);
    auto* layout = new QVBoxLayout(this);
    ListaLog = new QTableWidget(0, 3, this);
    ListaLog->setObjectName(QStringLiteral("ListaLog"));
    ListaLog->setHorizontalHeaderLabels(
        {QStringLiteral("Time"), QStringLiteral("Title"), QStringLiteral("Description")});
    ListaLog->setEditTriggers(QAbstractItemView::NoEditTriggers);
    ListaLog->setSelectionBehavior(QAbstractItemView::SelectRows);
    ListaLog->setWordWrap(false);
    ListaLog->verticalHeader()->setVisible(false);
    ListaLog->horizontalHeader()->setStretchLastSection(true);
    ListaLog->setColumnWidth(0, 150);
    ListaLog->setColumnWidth(1, 300);
    layout->addWidget(ListaLog, 1);

    auto* buttons = new QHBoxLayout;
    auto* guardarBoton = new QPushButton(QStringLiteral("Guardar copia..."), this);
    guardarBoton->setObjectName(QStringLiteral("BotonGuardar"));
    auto* imprimirBoton = new QPushButton(QStringLiteral("Imprimir..."), this);
    imprimirBoton->setObjectName(QStringLiteral("BotonImprimir"));
    auto* cerrar = new QPushButton(QStringLiteral("Cerrar"), this);
    cerrar->setObjectName(QStringLiteral("BotonCerrar"));
    buttons->addWidget(guardarBoton);
    buttons->addWidget(imprimirBoton);
    buttons->addStretch();
    buttons->addWidget(cerrar);
    layout->addLayout(buttons);
    connect(guardarBoton, &QPushButton::clicked, this, &LogViewer::guardar);
    connect(imprimirBoton, &QPushButton::clicked, this, &LogViewer::imprimir);
    connect(cerrar, &QPushButton::clicked, this, &QDialog::close);

    // Polling the size is enough for a file that only grows or is emptied, and keeps
    // following it when a new run recreates it.
    follow_.setInterval(300);
    connect(&follow_, &QTimer::timeout, this, &LogViewer::refresh);
    follow_.start();
    refresh();
}

// An unopenable file leaves the table as it is. A size below `offset_` means the file was emptied
// or recreated, so reading restarts from 0.
void LogViewer::refresh() {
    QFile f(QString::fromStdString(file_.string()));
    if (!f.open(QIODevice::ReadOnly)) return;
    const qint64 size = f.size();
    if (size < offset_) {
        ListaLog->setRowCount(0);
        offset_ = 0;
        partial_.clear();
    }
    if (size == offset_) return;
    // Measured before rows are added, so the view follows the tail only when it was already at the
    // bottom.
    const bool atBottom = ListaLog->verticalScrollBar()->value() == ListaLog->verticalScrollBar()->maximum();
    f.seek(offset_);
    QByteArray added = f.read(size - offset_);
    offset_ += added.size();
    partial_ += added;
    qsizetype start = 0;
    // Each '\n' ends a line, and a trailing '\r' is dropped for CRLF files. Lines are decoded only
    // when complete, so a UTF-8 character split across two reads is not broken. The bytes after
    // the last '\n' stay in `partial_` for the next poll.
    for (qsizetype end = partial_.indexOf('\n'); end >= 0; end = partial_.indexOf('\n', start)) {
        QByteArray raw = partial_.mid(start, end - start);
        if (raw.endsWith('\r')) raw.chop(1);
        LogLine line;
        if (parseLogLine(QString::fromUtf8(raw), line)) addRow(line);
        start = end + 1;
    }
    partial_.remove(0, start);
    if (atBottom) ListaLog->scrollToBottom();
}

void LogViewer::addRow(const LogLine& line) {
    const int r = ListaLog->rowCount();
    ListaLog->insertRow(r);
    ListaLog->setItem(r, 0, new QTableWidgetItem(line.time));
    ListaLog->setItem(r, 1, new QTableWidgetItem(line.title));
    auto* description = new QTableWidgetItem(line.description);
    description->setToolTip(line.description);
    ListaLog->setItem(r, 2, description);
}

int LogViewer::rowCount() const {
    return ListaLog->rowCount();
}

// `addRow` sets all three items of every row, so none is null.
LogLine LogViewer::row(int i) const {
    return {ListaLog->item(i, 0)->text(), ListaLog->item(i, 1)->text(), ListaLog->item(i, 2)->text()};
}

// `QSaveFile` writes to a temporary file and replaces the target only on `commit`, so a failed
// write leaves any existing file intact. `error` may be null.
bool LogViewer::saveCopy(const QString& to, QString* error) {
    QFile from(QString::fromStdString(file_.string()));
    if (!from.open(QIODevice::ReadOnly)) {
        if (error) *error = from.errorString();
        return false;
    }
    QSaveFile out(to);
    if (!out.open(QIODevice::WriteOnly) || out.write(from.readAll()) < 0 || !out.commit()) {
        if (error) *error = out.errorString();
        return false;
    }
    return true;
}

// The suggested name is the log's own file name in the home folder. Cancelling returns an empty
// name, and then nothing is done.
void LogViewer::guardar() {
    const QString to =
        QFileDialog::getSaveFileName(this, QStringLiteral("Guardar copia del LOG"),
                                     QDir::home().filePath(QString::fromStdString(file_.filename().string())),
                                     QStringLiteral("Texto (*.txt);;Todos los ficheros (*)"));
    if (to.isEmpty()) return;
    QString error;
    if (!saveCopy(to, &error))
        dialogs_.showMessage("No se ha podido guardar la copia en " + to.toStdString() + ": " + error.toStdString());
}

// Refreshes first, so the printout includes lines written since the last poll. Cell texts are
// HTML-escaped so that "<" and "&" print as written.
void LogViewer::printTo(QPrinter& printer) {
    refresh();
    QString html = QStringLiteral(
        "<h3>Vendalta5_Servidor_LOG</h3><table border=\"1\" cellspacing=\"0\" "
        "cellpadding=\"2\"><tr><th>Time</th><th>Title</th><th>Description</th></tr>");
    for (int r = 0; r < ListaLog->rowCount(); ++r) {
        html += QStringLiteral("<tr>");
        for (int c = 0; c < 3; ++c)
            html += QStringLiteral("<td>") + ListaLog->item(r, c)->text().toHtmlEscaped() + QStringLiteral("</td>");
        html += QStringLiteral("</tr>");
    }
    html += QStringLiteral("</table>");
    QTextDocument document;
    document.setHtml(html);
    document.print(&printer);
}

// Prints only when the dialog is accepted.
void LogViewer::imprimir() {
    QPrinter printer;
    QPrintDialog dialog(&printer, this);
    dialog.setObjectName(QStringLiteral("DialogoImprimir"));
    if (dialog.exec() == QDialog::Accepted) printTo(printer);
}

}  // namespace v5::gui
