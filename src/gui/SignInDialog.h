#pragma once
// The sign-in window: where the administration database is (server and drive), the
// password, the ERP database to open. The work is SignIn's (session/SignIn.h); this window
// decides when it runs: the database list is filled on entering it and the ERP opened on
// leaving it.

#include <QDialog>

#include <functional>
#include <optional>
#include <string>

#include "ports/ActivityLog.h"
#include "ports/MessageDialogs.h"
#include "session/DatosSesion.h"
#include "session/Settings.h"
#include "session/SignIn.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace v5::gui {

// The caps-lock state as the keyboard's LED shows it; nothing when it cannot be read.
std::optional<bool> capsLockLed();

// What the help button shows.
ports::QuickHelp ayudaControlAcceso();

// "localHost" read from the file is shown as "localHost (Mi PC)".
std::string maquinaCentralMostrada(const std::string& UltimoServidor);

class TFormLogin : public QDialog {
    Q_OBJECT
public:
    TFormLogin(const session::Settings& settings, session::TDatosSesion& datos, ports::MessageDialogs& dialogs,
               ports::ActivityLog& log, QWidget* parent = nullptr);

    // The choices as they stand; after "Aceptar", the signed-in ones.
    const session::ConnectionSettings& conexion() const { return conexion_; }

    // Tests read the caps-lock state from here instead of the keyboard.
    void setCapsLockProbe(std::function<std::optional<bool>()> probe) { capsLockProbe_ = std::move(probe); }

    // The handlers, also run by "Aceptar" when the operator skipped the list.
    void kvDBLookupComboBaseDeDatosEnter();
    void kvDBLookupComboBaseDeDatosExit();
    void kvBotonClaveClick();  // remember the password
    void kvBoton1Click();      // help

public slots:
    void accept() override;

protected:
    void showEvent(QShowEvent* event) override;
    void done(int result) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void mostrarValores();
    void actualizarBloqMayus();

    const session::Settings& settings_;
    session::TDatosSesion& datos_;
    ports::MessageDialogs& dialogs_;
    ports::ActivityLog& log_;
    session::SignIn signIn_;
    session::ConnectionSettings conexion_;
    bool shownOnce_ = false;
    bool listaAbierta_ = false;   // the administration database answered with the list
    std::string erpAbiertaPara_;  // the database whose ERP connection is open
    bool capsLock_ = false;
    std::function<std::optional<bool>()> capsLockProbe_ = capsLockLed;

    QLabel* fcLabelTitulo;
    QLineEdit* kvDBEditMaquinaCentral;
    QLineEdit* kvDBEditUnidad;
    QLineEdit* kvDBEditUsuario;
    QLineEdit* kvDBEditClave;
    QPushButton* kvBotonClave;
    QPushButton* kvBoton1;
    QComboBox* kvDBLookupComboBaseDeDatos;
    QComboBox* ComboBoxEmpresa;
    QLabel* ImageCapsLock;
    QLabel* LabelCapsLock;
    QPushButton* BitBtnAceptar;
    QPushButton* BitBtnSalir;
};

}  // namespace v5::gui
