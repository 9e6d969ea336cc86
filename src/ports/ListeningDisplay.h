#pragma once
// The port that shows the operator whether the request service is listening, and the
// texts it shows.

#include <string>

namespace v5::ports {

// Shows whether the request service is listening.
class ListeningDisplay {
public:
    virtual ~ListeningDisplay() = default;
    // On: the listening text in green, the "not listening" picture hidden; off: the other
    // text in red, the picture shown. Then pending events run.
    virtual void MostrarEscucha(bool on) = 0;
};

inline std::string listeningText(bool on) {
    return on ? "¡¡ Escucha ACTIVADA !!" : "¡¡ Escucha DESACTIVADA !!";
}

}  // namespace v5::ports
