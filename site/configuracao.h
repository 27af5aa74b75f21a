#pragma once
// Settings of one site: the command line over the optional settings file <data>/ondrel-site.json.
//
//   ondrel-site serve --data DIR [--listen 127.0.0.1:PORT] [options]
//
// Settings file keys (all optional): "cadastroAberto" bool, "captcha" {"segredo", "verificador"},
// "turnstileSiteKey", "config" (extra /config.js fields: chatBroadcast, sfuAtivo, sfuMultiAtivo,
// ehPreview, telaSoQuemAssiste, iceServers, maxBitrate, latencyPingMs, presetsTesteIds),
// "googleEmail", "redirecionamentos" [url prefixes], "versao" (/app/versao.json object),
// "custoBcrypt", "senhaMinima", "turn" bool, "sfuTeste" bool, "limites" (LimitesSite). Secrets (the captcha
// secret) belong in the file, not in flags.
#include <QHostAddress>
#include <QJsonObject>
#include <QString>
#include <QStringList>

// Request budgets (0 = none). Settings file key "limites" {name: number}; flag --limite NAME=N.
struct LimitesSite {
  int entradasPorEmail = 10;     // password sign-ins per e-mail per janelaEntradasS
  int entradasPorEndereco = 30;  // password sign-ins per client address per janelaEntradasS
  int janelaEntradasS = 300;
  int canaisPorSocket = 100;       // realtime channels joined on one socket
  int broadcastsPorSegundo = 100;  // realtime broadcasts one socket may send per second
  int conexoesHttp = 1000;         // open HTTP connections (WebSockets once upgraded not counted)
  int conexoesPorEndereco = 256;   // of those, from one client address
  int prazoCabecaMs = 10000;       // a request head's whole arrival
};

struct Configuracao {
  QString dados;
  QHostAddress endereco{QHostAddress::LocalHost};
  quint16 porta = 0;
  QString pastaSql;       // --sql
  QString modeloPg;       // --modelo-pg: folder of prepared clusters (tests)
  bool rapido = false;    // --rapido: database without fsync (throw-away data)
  bool semDemo = false;   // --sem-demo: no demo world in a new folder
  bool cadastroAberto = false;
  int trabalhadores = 0;  // 0: from the cores and the database's connection limit
  int custoBcrypt = 10;
  int senhaMinima = 8;
  QString captchaSegredo;
  QString captchaVerificador = QStringLiteral("https://challenges.cloudflare.com/turnstile/v0/siteverify");
  QString turnstileSiteKey;
  QJsonObject configJs;
  QString googleEmail;
  QStringList redirecionamentos{QStringLiteral("ondrel://auth/login"), QStringLiteral("ondrel://auth/perfil")};
  QJsonObject versao;
  bool turn = true;       // "turn" in the settings file, --sem-turn: no coturn, /turn.json answers 204
  bool sfuTeste = false;  // "sfuTeste" in the settings file: /sfu/teste (request log, injected faults)
  LimitesSite limites;

  // Filled once listening: scheme, host and port the site is reached at.
  QString origem;
};

// Parses `args` (without the program name). On failure returns false with *erro set.
bool lerConfiguracao(const QStringList& args, Configuracao& c, QString* erro);
QString usoDaLinhaDeComando();
