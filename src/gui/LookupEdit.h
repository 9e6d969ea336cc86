#pragma once
// A lookup edit: a read-only field showing the chosen value and a button that runs its own
// query and lists the rows in a small modal window; a row confirmed there is reported to
// the owner, who decides what it changes. The route lookups of the configuration screen
// and the agent lookup of the new tablet dialog are made of it.

#include <QDialog>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <vector>

class QLineEdit;
class QTableWidget;
class QToolButton;

namespace v5::gui {

struct LookupColumn {
    QString title;        // heading
    int width = 10;       // in characters
    bool visible = true;  // a hidden column still travels with the chosen row
};

// The list of a lookup: one row per record, "&Aceptar" (or a double click) chooses.
class LookupDialog : public QDialog {
    Q_OBJECT
public:
    LookupDialog(const QString& caption, const std::vector<LookupColumn>& columns, const std::vector<QStringList>& rows,
                 QWidget* parent = nullptr);

    // Selects the first row whose column holds that value and accepts; false when none does.
    bool elegir(int column, const QString& value);
    // The chosen row, or -1.
    int chosenRow() const;

private:
    QTableWidget* grid_;
};

class LookupEdit : public QWidget {
    Q_OBJECT
public:
    // The rows to list, read when the list is opened; empty when there are none or they
    // could not be read (the source says why to the operator itself).
    using Source = std::function<std::vector<QStringList>()>;

    LookupEdit(QString caption, std::vector<LookupColumn> columns, QWidget* parent = nullptr);

    void setSource(Source source) { source_ = std::move(source); }
    // The bound field's value, as shown.
    void setText(const QString& text);
    QString text() const;
    QToolButton* button() const { return button_; }

    int tag = 0;  // the route slot a lookup stands for

    // Opens the list; a confirmed row is reported through ConfirmarCambios.
    void abrir();

signals:
    void ConfirmarCambios(v5::gui::LookupEdit* lookup, const QStringList& row);

private:
    QString caption_;
    std::vector<LookupColumn> columns_;
    Source source_;
    QLineEdit* field_;
    QToolButton* button_;
};

}  // namespace v5::gui
