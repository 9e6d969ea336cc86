/*
 * Builds the lookup list window and the lookup field that opens it. The field's button calls
 * abrir, which reads a fresh set of rows from the source, shows them in a modal LookupDialog and,
 * once a row is confirmed, emits ConfirmarCambios with that row exactly as the source gave it,
 * hidden columns included. The dialog's row order is the order of the source vector, so the
 * selected grid row indexes that vector directly.
 */
#include "gui/LookupEdit.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace v5::gui {

LookupDialog::LookupDialog(const QString& caption, const std::vector<LookupColumn>& columns,
                           const std::vector<QStringList>& rows, QWidget* parent)
    : QDialog(parent) {
    setObjectName(QStringLiteral("FormBuscar"));
    setWindowTitle(caption);
    setModal(true);
    grid_ = new QTableWidget(static_cast<int>(rows.size()), static_cast<int>(columns.size()), this);
    grid_->setObjectName(QStringLiteral("GridBuscar"));
    grid_->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid_->setSelectionMode(QAbstractItemView::SingleSelection);
    grid_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid_->verticalHeader()->hide();
    // Column widths are given in characters and turned into pixels with the width of a "W". For
    // example, visible columns of 10 and 20 characters with an 8-pixel "W" give 40 + 240 = 280,
    // which the resize below raises to the 320 minimum.
    const int charWidth = fontMetrics().horizontalAdvance(QLatin1Char('W'));
    int width = 40;
    for (int c = 0; c < static_cast<int>(columns.size()); ++c) {
        grid_->setHorizontalHeaderItem(c, new QTableWidgetItem(columns[c].title));
        grid_->setColumnWidth(c, columns[c].width * charWidth);
        grid_->setColumnHidden(c, !columns[c].visible);
        if (columns[c].visible) width += columns[c].width * charWidth;
    }
    // A row shorter than the column count leaves its last cells without an item; extra values
    // beyond the columns are dropped.
    for (int r = 0; r < static_cast<int>(rows.size()); ++r)
        for (int c = 0; c < rows[r].size() && c < static_cast<int>(columns.size()); ++c)
            grid_->setItem(r, c, new QTableWidgetItem(rows[r][c]));
    // The first row is preselected, so "&Aceptar" works at once; with no rows nothing is selected
    // and "&Aceptar" does nothing.
    if (!rows.empty()) grid_->selectRow(0);

    auto* buttons = new QDialogButtonBox(this);
    auto* ok = buttons->addButton(QStringLiteral("&Aceptar"), QDialogButtonBox::AcceptRole);
    ok->setObjectName(QStringLiteral("BotonAceptar"));
    buttons->addButton(QStringLiteral("&Cancelar"), QDialogButtonBox::RejectRole)
        ->setObjectName(QStringLiteral("BotonCancelar"));
    connect(buttons, &QDialogButtonBox::accepted, this, [this] {
        // Accepting needs a selected row, so abrir never sees an accepted dialog without a choice
        // from this button.
        if (chosenRow() >= 0) accept();
    });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(grid_, &QTableWidget::cellDoubleClicked, this, [this](int row, int) {
        grid_->selectRow(row);
        accept();
    });
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(grid_);
    layout->addWidget(buttons);
    resize(std::max(width, 320), 360);
}

bool LookupDialog::elegir(int column, const QString& value) {
    for (int r = 0; r < grid_->rowCount(); ++r)
        if (grid_->item(r, column) && grid_->item(r, column)->text() == value) {
            grid_->selectRow(r);
            accept();
            return true;
        }
    return false;
}

int LookupDialog::chosenRow() const {
    const auto selected = grid_->selectionModel()->selectedRows();
    return selected.isEmpty() ? -1 : selected.first().row();
}

LookupEdit::LookupEdit(QString caption, std::vector<LookupColumn> columns, QWidget* parent)
    : QWidget(parent), caption_(std::move(caption)), columns_(std::move(columns)) {
    field_ = new QLineEdit(this);
    field_->setReadOnly(true);
    button_ = new QToolButton(this);
    button_->setText(QStringLiteral("..."));
    button_->setToolTip(caption_);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    layout->addWidget(field_, 1);
    layout->addWidget(button_);
    connect(button_, &QToolButton::clicked, this, &LookupEdit::abrir);
}

void LookupEdit::setText(const QString& text) {
    field_->setText(text);
    // Puts the cursor at the start so a value longer than the field shows its beginning.
    field_->setCursorPosition(0);
}

QString LookupEdit::text() const {
    return field_->text();
}

void LookupEdit::abrir() {
    // Rows are read again on every opening; with no source set, the list opens empty.
    const std::vector<QStringList> rows = source_ ? source_() : std::vector<QStringList>{};
    LookupDialog list(caption_, columns_, rows, window());
    if (list.exec() != QDialog::Accepted || list.chosenRow() < 0) return;
    // The row is taken from the same vector that filled the grid, so the chosen index matches it.
    emit ConfirmarCambios(this, rows[static_cast<std::size_t>(list.chosenRow())]);
}

}  // namespace v5::gui
