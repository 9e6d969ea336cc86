/*
 * Shows, in a modal window, the rows staged for import from iGesPC, one tab per staged view, and
 * lets the user correct editable cells or delete rows before the import. Inicializar fills the
 * tablet chooser, and each choice goes through reopen, which stores the tablet in tablet_, refills
 * every view from staged_ and refreshes the totals. Each fill replaces the view's entry in rows_,
 * which maps grid rows back to staged row ids for edits and deletions. It also sets filling_, so
 * the grid's own change signals aren't taken as user edits. The sales tab adds a read-only grid of
 * the selected note's lines.
 */
#include "gui/IgesDetailDialog.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSplitter>
#include <QStyle>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>
#include <exception>

#include "gui/ErrorDisplay.h"
#include "gui/ScreenWidgets.h"
#include "operations/IgesOperation.h"

namespace v5::gui {

using iges::StagedView;

namespace {

QString q(const std::string& s) {
    return QString::fromStdString(s);
}

// Indexed by the StagedView value, like grids_ and rows_, so these names must follow the order of
// the enum.
const char* const kGridNames[] = {"kvDBGridClientes", "kvDBGridVisitas", "kvDBGridVentas", "kvDBGridCobros"};

const QColor kErrorBackground(0xFF, 0x80, 0x80);
const QColor kText(0x2A, 0x2A, 0x2A);

// One column per staged column, titled from it. Selection is single, and editing starts on double
// click, the edit key or any typed key, but only items that fillGrid flags editable accept it.
QTableWidget* makeGrid(const std::vector<iges::StagedColumn>& columns, const char* name, QWidget* parent) {
    auto* grid = new QTableWidget(0, static_cast<int>(columns.size()), parent);
    grid->setObjectName(QString::fromLatin1(name));
    QStringList titles;
    for (const auto& c : columns) titles << QString::fromUtf8(c.title);
    grid->setHorizontalHeaderLabels(titles);
    // Wide enough for the column's characters and for its heading.
    const QFontMetrics metrics = grid->fontMetrics();
    for (int i = 0; i < static_cast<int>(columns.size()); ++i) {
        const auto& c = columns[static_cast<std::size_t>(i)];
        // The width is measured on a run of c.width sample characters, 'x' for text columns and
        // '0' for the others. The column takes the wider of that run and the title plus 8 pixels,
        // then 16 more. Example: a 10-wide text column with a short title gets the advance of ten
        // x's plus 16.
        const QChar sample = c.cell == iges::CellKind::Text ? QChar('x') : QChar('0');
        grid->setColumnWidth(
            i, std::max(metrics.horizontalAdvance(QString(c.width, sample)), metrics.horizontalAdvance(titles[i]) + 8) +
                   16);
    }
    grid->verticalHeader()->hide();
    grid->setSelectionMode(QAbstractItemView::SingleSelection);
    grid->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                          QAbstractItemView::AnyKeyPressed);
    // The highlighted cell: navy, white bold.
    grid->setStyleSheet(
        QStringLiteral("QTableWidget::item:selected { background-color: navy; color: white; font-weight: bold; }"));
    return grid;
}

QLabel* valueLabel(const char* name, QWidget* parent) {
    QLabel* label = countLabel(QString::fromLatin1(name), QStringLiteral("0"), 90, parent);
    label->setStyleSheet(QStringLiteral("font-weight: bold;"));
    return label;
}

void fillGrid(QTableWidget* grid, const std::vector<iges::StagedColumn>& columns,
              const std::vector<iges::StagedRow>& rows) {
    // Every cell gets a new item, and setItem deletes any item already there, so no old text or
    // colour survives a refill. Values are read with at(), which throws when a row has fewer
    // values than the grid has columns.
    grid->setRowCount(static_cast<int>(rows.size()));
    for (int r = 0; r < static_cast<int>(rows.size()); ++r)
        for (int c = 0; c < static_cast<int>(columns.size()); ++c) {
            const auto& column = columns[static_cast<std::size_t>(c)];
            auto* item = new QTableWidgetItem(q(
                iges::cellText(column.cell, rows[static_cast<std::size_t>(r)].values.at(static_cast<std::size_t>(c)))));
            Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
            if (column.editable) flags |= Qt::ItemIsEditable;
            item->setFlags(flags);
            // Every cell that isn't text aligns right.
            if (column.cell != iges::CellKind::Text) item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            grid->setItem(r, c, item);
        }
}

}  // namespace

