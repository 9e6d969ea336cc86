/*
 * Puts the operator's dialogs behind a switch: while an Unattended scope lives, messages become
 * log warnings and questions are answered no. logOnce keeps the texts of this round and the last,
 * so a warning repeated on every round is logged once.
 */
#include "operations/ServiceDialogs.h"

#include <chrono>

namespace v5::operations {

// Keeps the previous flag so nested scopes restore it.
ServiceDialogs::Unattended::Unattended(ServiceDialogs& d) : d_(d), before_(d.unattended_) {
    d_.unattended_ = true;
    // What the last round did not repeat is forgotten: should it come back, it is news.
    d_.lastRound_ = std::move(d_.thisRound_);
    d_.thisRound_.clear();
}

ServiceDialogs::Unattended::~Unattended() {
    d_.unattended_ = before_;
}

void ServiceDialogs::logOnce(const std::string& text) {
    // Seen in either round means not logged again; a text that skipped a whole round is logged
    // anew.
    const bool repeated = lastRound_.count(text) > 0 || thisRound_.count(text) > 0;
    thisRound_.insert(text);
    if (!repeated) log_.add(ports::logTimeText(std::chrono::system_clock::now()) + "   Aviso: ", text);
}

void ServiceDialogs::showMessage(const std::string& text) {
    if (unattended_)
        logOnce(text);
    else
        operator_.showMessage(text);
}

bool ServiceDialogs::AvisoError(const std::string& MensajeCorto, const std::string& MensajeLargo) {
    if (!unattended_) return operator_.AvisoError(MensajeCorto, MensajeLargo);
    logOnce(MensajeCorto + ": " + MensajeLargo);
    // Unattended, an error notice is logged and answered false.
    return false;
}

bool ServiceDialogs::ConfirmarProceso(const std::string& Titulo, const std::string& Mensaje,
                                      const std::string& CaptionBoton2, const std::string& CaptionBoton1) {
    if (!unattended_) return operator_.ConfirmarProceso(Titulo, Mensaje, CaptionBoton2, CaptionBoton1);
    logOnce(Titulo + ": " + Mensaje);
    return false;
}

void ServiceDialogs::showQuickHelp(const ports::QuickHelp& help) {
    if (!unattended_) operator_.showQuickHelp(help);
}

}  // namespace v5::operations
