#pragma once
// The manual update screen: the agents to load, the engines, one panel per loader area with
// its data sets and their counts (what the ERP holds, what the tablet has not taken yet,
// what the last run wrote), the full-update choice, and the buttons that start an update
// run. The run and the counts are the core's (UpdateRun.h, Previews.h); the screen builds
// their requests from its widgets and shows what they return.

#include <QString>

#include <array>
#include <string>
#include <vector>

#include "gui/QtPorts.h"
#include "gui/Screen.h"
#include "operations/UpdateRun.h"

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class QTimer;

namespace v5::gui {

class TFormActualizacion : public Screen {
    Q_OBJECT
public:
    explicit TFormActualizacion(ScreenHost& host, QWidget* parent = nullptr);
    ~TFormActualizacion() override;

    bool busy() const override { return running_; }

    operations::UpdatePanel visiblePanel() const { return visible_; }
    int currentAgent() const { return current_; }  // row of the agent list, -1 none
    // Makes this row of the agent list current: its labels and the counts of the panel.
    void setCurrentAgent(int row);
    // The day number passed on: the list's position + 1 (8 the whole week).
    int dayNumber() const;

    // The operator's actions, as the buttons run them.
    void showPanel(operations::UpdatePanel panel);
    void runUpdate(operations::UpdatePanel panel);
    void showPreview();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // One data-set row of a panel: its box and its three count labels.
    struct DataSetRow {
        QCheckBox* box = nullptr;
        QLabel* total = nullptr;    // LabelTotalReg_X
        QLabel* pending = nullptr;  // LabelRegPtes_X
        QLabel* written = nullptr;  // LabelRegAct_X
        std::string switchName;     // the loader's switch the box sets
    };
    struct PanelWidgets {
        QFrame* frame = nullptr;
        QPushButton* toggle = nullptr;  // BotonMaestros...
        QCheckBox* fullUpdate = nullptr;
        QPushButton* update = nullptr;  // BotonActualizar_...
        std::vector<DataSetRow> rows;
    };

    QWidget* buildAgentColumn();
    void buildPanel(operations::UpdatePanel panel);
    PanelWidgets& panel(operations::UpdatePanel p) { return panels_[static_cast<std::size_t>(p)]; }
    void fullUpdateClicked(operations::UpdatePanel p, bool ticked);
    void showAgentLabels();
    void setRunning(bool running);
    operations::UpdateRunRequest requestFor(operations::UpdatePanel p);
    void showHelp(const char* title, const char* text);

    std::array<PanelWidgets, 3> panels_;
    operations::UpdatePanel visible_ = operations::UpdatePanel::Masters;
    QButtonGroup* panelButtons_ = nullptr;
    QWidget* agentGrid_ = nullptr;              // DBCtrlGridTabletas
    std::vector<QFrame*> agentFrames_;          // one per agent, in list order
    QLineEdit* currentCode_ = nullptr;          // kvDBEditCodigo, hidden
    QCheckBox* firebirdBox_ = nullptr;          // CheckBox_BD_FDB
    QCheckBox* sqliteBox_ = nullptr;            // CheckBox_DB_SQLITE
    QComboBox* dayList_ = nullptr;              // ComboBoxDIA_Reparto
    QLabel* panelTitle_ = nullptr;              // fcLabelTituloBoton
    QLabel* agentLabel_ = nullptr;              // LabelAgente
    QLabel* pathLabel_ = nullptr;               // LabelRutaDB
    QLabel* logLink_ = nullptr;                 // Label1, hidden
    QPushButton* closeButton_ = nullptr;        // BotonCerrar
    QTimer* refreshTimer_ = nullptr;            // TimerRefresh
    std::vector<QWidget*> lockedWhileRunning_;  // what must not start anything during a run
    CounterLabels counters_{this};
    int current_ = -1;
    bool running_ = false;
    bool shownOnce_ = false;
};

// Counts as the panels show them: thousands grouped with ".", a zero as "0".
QString recordCountText(long long count);

}  // namespace v5::gui
