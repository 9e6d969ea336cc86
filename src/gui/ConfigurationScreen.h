#pragma once
// The tablet configuration screen: the general options of the signed-in database and
// company (data folder, reload and poll intervals, sales history, consumption period, what
// becomes of the tablets' orders) and the list of tablets with their seven route slots.
// Everything is edited in memory; the close button saves it all through the core (one write
// of the settings file, then the databases that are missing) and only then closes. A save
// whose settings write fails keeps the screen open with its values, for another try.
//
// While open it holds the program folder's service lock, so that no `serve` of the folder
// reloads agents from a list half edited. When another process runs the service, the screen
// opens for reading only (saying who holds it) and saves nothing.

#include <QDateTime>

#include <array>
#include <optional>
#include <vector>

#include "gui/LookupEdit.h"
#include "gui/Screen.h"
#include "platform/FileLock.h"
#include "session/Settings.h"

class QButtonGroup;
class QComboBox;
class QDateTimeEdit;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QTableWidget;
class QToolButton;

namespace v5::gui {

class TFormConfiguracion : public Screen {
    Q_OBJECT
public:
    explicit TFormConfiguracion(ScreenHost& host, QWidget* parent = nullptr);
    ~TFormConfiguracion() override;

    bool busy() const override { return saving_; }

protected:
    // Closed by the window (another screen opened, the program ending): saved as "Cerrar" saves.
    void closeEvent(QCloseEvent* event) override;

public:
    // The agent list is browsing (no change pending) or editing (an edit or an insertion).
    enum class Estado { Navegando, Editando };
    Estado estado() const { return estado_; }
    bool soloConsulta() const { return soloConsulta_; }
    // The list as edited so far, the pending edit included.
    std::vector<session::AgentSettings> agentes() const;
    int filaActual() const { return actual_; }

    // Saves everything; false (the screen stays) when the settings file could not be written.
    bool GuardarConfiguracion();

    // Event handlers, named after their controls.
    void BotonCerrarClick();
    void BotonAnadirClick();
    void BotonEliminarClick();
    void BotonModificarClick();
    void BotonConfirmarClick();
    void BotonCancelarClick();
    void kvDBEditLookupRutaPreventa_1ConfirmarCambios(LookupEdit* lookup, const QStringList& ruta);
    void kvDBEditLookupRutaReparto_1ConfirmarCambios(LookupEdit* lookup, const QStringList& ruta);
    void kvrdgrpFechasClick();
    void FechaInicialChange();
    void FechaFinalChange();
    void kvBoton1Click();
    void kvBoton2Click();

    // General options.
    QLineEdit* RutaDB;
    QToolButton* BotonRutaDB;  // browse
    QSpinBox* JvSpinEditCadaHoras;
    QSpinBox* JvSpinEditCadaSegundos;
    QSpinBox* JvSpinEditHistorico;
    QGroupBox* kvrdgrpFechas;
    QButtonGroup* periodoButtons;  // ids 0 to 3
    QGroupBox* GroupBoxEspecificar;
    QDateTimeEdit* FechaInicial;
    QDateTimeEdit* FechaFinal;
    QGroupBox* RGGenerarAlbaranesSobrePedidosDeVenta;
    QButtonGroup* pedidosButtons;  // ids 0 and 1
    QPushButton* kvBoton1;
    QPushButton* kvBoton2;
    QLabel* LabelSoloConsulta;

    // Tablet list and route slots.
    QTableWidget* kvDBGridAgentes;
    QPushButton* BotonAnadir;
    QPushButton* BotonEliminar;
    QPushButton* BotonModificar;
    QPushButton* BotonConfirmar;
    QPushButton* BotonCancelar;
    QLabel* LabelTituloTablet;
    std::array<LookupEdit*, session::routeSlotCount> kvDBEditLookupRutaPreventa{};
    std::array<LookupEdit*, session::routeSlotCount> kvDBEditLookupRutaReparto{};
    std::array<QComboBox*, session::routeSlotCount> kvDBComboBoxTipoCargaClientes{};
    QPushButton* BotonCerrar;

private:
    void FormShow();
    void tomarServicio();
    QWidget* crearOpcionesGenerales();
    QWidget* crearTabletas();
    QWidget* crearRutas();
    void RutaDBElegida(const QString& carpeta);
    std::string carpetaDatos() const;
    void kvDBComboBoxTipoCargaClientesChange(int k, int index);
    void filaCambiada(int row);
    void ponerEstado(Estado estado);
    void mostrarLista();
    void mostrarRutas();
    session::AgentSettings* filaEnPantalla();
    void postPendiente();
    std::vector<QStringList> rutas(const char* tipo);

    platform::FileLock serviceLock_;
    bool soloConsulta_ = false;
    bool saving_ = false;
    bool saved_ = false;  // "Cerrar" saved already: the close that follows saves nothing more
    Estado estado_ = Estado::Navegando;
    std::vector<session::AgentSettings> agentes_;
    int actual_ = -1;
    session::AgentSettings editado_;  // the pending edit of the current row
    bool insertando_ = false;         // the pending edit is a new row
    QString rutaAceptada_;            // the data folder last accepted
};

// What the window's "CONFIGURAR" opens.
Screen* crearPantallaConfiguracion(ScreenHost& host, QWidget* parent);

}  // namespace v5::gui
