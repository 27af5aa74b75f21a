#pragma once
// Room engines for tests: each one a session of its own (peer id, backend client signed in as
// its account, preferences, media seam) against the program's ondrel-site, media on loopback.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QElapsedTimer>
#include <QJsonObject>
#include <QProcess>
#include <QSet>
#include <QUuid>
#include <memory>

#include "app/calls/sala.h"
#include "tests/calls/midia_de_teste.h"
#include "plugins/webrtc/media_stream.h"
#include "plugins/webrtc/motor_midia.h"
#include "tests/site/realtime_mundo.h"
#include "tests/support/escuta.h"
#include "tests/support/pulse_privado.h"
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

inline QCoro::Task<webrtc::MotorMidia*> motorTocandoEm(QString saida) {
  webrtc::MotorMidia* m = co_await webrtc::MotorMidia::criar(nullptr);
  m->setOutputDevice(saida);
  co_return m;
}

// One session: its account's client, context and, once made, its engine.
struct Sessao {
  UsuarioTeste conta;
  QString apelido;
  // Where its engine plays: nowhere, unless a test gives it a sink of its own (`SomDasSalas`).
  QString saida = QStringLiteral("ondrel.nulo");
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
    ctx.criarMotor = [this](QObject*) { return motorTocandoEm(saida); };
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

// A private sound server where each session plays to a null sink of its own, so a test hears
// which tones reach an engine's output: the others' and not its own (which a peer hearing itself
// would give), rather than any sound above a level.
class SomDasSalas {
 public:
  // Ready once the daemon answers (it opens its socket a moment after it starts).
  bool iniciar() {
    return _pulse.iniciar(QStringLiteral("padrao")) && ate([&] { return pactl({QStringLiteral("info")}); }, 10000);
  }
  // Before the session's room is made: a sink named after its tone.
  void tocarEm(Sessao& s, int hz) {
    s.saida = QStringLiteral("saida_%1").arg(hz);
    if (!_sinks.contains(s.saida)) {
      const bool feito = pactl({QStringLiteral("load-module"), QStringLiteral("module-null-sink"), QStringLiteral("sink_name=") + s.saida});
      EXPECT_TRUE(feito) << s.saida.toStdString();
      if (feito) _sinks << s.saida;
    }
    _tons.insert(&s, hz);
  }
  // Whether `s` plays every tone of `outros`, each with a fair share of the sound (a mix of n
  // tones gives each about 1/n), and not its own tone.
  bool ouve(const Sessao& s, const QList<const Sessao*>& outros, std::string* detalhe = nullptr) const {
    std::vector<double> f{double(_tons.value(&s))};
    for (const Sessao* o : outros) f.push_back(_tons.value(o));
    const Escuta e = escutar(_pulse, f, s.saida + QStringLiteral(".monitor"));
    if (detalhe) *detalhe = s.apelido.toStdString() + ": " + texto(e);
    if (e.parcelas.size() != f.size() || e.rms < 0.01 || e.parcelas[0] > 0.02) return false;
    for (size_t i = 1; i < f.size(); ++i)
      if (e.parcelas[i] < 0.3 / outros.size()) return false;
    return true;
  }
  // Every session hears all the others, each within `ms` (a stream may still be starting, or
  // its playback being restarted).
  bool todosOuvem(const QList<const Sessao*>& ss, std::string* detalhe = nullptr, int ms = 15000) const {
    for (const Sessao* s : ss) {
      QList<const Sessao*> outros = ss;
      outros.removeAll(s);
      QElapsedTimer t;
      t.start();
      bool ok = false;
      while (!ok && t.elapsed() < ms) ok = ouve(*s, outros, detalhe);
      if (!ok) return false;
    }
    return true;
  }

 private:
  bool pactl(const QStringList& args) const {
    QProcess p;
    p.setProcessEnvironment(_pulse.ambiente());
    p.start(QStringLiteral("pactl"), args);
    return p.waitForFinished(10000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
  }
  PulsePrivado _pulse;
  QSet<QString> _sinks;
  QHash<const Sessao*, int> _tons;
};

}  // namespace teste
