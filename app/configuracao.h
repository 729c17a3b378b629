#pragma once

#include <QDialog>

struct ConfigForm;
struct StationSettings;

namespace Ui {
class Configuracao;
}

// The form in which the operator enters the station's settings: platform and
// broker log-ins, server, API key and the receipt printing options. It shows
// config.conf when it opens and rewrites the whole file on "Salvar"; the file
// rules themselves live in settings/configfile.h. The caller runs it modally
// and reads the file again once it closes. Until then it keeps `settings`
// (the station's) in step with what it reads and saves of the printing
// options.
class Configuracao : public QDialog
{
    Q_OBJECT

public:
    explicit Configuracao(StationSettings &settings, QWidget *parent = nullptr);
    ~Configuracao() override;

public slots:
    void on_pushButton_clicked();
    void LerConfiguracao();
    void LerImpressoras();

private:
    ConfigForm formValues() const;
    void showForm(const ConfigForm &form);
    QStringList listedPrinters() const;

    Ui::Configuracao *m_ui;
    StationSettings &m_settings;
};