// Spanish money format built from the rounded absolute cents. Example: -1234567.891 gives cents
// 123456789 and whole part "1234567"; dots go in at 4 and then at 1, giving "1.234.567"; then
// ",89" and the sign give "-1.234.567,89". A negative amount that rounds to 0,00 gets no minus
// sign.
QString amountText(double amount) {
    const long long cents = std::llround(std::fabs(amount) * 100);
    QString whole = QString::number(cents / 100);
    for (int at = whole.size() - 3; at > 0; at -= 3) whole.insert(at, QChar('.'));
    const QString text = whole + QChar(',') + QStringLiteral("%1").arg(cents % 100, 2, 10, QChar('0'));
    return amount < 0 && cents != 0 ? QChar('-') + text : text;
}

TFormDetalle_iGes::TFormDetalle_iGes(ScreenHost& host, QWidget* parent)
    : QDialog(parent), host_(host), staged_(operations::igesStagedRows(host.server())) {
    setObjectName(QStringLiteral("TFormDetalle_iGes"));
    setWindowTitle(QStringLiteral("Detalle de los datos a importar desde iGesPC a Kelmora5 SQL"));
    setModal(true);
    resize(1000, 640);

    auto* layout = new QVBoxLayout(this);
    auto* chooser = new QHBoxLayout;
    oneTablet_ = new QRadioButton(QStringLiteral("Tableta:"), this);
    oneTablet_->setObjectName(QStringLiteral("RadioButtonTableta"));
    oneTablet_->setChecked(true);
    tablets_ = new QComboBox(this);
    tablets_->setObjectName(QStringLiteral("JvImageComboBoxConectores"));
    tablets_->setMinimumWidth(140);
    all_ = new QRadioButton(QStringLiteral("Todas"), this);
    all_->setObjectName(QStringLiteral("RadioButtonTodas"));
    tabletName_ = new QLabel(this);
    tabletName_->setObjectName(QStringLiteral("lblNombreTableta"));
    tabletName_->setStyleSheet(QStringLiteral("font-size: 12pt; font-weight: bold; color: #1f3c88;"));
    chooser->addWidget(oneTablet_);
    chooser->addWidget(tablets_);
    chooser->addSpacing(20);
    chooser->addWidget(all_);
    chooser->addSpacing(30);
    chooser->addWidget(tabletName_);
    chooser->addStretch();
    layout->addLayout(chooser);
    // The tablet button shows again the tablet already selected in the combo box. activated fires
    // only on the user's own choice, not on setCurrentIndex, so elegirTableta doesn't call itself
    // again.
    connect(oneTablet_, &QRadioButton::clicked, this, [this] { elegirTableta(tablets_->currentIndex()); });
    connect(all_, &QRadioButton::clicked, this, [this] { elegirTodas(); });
    connect(tablets_, &QComboBox::activated, this, [this](int index) { elegirTableta(index); });

    tabs_ = new QTabWidget(this);
    tabs_->setObjectName(QStringLiteral("PageControl"));
    // Tabs are added in the order stagedViews() lists the views. borrarRegistro takes the tab
    // index as the view, so that order must match the enum values.
    for (const iges::StagedViewDecl& d : iges::stagedViews()) {
        const auto at = static_cast<std::size_t>(d.view);
        QTableWidget* grid = makeGrid(d.columns, kGridNames[at], tabs_);
        grids_[at] = grid;
        // Each grid's edits carry their view, so one handler serves every grid.
        connect(grid, &QTableWidget::itemChanged, this,
                [this, view = d.view](QTableWidgetItem* item) { cellEdited(view, item); });
        auto* page = new QWidget(tabs_);
        auto* pageLayout = new QVBoxLayout(page);
        QLabel* footer = nullptr;
        if (d.view == StagedView::Ventas) {
            // The lines of the note the cursor is on, under the notes.
            auto* split = new QSplitter(Qt::Vertical, page);
            split->addWidget(grid);
            lines_ = makeGrid(iges::stagedLineColumns(), "kvDBGridLineasVenta", split);
            lines_->setEditTriggers(QAbstractItemView::NoEditTriggers);
            lines_->setToolTip(QStringLiteral("Líneas de la venta seleccionada"));
            split->addWidget(lines_);
            pageLayout->addWidget(split, 1);
            grid->setToolTip(QStringLiteral("Seleccione una venta para ver su detalle debajo"));
            // Any move of the current cell, whether by the user or by fill, reloads the lines
            // under the notes.
            connect(grid, &QTableWidget::currentCellChanged, this, [this] { fillLines(); });
            footer = salesFooter_ = valueLabel("LabelPieVentas", page);
        } else {
            pageLayout->addWidget(grid, 1);
        }
        // Only the sales and collections tabs get a footer total, and its label is kept so fill
        // can write to it.
        if (d.view == StagedView::Cobros) footer = collectionsFooter_ = valueLabel("LabelPieCobros", page);
        if (footer) {
            auto* row = new QHBoxLayout;
            row->addStretch();
            row->addWidget(new QLabel(d.view == StagedView::Ventas ? QStringLiteral("Total Importe:")
                                                                   : QStringLiteral("Total Importe Cobros:"),
                                      page));
            row->addWidget(footer);
            pageLayout->addLayout(row);
        }
        tabs_->addTab(page, QString::fromUtf8(d.title));
    }
    layout->addWidget(tabs_, 1);

    // The totals of every tablet, whatever the choice above.
    auto* totals = new QGridLayout;
    notesCount_ = valueLabel("LabelNumVentas", this);
    notesTotal_ = valueLabel("LabelTotalVentas", this);
    collectionsCount_ = valueLabel("LabelNumCobros", this);
    collectionsTotal_ = valueLabel("LabelTotalCobros", this);
    totals->addWidget(new QLabel(QStringLiteral("Nº Ventas:"), this), 0, 0);
    totals->addWidget(notesCount_, 0, 1);
    totals->addWidget(new QLabel(QStringLiteral("Total Ventas:"), this), 0, 2);
    totals->addWidget(notesTotal_, 0, 3);
    totals->addWidget(new QLabel(QStringLiteral("Nº Cobros:"), this), 1, 0);
    totals->addWidget(collectionsCount_, 1, 1);
    totals->addWidget(new QLabel(QStringLiteral("Total Cobros:"), this), 1, 2);
    totals->addWidget(collectionsTotal_, 1, 3);
    totals->setColumnStretch(4, 1);

    auto* bottom = new QHBoxLayout;
    bottom->addLayout(totals, 1);
    auto* remove = new QPushButton(QStringLiteral("Borrar registro"), this);
    remove->setObjectName(QStringLiteral("BotonBorrar"));
    remove->setIcon(style()->standardIcon(QStyle::SP_TrashIcon));
    connect(remove, &QPushButton::clicked, this, [this] { borrarRegistro(); });
    auto* close = new QPushButton(QStringLiteral("Cerrar"), this);
    close->setObjectName(QStringLiteral("BotonCerrar"));
    close->setIcon(style()->standardIcon(QStyle::SP_DialogCloseButton));
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    bottom->addWidget(remove, 0, Qt::AlignBottom);
    bottom->addWidget(close, 0, Qt::AlignBottom);
    layout->addLayout(bottom);
}

