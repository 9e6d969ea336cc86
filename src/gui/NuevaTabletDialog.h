#pragma once
// The new tablet dialog: chooses the ERP pre-sale agent of a new tablet.

#include <QDialog>
#include <QString>

#include "gui/LookupEdit.h"

class QLabel;
class QPushButton;

namespace v5::gui {

class TFormNuevaTablet : public QDialog {
    Q_OBJECT
public:
    // The agents listed: CODIGO, NOMBRE, IDAGENTESVENTA per row.
    explicit TFormNuevaTablet(LookupEdit::Source agentes, QWidget* parent = nullptr);

    // The choice; emptied each time the dialog is shown.
    int IdAgente = 0;
    QString CodigoAgente;
    QString NombreAgente;

    LookupEdit* kvDBEditLookupAgentes;
    QLabel* DBTextNombre;
    QPushButton* BotonAceptar;
    QPushButton* BotonCancelar;

protected:
    void showEvent(QShowEvent* event) override;  // FormShow

private:
    void kvDBEditLookupAgentesConfirmarCambios(LookupEdit* lookup, const QStringList& row);
};

}  // namespace v5::gui
