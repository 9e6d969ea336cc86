#pragma once
// A working screen on a host of its own, without the main window: a server signed in to the
// demo ERP with the agents given, the window's progress label and bar, and IrAtras
// recorded. The screens' tests open their screen here; the window's own tests cover how it
// hosts them.

#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QVBoxLayout>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "GuiTestSupport.h"
#include "gui/QtPorts.h"
#include "gui/Screen.h"
#include "operations/ActivityLogFile.h"
#include "operations/Server.h"
#include "session/Settings.h"

namespace v5::test {

inline const std::string kDemoDatabase = "Distribuciones Peñalara";

class ScreenTestHost : public gui::ScreenHost {
public:
    // Signed in to the demo ERP (or the database listed under that name), company 1, with
    // these agents and general settings written first (none: a fresh program folder).
    explicit ScreenTestHost(const std::vector<session::AgentSettings>& agents = {},
                            session::GeneralSettings general = {}, const std::string& database = kDemoDatabase) {
        const std::string prefijo = session::buildPrefijoConfiguracion(database, 1);
        if (!agents.empty()) {
            general.Num_Agentes = static_cast<int>(agents.size());
            server_.settings.writeGeneral(prefijo, general);
            server_.settings.writeAgents(prefijo, agents);
        }
        session::ConnectionSettings c;
        c.RecordarClave = 1;
        c.UltimaClave = sysdbaPassword();
        c.UltimaBaseDatos = database;
        c.UltimaEmpresa = 1;
        server_.settings.writeConnection(c);
        server_.signInFromStored();
        server_.loadAgents();

        window_.resize(1004, 699);
        auto* layout = new QVBoxLayout(&window_);
        container_ = new QWidget(&window_);
        layout->addWidget(container_, 1);
        label_ = new QLabel(&window_);
        label_->setObjectName(QStringLiteral("LabelInfo"));
        label_->setWordWrap(true);
        layout->addWidget(label_);
        bar_ = new QProgressBar(&window_);
        bar_->setObjectName(QStringLiteral("ProgressBarRegistros"));
        layout->addWidget(bar_);
        ports_.progress.attach(label_, bar_);
        ports_.dialogs.setParentWindow(&window_);
    }
    ~ScreenTestHost() override {
        delete screen_.data();
        server_.datos.liberarBDs_Tablet();
    }

    // Makes the screen in the container and shows the host window.
    template <class S>
    S* open(const gui::ScreenFactory& make) {
        screen_ = make(*this, container_);
        auto* layout = new QVBoxLayout(container_);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(screen_);
        window_.show();
        screen_->show();
        (void)QTest::qWaitForWindowExposed(&window_);
        return qobject_cast<S*>(screen_.data());
    }

    operations::Server& server() override { return server_; }
    gui::GuiPorts& guiPorts() override { return ports_; }
    ports::Ports ports() override { return ports_.ports(log_); }
    void IrAtras(gui::Screen* screen) override {
        ++closed;
        screen->hide();
        screen->deleteLater();
    }
    void VerFicheroLog() override { ++logShown; }

    QWidget* window() { return &window_; }
    gui::Screen* screen() { return screen_; }
    QLabel* infoLabel() { return label_; }
    QProgressBar* progressBar() { return bar_; }
    const ProgramHome& home() const { return home_; }
    std::string logText() const {
        std::ifstream in(home_ / "Vendalta5_Servidor_LOG.txt");
        std::stringstream all;
        all << in.rdbuf();
        return all.str();
    }

    int closed = 0;    // IrAtras calls
    int logShown = 0;  // VerFicheroLog calls

private:
    ProgramHome home_;
    operations::ActivityLogFile log_{home_ / "Vendalta5_Servidor_LOG.txt"};
    gui::GuiPorts ports_;
    operations::Server server_{ports_.ports(log_), session::Settings(home_ / "conf_Tablet.ini", home_.protection())};
    QWidget window_;
    QWidget* container_ = nullptr;
    QLabel* label_ = nullptr;
    QProgressBar* bar_ = nullptr;
    QPointer<gui::Screen> screen_;
};

}  // namespace v5::test