// Tablets are numbered from 1 in the combo box, so index 0 is tablet 1. NumPestania selects the
// opening tab after the grids are filled.
void TFormDetalle_iGes::Inicializar(int NumTabletas, int NumPestania) {
    tablets_->clear();
    for (int n = 1; n <= NumTabletas; ++n) tablets_->addItem(QStringLiteral("Tableta ") + QString::number(n));
    // Without a tablet counted there is nothing to choose: every staged row is shown.
    oneTablet_->setEnabled(NumTabletas > 0);
    if (NumTabletas > 0)
        elegirTableta(0);
    else
        elegirTodas();
    tabs_->setCurrentIndex(NumPestania);
}

void TFormDetalle_iGes::elegirTableta(int index) {
    // An index of -1 (no current item) or an empty list changes nothing.
    if (index < 0 || tablets_->count() == 0) return;
    oneTablet_->setChecked(true);
    tablets_->setEnabled(true);
    tablets_->setCurrentIndex(index);
    tabletName_->setText(tablets_->itemText(index));
    // reopen takes the tablet number, one more than the index; elegirTodas passes -1 to mean every
    // tablet.
    reopen(index + 1);
}

void TFormDetalle_iGes::elegirTodas() {
    all_->setChecked(true);
    // While all tablets are shown, the combo box stays disabled until the tablet button is chosen
    // again.
    tablets_->setEnabled(false);
    tabletName_->setText(QStringLiteral("Todas"));
    reopen(-1);
}

void TFormDetalle_iGes::reopen(int tablet) {
    tablet_ = tablet;
    // Every view is refilled, not just the visible tab, so each tab shows the same tablet choice.
    for (const iges::StagedViewDecl& d : iges::stagedViews()) fill(d.view);
    const iges::StagedTotals t = staged_.totals();
    notesCount_->setText(QString::number(t.notes));
    notesTotal_->setText(amountText(t.notesAmount));
    collectionsCount_->setText(QString::number(t.collections));
    collectionsTotal_->setText(amountText(t.collectionsAmount));
}

