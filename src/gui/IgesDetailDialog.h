#pragma once
// The detail window of the staged rows (modal): one tablet's rows or all tablets' in four
// tabs (clients, agenda notes, sales notes with their lines, collections), rows in error
// highlighted, the footers of the chosen tablet and the totals of all. A cell of the
// staging table's own columns is corrected in place and written at once; a row is
// deleted after a confirmation. What it reads and writes is the core's (StagedRows.h).

#include <QDialog>

#include <array>
#include <vector>

#include "gui/Screen.h"
#include "iges/StagedRows.h"

class QComboBox;
class QLabel;
class QPushButton;
class QRadioButton;
class QTabWidget;
class QTableWidget;
class QTableWidgetItem;

namespace v5::gui {

class TFormDetalle_iGes : public QDialog {
    Q_OBJECT
public:
    TFormDetalle_iGes(ScreenHost& host, QWidget* parent = nullptr);

    // Offers tablets 1 to NumTabletas and opens on the first (with none: all tablets) and
    // on tab NumPestania.
    void Inicializar(int NumTabletas, int NumPestania);

    int tablet() const { return tablet_; }  // the filter shown, -1 all
    QTableWidget* grid(iges::StagedView view) const { return grids_[static_cast<std::size_t>(view)]; }
    QTableWidget* linesGrid() const { return lines_; }

    // The operator's actions.
    void elegirTableta(int index);  // "Tableta:" with this item
    void elegirTodas();             // "Todas"
    // Deletes the current row of the current tab, after asking.
    void borrarRegistro();

private:
    void reopen(int tablet);
    void fill(iges::StagedView view);
    void fillLines();
    void cellEdited(iges::StagedView view, QTableWidgetItem* item);
    void paintRow(QTableWidget* grid, int row, bool inError);

    ScreenHost& host_;
    iges::StagedRows staged_;
    std::array<std::vector<iges::StagedRow>, 4> rows_;  // what each grid shows
    std::array<QTableWidget*, 4> grids_{};
    QTableWidget* lines_ = nullptr;      // kvDBGridLineasVenta
    QTabWidget* tabs_ = nullptr;         // PageControl
    QRadioButton* oneTablet_ = nullptr;  // "Tableta:"
    QRadioButton* all_ = nullptr;        // "Todas"
    QComboBox* tablets_ = nullptr;       // JvImageComboBoxConectores
    QLabel* tabletName_ = nullptr;       // lblNombreTableta
    QLabel* salesFooter_ = nullptr;
    QLabel* collectionsFooter_ = nullptr;
    QLabel* notesCount_ = nullptr;
    QLabel* notesTotal_ = nullptr;
    QLabel* collectionsCount_ = nullptr;
    QLabel* collectionsTotal_ = nullptr;
    int tablet_ = 1;
    bool filling_ = false;
};

// Amounts as the totals show them: thousands grouped with ".", two decimals after ",".
QString amountText(double amount);

}  // namespace v5::gui
