/*
 * Builds the notice dialog's caption and text by adding fixed padding: two blanks, or two
 * tab-and-newline pairs.
 */
#include "ports/MessageDialogs.h"

namespace v5::ports {

std::string avisoErrorCaption(const std::string& MensajeCorto) {
    return "  " + MensajeCorto;
}

std::string avisoErrorText(const std::string& MensajeLargo) {
    return "\t\n\t\n" + MensajeLargo;
}

}  // namespace v5::ports
