#pragma once
// The port of the boxes the core shows to an operator who started something by hand:
// messages, notices, questions and the quick help window.

#include <cstdint>
#include <string>
#include <vector>

namespace v5::ports {

struct HelpLine {
    std::string text;                 // the line as shown
    std::uint32_t colour = 0x000000;  // 0xRRGGBB
    bool bold = false;                // drawn in bold
    bool underline = false;           // drawn underlined
};

// The contents of the quick help window.
struct QuickHelp {
    std::string windowCaption = "  Pantalla de Ayuda";  // the window's title bar
    std::string title;                                  // the grey title panel
    int width = 553;                                    // pixels
    int height = 642;                                   // pixels
    std::vector<HelpLine> lines;                        // the help text, in order
};

// Every message the core shows to the operator. All texts come from the callers.
class MessageDialogs {
public:
    virtual ~MessageDialogs() = default;

    // The plain message box: the text and one button.
    virtual void showMessage(const std::string& text) = 0;

    // The notice dialog; true when "&Aceptar" closed it.
    virtual bool AvisoError(const std::string& MensajeCorto, const std::string& MensajeLargo) = 0;

    // The two-button question; true when the confirm button (CaptionBoton1) closed it,
    // false for the cancel button (CaptionBoton2), Esc or the close box.
    virtual bool ConfirmarProceso(const std::string& Titulo, const std::string& Mensaje,
                                  const std::string& CaptionBoton2, const std::string& CaptionBoton1) = 0;

    virtual void showQuickHelp(const QuickHelp& help) = 0;

    // True while nobody is there to see a box (the service at work): what repeats at every
    // poll is then said once, by the service, instead.
    virtual bool unattended() const { return false; }
};

// What the notice dialog shows: its caption and its text.
std::string avisoErrorCaption(const std::string& MensajeCorto);
std::string avisoErrorText(const std::string& MensajeLargo);

}  // namespace v5::ports
