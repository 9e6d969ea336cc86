/*
 * Builds the caption and text of an error warning by prefixing padding or blank lines.
 */
#include "app/MessageDialogs.h"

namespace v5::app {

std::string avisoErrorCaption(const std::string& MensajeCorto)
{
    return "  " + MensajeCorto;
}

std::string avisoErrorText(const std::string& MensajeLargo)
{
    return "\t\n\t\n" + MensajeLargo;
}

} // namespace v5::app
