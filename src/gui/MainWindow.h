#pragma once
// The main window: sign-in at start, the company and connector choices, the buttons that
// open the working screens and the container that hosts them one at a time, the listening
// display, the progress output, the activity log, the tablets' dashboard with the reload
// times and the operator's own service controls, and the request timer and reload alarm
// that drive the request service on this thread.

#include <QMainWindow>
#include <QPointer>
#include <QTimer>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "gui/LogViewer.h"
#include "gui/QtPorts.h"
#include "gui/Screen.h"
#include "gui/ServiceDriver.h"
#include "operations/ActivityLogFile.h"
#include "operations/Server.h"

class QComboBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QStackedWidget;

namespace v5::gui {

class AgentDashboard;

class TFormPrincipal : public QMainWindow, public ScreenHost {
    Q_OBJECT
public:
    // The window works on the server's session, agent list and loaders, shows its progress
    // and dialogs through `ports` and its log through `log` (the server's own ports); it
    // owns none of them.
    TFormPrincipal(operations::Server& server, GuiPorts& ports, operations::ActivityLogFile& log,
                   QWidget* parent = nullptr);
    ~TFormPrincipal() override;

    // The request service; without one the window polls nothing.
    void setServiceDriver(ServiceDriver& driver) { driver_ = &driver; }
    // How the screen of a kind is made; until one is given, a placeholder that says the
    // screen is not available yet.
    void setScreenFactory(ScreenKind kind, ScreenFactory factory);

    // The window's creation: the log emptied, sign-in, the choices written, companies,
    // agents, listening on. False when the sign-in was cancelled: nothing was written and
    // the program is to end.
    bool start();

    // What the screens ask of the window.
    operations::Server& server() override { return server_; }
    GuiPorts& guiPorts() override { return ports_; }
    ports::Ports ports() override { return server_.ports; }
    // The screen gets a close event first (its own closing: what it saves); one that is busy
    // or ignores the event stays open.
    void IrAtras(Screen* screen) override;
    void VerFicheroLog() override;

    std::string prefijo() const;  // PrefijoConfiguracion
    bool trabajando() const { return working_; }
    bool escuchando() const;  // the request timer is on

    // The operator's actions.
    void ComboBoxEmpresaCloseUp(const QString& codigo);
    void JvImageComboBoxConectoresSelect(int index);
    void AbrirManualPagina1();
    // "ACTUALIZAR", "CONFIGURAR" and the iGes button.
    void openScreen(ScreenKind kind);
    // One poll now / the periodic reload now, after the operator confirms it.
    void pollNow();
    void reloadAll();
    // Listening on again (a screen closes, an operator restarts it).
    void reanudarEscucha();

    // The screen shown in the container, or none (the dashboard shows).
    Screen* currentScreen() const;
    Screen* screen(ScreenKind kind) const;

    LogViewer* logViewer() const { return logViewer_; }
    AgentDashboard* dashboard() const { return dashboard_; }

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    ServiceDriver& driver();
    void TimerControlPeticionesTimer();
    void JvClockCambioFechaTick();
    // Runs a poll or a reload: timer off, listening off and the actions that would start
    // other work disabled while it runs; everything back afterwards, also after an error.
    void runWork(const std::function<bool()>& work);
    void CargarAgentes();
    void llenarEmpresas();
    void mostrarEmpresaActual();
    void escuchar();
    // Which controls may start something now: none while work runs, no service control
    // and no company change while a screen is open.
    void updateControls();
    void refreshDashboard();
    void showReloadTimes();
    void mostrarError(const std::string& message);
    // A screen that could not be made: freed, and "Error General" with the reason.
    void ErrorNoBaseDatos(const std::string& error, Screen* screen);
    // Gives back to the system the memory this process freed.
    static void LiberarMemoria();
    bool screenBusy() const;
    void forget(Screen* screen);

    operations::Server& server_;
    GuiPorts& ports_;
    operations::ActivityLogFile& log_;
    std::unique_ptr<IdleServiceDriver> idleDriver_;
    ServiceDriver* driver_ = nullptr;
    std::map<ScreenKind, ScreenFactory> factories_;
    std::vector<QPointer<Screen>> screens_;  // open screens, the most recently shown last
    std::map<ScreenKind, QPointer<Screen>> screenOfKind_;
    std::vector<session::Empresa> empresas_;
    std::optional<TimePoint> fired_;  // the alarm time last acted on
    bool working_ = false;
    bool closeRequested_ = false;

    QLabel* titleLabel_;                  // fcLabelTitulo
    QLabel* connectorLabel_;              // LabelConectores
    QComboBox* connectorCombo_;           // JvImageComboBoxConectores
    QLabel* logLink_;                     // Label1, "Ver Fichero LOG"
    QLabel* companyLabel_;                // Label2
    QComboBox* companyCombo_;             // ComboBoxEmpresa
    QLabel* listeningLabel_;              // LabelProcesoActivo
    QLabel* listeningOffPicture_;         // ImagenEscucha
    QPushButton* exitButton_;             // BitBtn3, "SALIR"
    QStackedWidget* connectorPages_;      // PageControlProgramas
    QPushButton* updateButton_;           // btnActualizar
    QPushButton* configureButton_;        // btnConfigurar
    QPushButton* igesButton_;             // btniGES
    QPushButton* pollNowButton_;          // "Consultar ahora"
    QPushButton* reloadAllButton_;        // "Recargar todo"
    QPushButton* resumeListeningButton_;  // "Activar escucha"
    QLabel* reloadTimesLabel_;            // last and next reload
    QStackedWidget* screenContainer_;     // FormContainer
    AgentDashboard* dashboard_;
    QLabel* infoLabel_;          // LabelInfo
    QProgressBar* progressBar_;  // ProgressBarRegistros
    QTimer requestTimer_;        // TimerControlPeticiones
    QTimer reloadClock_;         // JvClockCambioFecha
    QPointer<LogViewer> logViewer_;
};

}  // namespace v5::gui
