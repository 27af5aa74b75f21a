#pragma once
// Room engines for tests: each one a session of its own (peer id, backend client signed in as
// its account, preferences, media seam) against the program's ondrel-site, media on loopback.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonObject>
#include <QUuid>
#include <memory>

#include "app/calls/sala.h"
#include "tests/calls/midia_de_teste.h"
#include "plugins/webrtc/media_stream.h"
#include "plugins/webrtc/motor_midia.h"
#include "tests/site/realtime_mundo.h"
#include "tests/support/qcoro_teste.h"
#include "tests/support/site_de_teste.h"

#ifndef ONDREL_PRINT_QSTRING  // one definition when several test headers bring it
#define ONDREL_PRINT_QSTRING
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
#endif

namespace teste {

class PrefsEmMemoria : public PrefsDaSala {
 public:
  QJsonObject mapa;
  QJsonValue valor(const QString& chave) const override { return mapa.value(chave); }
  void definir(const QString& chave, const QJsonValue& v) {
    mapa.insert(chave, v);
    Q_EMIT mudou(chave);
  }
  void gravar(const QString& chave, const QJsonValue& v) override { definir(chave, v); }
};

struct Registro {
  QString nivel, mensagem;
  QJsonObject contexto;
};

// One session: its account's client, context and, once made, its engine.
struct Sessao {
  UsuarioTeste conta;
  QString apelido;
  std::unique_ptr<supabase::Cliente> cliente;
  std::shared_ptr<PrefsEmMemoria> prefs = std::make_shared<PrefsEmMemoria>();
  std::shared_ptr<MidiaDeTeste> midia;
  ContextoSala ctx;
  std::unique_ptr<Sala> sala;
  QList<Registro> registros;
  QList<QPair<std::optional<QString>, std::optional<QString>>> saidas;  // (aviso, codigo)
  struct Toast {
    QString titulo, texto;
    bool erro = false;
  };
  QList<Toast> toasts;
  QList<QPair<QString, double>> fases;  // phase callback

  Sessao(const UsuarioTeste& u, const QString& nome, const QString& tom = QStringLiteral("ondrel.tom.440"))
      : conta(u), apelido(nome), midia(std::make_shared<MidiaDeTeste>(tom)) {
    SiteDeTeste& site = SiteDeTeste::i();
    usarCliente(site.origem());
    ctx.peerId = QUuid::createUuid().toString(QUuid::WithoutBraces);
    ctx.cliente = cliente.get();
    ctx.config.origem = site.origem();
    ctx.config.supabaseUrl = site.origem();
    ctx.config.supabaseKey = QString::fromLatin1(site.anonKey());
    ctx.prefs = prefs;
    ctx.midia = midia;
    ctx.criarMotor = [](QObject*) -> QCoro::Task<webrtc::MotorMidia*> {
      webrtc::MotorMidia* m = co_await webrtc::MotorMidia::criar(nullptr);
      m->setOutputDevice(QStringLiteral("ondrel.nulo"));
      co_return m;
    };
    ctx.registrar = [this](const QString& n, const QString& m, const QJsonObject& c) { registros << Registro{n, m, c}; };
    ctx.enderecosLocais = {QStringLiteral("127.0.0.1")};
  }
  ~Sessao() {
    if (sala && !sala->saiu()) esperar(sala->sair());
    sala.reset();
  }

  // A client of `url` (the site's own unless a test puts something between), signed in.
  void usarCliente(const QString& url, supabase::OpcoesCliente opcoes = {}) {
    cliente = std::make_unique<supabase::Cliente>(url, QString::fromLatin1(SiteDeTeste::i().anonKey()), std::move(opcoes));
    const supabase::ResultadoAuth r = esperar(cliente->auth().entrarComSenha(conta.email, conta.senha));
    EXPECT_TRUE(r.ok()) << "sign-in of " << apelido.toStdString();
    ctx.cliente = cliente.get();
  }

  Sala& criar(const QString& slug, bool comCamera = false, bool comTela = false) {
    const QJsonObject perfil{{QStringLiteral("id"), conta.id}, {QStringLiteral("apelido"), apelido},
                             {QStringLiteral("status"), QStringLiteral("online")}, {QStringLiteral("avatar_url"), QJsonValue()}};
    sala = std::make_unique<Sala>(
        ctx, slug, perfil, comCamera, comTela,
        [this](std::optional<QString> aviso, std::optional<QString> codigo) { saidas.append({aviso, codigo}); },
        [this](QString fase, double s) { fases.append({fase, s}); }, [this](QString titulo, QString texto, bool erro) { toasts.append({titulo, texto, erro}); });
    return *sala;
  }
  bool registrou(const QString& mensagem) const {
    for (const Registro& r : registros)
      if (r.mensagem == mensagem) return true;
    return false;
  }
  // The audio level arriving from `de` (0 without a track).
  double nivelDe(const QString& peerId) const {
    Par* p = sala ? sala->par(peerId) : nullptr;
    if (!p) return 0;
    double maior = 0;
    for (const auto& s : p->streams)
      if (s)
        for (webrtc::MediaStreamTrack* t : s->getAudioTracks()) maior = std::max(maior, t->audioLevel());
    return maior;
  }
  bool conectadoA(const QString& peerId) const {
    Par* p = sala ? sala->par(peerId) : nullptr;
    return p && p->pc && p->pc->connectionState() == QLatin1String("connected");
  }
};

inline constexpr double kComSom = 0.05;

}  // namespace teste
