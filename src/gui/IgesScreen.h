#pragma once
// The iGes screen ("Sincronización Manual"): synchronises the other product's tablets each
// time it is shown, shows per kind how many rows are staged, how many failed and how many
// the last import took in, imports them by hand, opens the detail window on the staged
// rows, and keeps the listening interval. The synchronisation, the counts and the import
// are the core's (IgesOperation.h, IgesCycle.h); the screen shows what they return.

#include <QString>

#include <array>

#include "gui/Screen.h"
#include "iges/Staging.h"
#include "operations/IgesCycle.h"

class QLabel;
class QProgressBar;
class QPushButton;
class QSpinBox;
class QTimer;
class QToolButton;

namespace v5::gui {

class TFormActualizacion_iGes : public Screen {
    Q_OBJECT
public:
    explicit TFormActualizacion_iGes(ScreenHost& host, QWidget* parent = nullptr);
    ~TFormActualizacion_iGes() override;

    bool busy() const override { return working_; }
    int NumeroTabletas() const { return numeroTabletas_; }
    // How many synchronisations have run (each showing starts one).
    int synchronisations() const { return synchronisations_; }

    // The operator's actions, as the buttons run them.
    void sincronizar();
    void importar();
    // The detail window on this tab (0 Clientes, 1 Visitas, 2 Ventas, 3 Cobros), modal.
    void abrirDetalle(int pestania);

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // One row of the counts: a kind, its labels and its error image.
    struct KindRow {
        iges::Kind kind;
        QLabel* total = nullptr;       // LabelTotalReg_n
        QLabel* pending = nullptr;     // LabelRegPtes_n
        QLabel* imported = nullptr;    // LabelRegAct_n
        QToolButton* error = nullptr;  // ImgError...
    };

    void refreshCounts();
    void showErrors(KindRow& row, long long errors);
    void setWorking(bool working);
    void saveInterval();

    std::array<KindRow, 4> rows_;
    QLabel* info_ = nullptr;               // LabelInfo
    QLabel* info2_ = nullptr;              // LabelInfo2
    QLabel* info3_ = nullptr;              // LabelInfo3
    QProgressBar* bar_ = nullptr;          // ProgressBarRegistros
    QSpinBox* seconds_ = nullptr;          // JvSpinEditCadaSegundos
    QPushButton* syncButton_ = nullptr;    // btnSincronizar
    QPushButton* importButton_ = nullptr;  // BotonActualizar_iGes
    QToolButton* detailButton_ = nullptr;  // SpeedButton1
    QPushButton* closeButton_ = nullptr;   // BotonCerrar
    QLabel* logLink_ = nullptr;            // Label1, hidden
    QTimer* refreshTimer_ = nullptr;       // TimerRefresh
    int numeroTabletas_ = 0;
    int synchronisations_ = 0;
    bool working_ = false;
    bool intervalSaved_ = false;
};

ScreenFactory igesScreenFactory();

}  // namespace v5::gui