void TFormDetalle_iGes::fill(StagedView view) {
    const auto at = static_cast<std::size_t>(view);
    const iges::StagedViewDecl& d = iges::stagedView(view);
    // While filling_ is set, cellEdited ignores the itemChanged signals raised by new items and by
    // paintRow's colouring.
    filling_ = true;
    rows_[at] = staged_.rows(view, tablet_);
    fillGrid(grids_[at], d.columns, rows_[at]);
    for (int r = 0; r < static_cast<int>(rows_[at].size()); ++r)
        paintRow(grids_[at], r, rows_[at][static_cast<std::size_t>(r)].inError);
    filling_ = false;
    // Views without a footer get no value. Any view other than sales that returns one writes to
    // the collections footer.
    if (const auto footer = staged_.footer(view, tablet_)) {
        (view == StagedView::Ventas ? salesFooter_ : collectionsFooter_)->setText(amountText(*footer));
    }
    if (view == StagedView::Ventas) {
        // Selecting the first note fires currentCellChanged and fills its lines. The explicit
        // fillLines covers the cases where no signal fires: no notes at all, or the current cell
        // already at the first one.
        if (!rows_[at].empty()) grids_[at]->setCurrentCell(0, 0);
        fillLines();
    }
}

void TFormDetalle_iGes::fillLines() {
    const auto& notes = rows_[static_cast<std::size_t>(StagedView::Ventas)];
    // The lines follow the current row of the sales grid and are looked up by the note's integer
    // key. With no current row, the lines grid is left empty.
    const int current = grid(StagedView::Ventas)->currentRow();
    std::vector<iges::StagedRow> lines;
    if (current >= 0 && current < static_cast<int>(notes.size()))
        lines = staged_.lines(notes[static_cast<std::size_t>(current)].id.key.asInt());
    fillGrid(lines_, iges::stagedLineColumns(), lines);
    for (int r = 0; r < static_cast<int>(lines.size()); ++r)
        paintRow(lines_, r, lines[static_cast<std::size_t>(r)].inError);
}

void TFormDetalle_iGes::paintRow(QTableWidget* grid, int row, bool inError) {
    for (int c = 0; c < grid->columnCount(); ++c) {
        QTableWidgetItem* item = grid->item(row, c);
        if (!item) continue;
        // Rows in error show bold white text on the error colour. The other rows use the palette's
        // tooltip base background with the dark text colour.
        item->setBackground(inError ? kErrorBackground : palette().color(QPalette::ToolTipBase));
        item->setForeground(inError ? QColor(Qt::white) : kText);
        QFont font = item->font();
        font.setBold(inError);
        item->setFont(font);
    }
}

void TFormDetalle_iGes::cellEdited(StagedView view, QTableWidgetItem* item) {
    // Changes made by fill and paintRow stop here; only user edits go on.
    if (filling_) return;
    const auto at = static_cast<std::size_t>(view);
    const int row = item->row();
    if (row < 0 || row >= static_cast<int>(rows_[at].size())) return;
    // The id, column and text are copied now, because the deferred write runs after rows_ may have
    // been replaced.
    const iges::StagedRowId id = rows_[at][static_cast<std::size_t>(row)].id;
    const auto column = static_cast<std::size_t>(item->column());
    const std::string text = item->text().toStdString();
    // Shown again as stored (or as it was, when refused), once the editor has let go of the item.
    QTimer::singleShot(0, this, [this, view, id, column, text] {
        try {
            // A false result means the staged row no longer exists. Whether the write succeeds, is
            // refused or throws, the view is refilled from the store, so the cell shows the stored
            // value.
            if (!staged_.update(view, id, column, text))
                host_.guiPorts().dialogs.showMessage("El registro ya no está en las tablas temporales.");
        } catch (const std::exception& e) {
            host_.guiPorts().dialogs.showMessage(std::string("No se ha podido guardar el cambio:\r\n") + e.what());
        }
        fill(view);
    });
}

void TFormDetalle_iGes::borrarRegistro() {
    // The tab index is taken as the view, and the current row as the index into that view's rows_.
    const auto view = static_cast<StagedView>(tabs_->currentIndex());
    const auto at = static_cast<std::size_t>(view);
    const int row = grids_[at]->currentRow();
    if (row < 0 || row >= static_cast<int>(rows_[at].size())) return;
    const iges::StagedRow& staged = rows_[at][static_cast<std::size_t>(row)];
    const std::string what = std::string(iges::stagedView(view).title) + " / " + staged.id.key.asText();
    // Nothing is deleted unless the user confirms.
    if (!host_.guiPorts().dialogs.ConfirmarProceso(
            "  Borrar registro",
            "Se va a borrar de las tablas temporales el registro:\r\n\r\n      " + what +
                "\r\n\r\nNo se importará.\r\n\r\n¿Desea continuar?",
            "&Cancelar", "&Borrar"))
        return;
    if (!staged_.remove(view, staged.id))
        host_.guiPorts().dialogs.showMessage("El registro ya no está en las tablas temporales.");
    // All views and the totals are refilled from staged_ for the same tablet choice, whether or
    // not the removal found the row.
    reopen(tablet_);
}

}  // namespace v5::gui
