#pragma once
// The activity log viewer: the log file as a read-only list (time, title, description)
// that follows the file while it grows, with a saved copy and printing. It is not modal,
// so that a poll running underneath goes on while the operator reads.

#include <QByteArray>
#include <QDialog>
#include <QString>
#include <QTimer>

#include <filesystem>

#include "ports/MessageDialogs.h"

class QPrinter;
class QTableWidget;

namespace v5::gui {

struct LogLine {
    QString time;
    QString title;
    QString description;
};

// One line of the log file (without its line break) back into its parts: the time between
// the brackets, the title up to the first single ">" with every ">>" made ">" again, and
// the rest. False for a line that is not an entry.
bool parseLogLine(const QString& line, LogLine& out);

class LogViewer : public QDialog {
    Q_OBJECT
public:
    LogViewer(std::filesystem::path file, ports::MessageDialogs& dialogs, QWidget* parent = nullptr);

    // Reads what was added to the file since the last reading; a file that shrank (a new
    // run emptied it) is read again from its start.
    void refresh();

    int rowCount() const;
    LogLine row(int i) const;

    // The file as it is now, copied to `to`. False, with the reason, when it cannot be.
    bool saveCopy(const QString& to, QString* error = nullptr);
    void printTo(QPrinter& printer);

    // Asks where to save the copy / which printer, then does it.
    void guardar();
    void imprimir();

private:
    void addRow(const LogLine& line);

    std::filesystem::path file_;
    ports::MessageDialogs& dialogs_;
    QTableWidget* ListaLog;
    QTimer follow_;
    qint64 offset_ = 0;
    QByteArray partial_;  // a line still being written
};

}  // namespace v5::gui
