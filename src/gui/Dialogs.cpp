/*
 * Builds the program's three message windows in code and fills them with texts from the core, each
 * passed first through textoPantalla so every line break becomes a bare line feed. In the notice
 * and the question, one button is wired to accept and the other to reject, so the caller reads the
 * result of exec(). The question keeps the keyboard focus on its confirm button and handles the
 * wheel over its read-only text itself. The help window writes one formatted paragraph per help
 * line and opens scrolled to the top each time it is shown.
 */
#include "gui/Dialogs.h"

#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QStyle>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextEdit>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <cstdlib>

namespace v5::gui {

// The pair is replaced before lone carriage returns; in the other order "\r\n" would become two
// line feeds. Example: "a\r\nb\rc" gives "a\nb\nc".
QString textoPantalla(const std::string& text) {
    QString s = QString::fromStdString(text);
    s.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    s.replace(QChar('\r'), QChar('\n'));
    return s;
}

namespace {

// A 48 by 48 picture of one of the style's standard message icons, pinned to the top so it stays
// beside the first line when the text wraps over several.
QLabel* picture(QWidget* parent, QStyle::StandardPixmap which) {
    auto* label = new QLabel(parent);
    label->setPixmap(parent->style()->standardIcon(which).pixmap(48, 48));
    label->setAlignment(Qt::AlignTop | Qt::AlignHCenter);
    return label;
}

}  // namespace

// ---- notice --------------------------------------------------------------------------

TFormDialogoAvisoNew::TFormDialogoAvisoNew(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("TFormDialogoAvisoNew"));
    setWindowTitle(QStringLiteral("  Aviso"));
    auto* layout = new QVBoxLayout(this);
    auto* body = new QHBoxLayout;
    body->addWidget(picture(this, QStyle::SP_MessageBoxWarning));
    texto_ = new QLabel(this);
    texto_->setObjectName(QStringLiteral("MensajeTexto"));
    texto_->setWordWrap(true);
    texto_->setMinimumWidth(380);
    texto_->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    body->addWidget(texto_, 1);
    layout->addLayout(body, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    auto* aceptar = new QPushButton(QStringLiteral("&Aceptar"), this);
    aceptar->setObjectName(QStringLiteral("BotonAceptar"));
    aceptar->setDefault(true);
    auto* cancelar = new QPushButton(QStringLiteral("&Cancelar"), this);
    cancelar->setObjectName(QStringLiteral("BotonCancelar"));
    buttons->addWidget(aceptar);
    buttons->addWidget(cancelar);
    layout->addLayout(buttons);
    // The dialog takes the size its layout asks for and can't be resized by the user, so its
    // height follows the wrapped text that setMensaje sets later.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    connect(aceptar, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancelar, &QPushButton::clicked, this, &QDialog::reject);
    aceptar->setFocus();
}

void TFormDialogoAvisoNew::setMensaje(const std::string& MensajeCorto, const std::string& MensajeLargo) {
    // Both texts go through the ports' formatting first and then through textoPantalla; the
    // caption also becomes the window title.
    MensajeCaption = textoPantalla(ports::avisoErrorCaption(MensajeCorto));
    MensajeTexto = textoPantalla(ports::avisoErrorText(MensajeLargo));
    setWindowTitle(MensajeCaption);
    texto_->setText(MensajeTexto);
}

// ---- question ------------------------------------------------------------------------

TFormDialogoAviso::TFormDialogoAviso(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("TFormDialogoAviso"));
    setFixedSize(555, 292);
    auto* layout = new QVBoxLayout(this);
    auto* body = new QHBoxLayout;
    body->addWidget(picture(this, QStyle::SP_MessageBoxQuestion));
    MemoMensaje = new QTextEdit(this);
    MemoMensaje->setObjectName(QStringLiteral("MemoMensaje"));
    MemoMensaje->setReadOnly(true);
    // Both the text area and its viewport are filtered: focus arrives at the widget itself, wheel
    // events at the viewport.
    MemoMensaje->installEventFilter(this);
    MemoMensaje->viewport()->installEventFilter(this);
    body->addWidget(MemoMensaje, 1);
    layout->addLayout(body, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    BotonAceptar = new QPushButton(this);
    BotonAceptar->setObjectName(QStringLiteral("BotonAceptar"));
    BotonAceptar->setDefault(true);
    BotonCancelar = new QPushButton(this);
    BotonCancelar->setObjectName(QStringLiteral("BotonCancelar"));
    buttons->addWidget(BotonAceptar);
    buttons->addWidget(BotonCancelar);
    layout->addLayout(buttons);
    connect(BotonAceptar, &QPushButton::clicked, this, &QDialog::accept);
    connect(BotonCancelar, &QPushButton::clicked, this, &QDialog::reject);
}

// CaptionBoton2 labels the cancel button and CaptionBoton1 the confirm button, the reverse of
// their order in the parameters. Every call sets all the texts again, so one dialog can be reused
// for several questions.
void TFormDialogoAviso::setPregunta(const std::string& Titulo, const std::string& Mensaje,
                                    const std::string& CaptionBoton2, const std::string& CaptionBoton1) {
    setWindowTitle(textoPantalla(Titulo));
    MemoMensaje->setPlainText(textoPantalla(Mensaje));
    BotonAceptar->setText(textoPantalla(CaptionBoton1));
    BotonCancelar->setText(textoPantalla(CaptionBoton2));
    // Hidden, the cancel button leaves its place at the right edge to the confirm button.
    BotonCancelar->setVisible(!CaptionBoton2.empty());
    BotonAceptar->setFocus();
}

bool TFormDialogoAviso::eventFilter(QObject* watched, QEvent* event) {
    // A click in the read-only text would take the keyboard focus from the buttons, so focus goes
    // back to the confirm button and Enter still accepts. Returning false lets the text area still
    // handle the event.
    if (watched == MemoMensaje && event->type() == QEvent::FocusIn) {
        BotonAceptar->setFocus();
        return false;
    }
    if (watched == MemoMensaje->viewport() && event->type() == QEvent::Wheel) {
        // One line per notch, whatever the desktop's setting.
        auto* wheel = static_cast<QWheelEvent*>(event);
        // A standard wheel notch reports 120. Smaller deltas, as from touchpads, divide to zero
        // and then count as one step in their direction, so each event scrolls at least one line
        // unless its vertical delta is zero.
        int notches = wheel->angleDelta().y() / 120;
        if (notches == 0) notches = wheel->angleDelta().y() > 0 ? 1 : (wheel->angleDelta().y() < 0 ? -1 : 0);
        auto* bar = MemoMensaje->verticalScrollBar();
        // A positive delta steps up and a negative one steps down, one single step per notch.
        for (int i = 0; i < std::abs(notches); ++i)
            bar->triggerAction(notches > 0 ? QAbstractSlider::SliderSingleStepSub
                                           : QAbstractSlider::SliderSingleStepAdd);
        // The event is consumed, so the text area's own scrolling, which follows the desktop
        // setting, doesn't run as well.
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

// ---- quick help ------------------------------------------------------------------------

TFormAyudaRapida::TFormAyudaRapida(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("TFormAyudaRapida"));
    setWindowTitle(QStringLiteral("  Pantalla de Ayuda"));
    resize(553, 642);
    auto* layout = new QVBoxLayout(this);
    PanelTitulo = new QLabel(this);
    PanelTitulo->setObjectName(QStringLiteral("PanelTitulo"));
    PanelTitulo->setAlignment(Qt::AlignCenter);
    PanelTitulo->setMinimumHeight(36);
    PanelTitulo->setStyleSheet(QStringLiteral("background: #c0c0c0; color: black; font-weight: bold; padding: 6px;"));
    layout->addWidget(PanelTitulo);
    TextoAyuda = new QTextEdit(this);
    TextoAyuda->setObjectName(QStringLiteral("TextoAyuda"));
    TextoAyuda->setReadOnly(true);
    // Long lines wrap at the window's edge: nothing is cut off at the right.
    TextoAyuda->setLineWrapMode(QTextEdit::WidgetWidth);
    TextoAyuda->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    TextoAyuda->setStyleSheet(QStringLiteral("QTextEdit { background: #ffffe1; }"));
    layout->addWidget(TextoAyuda, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    auto* cerrar = new QPushButton(QStringLiteral("Cerrar"), this);
    cerrar->setObjectName(QStringLiteral("BotonCerrar"));
    cerrar->setDefault(true);
    buttons->addWidget(cerrar);
    layout->addLayout(buttons);
    connect(cerrar, &QPushButton::clicked, this, &QDialog::accept);
}

void TFormAyudaRapida::setAyuda(const ports::QuickHelp& help) {
    setWindowTitle(QString::fromStdString(help.windowCaption));
    PanelTitulo->setText(QString::fromStdString(help.title));
    // The help sets the window's size itself, replacing the default from the constructor.
    resize(help.width, help.height);
    TextoAyuda->clear();
    // The cursor writes into the cleared document. The first line goes into its existing empty
    // block, and every later line opens a new block first, so no empty paragraph is left at either
    // end.
    QTextCursor cursor(TextoAyuda->document());
    bool first = true;
    for (const auto& line : help.lines) {
        QTextCharFormat format;
        // Each line carries its own colour, weight and underline, and the format applies only to
        // that line's text.
        format.setForeground(QColor::fromRgb(static_cast<QRgb>(line.colour)));
        format.setFontWeight(line.bold ? QFont::Bold : QFont::Normal);
        format.setFontUnderline(line.underline);
        if (!first) cursor.insertBlock();
        cursor.insertText(textoPantalla(line.text), format);
        first = false;
    }
}

void TFormAyudaRapida::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Each showing puts the caret and the scroll bar back at the start, so a reused window never
    // opens in the middle of an earlier help.
    TextoAyuda->moveCursor(QTextCursor::Start);
    TextoAyuda->verticalScrollBar()->setValue(0);
}

}  // namespace v5::gui
