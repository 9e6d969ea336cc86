/*
 * Builds the modal dialog that picks the pre-sale agent of a new tablet, and keeps the chosen
 * agent's id, code and name in public fields that the caller reads after the dialog ends. The
 * lookup edit lists the given agent rows. When it confirms a row, the handler copies that row into
 * those fields and into the name label. Each show resets the choice, so a reused dialog starts
 * with no agent.
 */
#include "gui/NuevaTabletDialog.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace v5::gui {

TFormNuevaTablet::TFormNuevaTablet(LookupEdit::Source agentes, QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("FormNuevaTablet"));
    setWindowTitle(QStringLiteral("  Alta nueva Tablet"));
    setModal(true);

    auto* band = new QLabel(QStringLiteral("Alta TABLET"), this);
    band->setObjectName(QStringLiteral("PanelTitulo"));
    band->setAlignment(Qt::AlignCenter);
    band->setStyleSheet(QStringLiteral("background: #C0C0C0; font-weight: bold; padding: 6px;"));

    // The column order matters: the handler reads the code at index 0, the name at 1 and
    // IDAGENTESVENTA at 2.
    kvDBEditLookupAgentes = new LookupEdit(
        QStringLiteral("Agentes de Preventa"),
        {{QStringLiteral("Código"), 4}, {QStringLiteral("Nombre"), 35}, {QStringLiteral("IDAGENTESVENTA"), 6, false}},
        this);
    kvDBEditLookupAgentes->setObjectName(QStringLiteral("kvDBEditLookupAgentes"));
    kvDBEditLookupAgentes->setSource(std::move(agentes));
    connect(kvDBEditLookupAgentes, &LookupEdit::ConfirmarCambios, this,
            &TFormNuevaTablet::kvDBEditLookupAgentesConfirmarCambios);
    DBTextNombre = new QLabel(this);
    DBTextNombre->setObjectName(QStringLiteral("DBTextNombre"));

    BotonAceptar = new QPushButton(QStringLiteral("&Aceptar"), this);
    BotonAceptar->setObjectName(QStringLiteral("BotonAceptar"));
    BotonAceptar->setDefault(true);
    BotonCancelar = new QPushButton(QStringLiteral("&Cancelar"), this);
    BotonCancelar->setObjectName(QStringLiteral("BotonCancelar"));
    // Aceptar accepts even when no row was confirmed; IdAgente is then still the 0 set at show.
    connect(BotonAceptar, &QPushButton::clicked, this, &QDialog::accept);
    connect(BotonCancelar, &QPushButton::clicked, this, &QDialog::reject);

    auto* fields = new QGridLayout;
    fields->addWidget(new QLabel(QStringLiteral("Tablet Agente"), this), 0, 0);
    fields->addWidget(kvDBEditLookupAgentes, 0, 1);
    fields->addWidget(DBTextNombre, 1, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(BotonAceptar);
    buttons->addWidget(BotonCancelar);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(band);
    layout->addLayout(fields);
    layout->addStretch();
    layout->addLayout(buttons);
    resize(420, 180);
}

// Clears the fields and both widgets before the base class shows the dialog, so nothing from an
// earlier use appears.
void TFormNuevaTablet::showEvent(QShowEvent* event) {
    IdAgente = 0;
    CodigoAgente.clear();
    NombreAgente.clear();
    kvDBEditLookupAgentes->setText({});
    DBTextNombre->clear();
    QDialog::showEvent(event);
}

// QStringList::value gives an empty string for a missing index, so a short row leaves empty texts,
// and toInt of an empty text gives 0.
void TFormNuevaTablet::kvDBEditLookupAgentesConfirmarCambios(LookupEdit*, const QStringList& row) {
    CodigoAgente = row.value(0);
    NombreAgente = row.value(1);
    IdAgente = row.value(2).toInt();
    // Writes the confirmed code back into the edit, so the edit and DBTextNombre show the same
    // row.
    kvDBEditLookupAgentes->setText(CodigoAgente);
    DBTextNombre->setText(NombreAgente);
}

}  // namespace v5::gui
