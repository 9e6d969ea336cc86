#pragma once
// The main window: sign-in at start, the company and connector choices, the listening
// display, the progress output, the activity log, the tablets' dashboard, and the request
// timer and reload alarm that drive the request service on this thread.

#include <QMainWindow>
#include <QPointer>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "gui/LogViewer.h"
#include "gui/QtPorts.h"
#include "gui/ServiceDriver.h"
#include "operations/ActivityLogFile.h"
#include "session/Agentes.h"
#include "session/DatosSesion.h"
#include "session/Settings.h"

class QComboBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QStackedWidget;

namespace v5::gui {

class AgentDashboard;

// What the window works on; it owns none of it, so that the loaders and the request
// service share the same session, choices and agent list.
struct MainWindowParts {
    session::Settings& settings;
    session::TDatosSesion& datos;
    session::ConnectionSettings& conexion;  // the signed-in choices
    session::ListaAgentes& agentes;         // RxAgentes and the general settings
    session::PeriodoConsumo& periodo;       // FechaInicial, FechaFinal
    operations::ActivityLogFile& log;
    GuiPorts& ports;
};

class TFormPrincipal : public QMainWindow {
    Q_OBJECT
public:
    explicit TFormPrincipal(MainWindowParts parts, QWidget* parent = nullptr);
    ~TFormPrincipal() override;

    // The request service; without one the window polls nothing.
    void setServiceDriver(ServiceDriver& driver) { driver_ = &driver; }

    // The window's creation: the log emptied, sign-in, the choices written, companies,
    // agents, listening on. False when the sign-in was cancelled: nothing was written and
    // the program is to end.
    bool start();

    ports::Ports ports() { return parts_.ports.ports(parts_.log); }
    std::string prefijo() const;  // PrefijoConfiguracion
    bool trabajando() const { return working_; }
    bool escuchando() const;  // the request timer is on

    // The operator's actions.
    void ComboBoxEmpresaCloseUp(const QString& codigo);
    void JvImageComboBoxConectoresSelect(int index);
    void VerFicheroLog();
    void AbrirManualPagina1();
    // Listening on again (a screen closes, an operator restarts it).
    void reanudarEscucha();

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
    void setWorkEnabled(bool enabled);
    void refreshDashboard();
    void mostrarError(const std::string& message);

    MainWindowParts parts_;
    std::unique_ptr<IdleServiceDriver> idleDriver_;
    ServiceDriver* driver_ = nullptr;
    std::vector<session::Empresa> empresas_;
    std::optional<TimePoint> fired_;  // the alarm time last acted on
    bool working_ = false;
    bool closeRequested_ = false;

    QLabel* fcLabelTitulo;
    QLabel* LabelConectores;
    QComboBox* JvImageComboBoxConectores;
    QLabel* Label1;  // "Ver Fichero LOG"
    QLabel* Label2;
    QComboBox* ComboBoxEmpresa;
    QLabel* LabelProcesoActivo;
    QLabel* ImagenEscucha;
    QPushButton* BitBtn3;  // "SALIR"
    QStackedWidget* PageControlProgramas;
    QStackedWidget* FormContainer;
    AgentDashboard* dashboard_;
    QLabel* LabelInfo;
    QProgressBar* ProgressBarRegistros;
    QTimer TimerControlPeticiones;
    QTimer JvClockCambioFecha;
    QPointer<LogViewer> logViewer_;
};

}  // namespace v5::gui
