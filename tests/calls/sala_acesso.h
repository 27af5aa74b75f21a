/*
 * Static forwarders let a test push a payload into a room engine, run one of its steps or read a
 * field back, without waiting for the channel or a timer to do it. Nothing is stored here: the
 * Sala passed in carries all the state. Setters such as definirMic write the bare field and
 * trigger nothing, while usarMotor and compartilharSemCaptura write and then run the step that
 * reacts. A Sala whose step returns a task must stay alive until that task finishes.
 */
#pragma once
// What tests reach inside a room engine: its handlers and steps, driven directly.
#include "app/calls/sala.h"

class SalaTeste {
 public:
  static void receberSinal(Sala& s, const QJsonObject& c) { s._receberSinal(c); }
  static void aplicarEstado(Sala& s, const QJsonObject& c) { s._aplicarEstadoRemoto(c); }
  static void aplicarFalando(Sala& s, const QJsonObject& c) { s._aplicarFalando(c); }
  static void enviar(Sala& s, const QString& tipo, const QJsonObject& c) { s._enviar(tipo, c); }
  static QCoro::Task<Par*> recriar(Sala* s, QString peerId) { return s->_recriarConexaoPar(std::move(peerId)); }
  static void status(Sala& s, supabase::StatusCanal st, const QString& erro) { s._aoStatusDoCanal(st, erro); }
  static void definirMic(Sala& s, bool on) { s._micOn = on; }
  static void definirCamera(Sala& s, bool on) { s._cameraOn = on; }
  static supabase::CanalRealtime* canal(Sala& s) { return s._canalDaSala; }
  // The size is narrowed to int so that tests can compare it with plain literals.
  static int filas(const Sala& s) { return int(s._filas.size()); }
  static void aplicarLatencia(Sala& s, const QJsonObject& c) { s._aplicarLatenciaRemota(c); }
  static Par* criarPar(Sala& s, const QString& peerId) { return s._criarPar(peerId, false, std::nullopt); }
  // Tasks take the engine by pointer, as every task in the tree takes no references.
  static QCoro::Task<> carregarTurn(Sala* s) {
    // The list is reset to the configured servers before loading, so servers left by an earlier
    // load do not carry over.
    s->_servidoresIce = s->_ctx.config.iceServers;
    return s->_carregarTurn();
  }
  static void conferirChamadaNoSite(Sala& s) { s._conferirChamadaNoSite(); }
  // Writes the entry time directly, so a test can give the session any age without waiting.
  static void definirEntrada(Sala& s, qint64 ms) { s._entrouEm = ms; }
  static void tentarIceRestart(Sala& s, Par* p) { s._tentarIceRestart(p); }
  static void reconectarSfu(Sala& s) { s._reconectarSfu(); }
  static QCoro::Task<> renovarTurn(Sala* s) { return s->_renovarTurn(); }
  // Tells only whether _timerTurn is set, not how long remains; the other timer checks below work
  // alike.
  static bool renovacaoArmada(const Sala& s) { return s._timerTurn; }
  static QList<QVariantMap> servidoresTurn(const Sala& s) { return s._servidoresTurn; }
  // The microphone without a join: the engine it opens on and the push-to-talk listener.
  static void usarMotor(Sala& s, webrtc::MotorMidia* m) {
    s._motor = m;
    s._ligarMicrofone();
  }
  static webrtc::MediaStream* streamDoMic(const Sala& s) { return s._streamDoMic; }
  static void mudarAparelhos(Sala& s) { s._aoMudarAparelhos(); }
  // Direct call and room mode.
  static supabase::CanalRealtime* canalDaLigacao(Sala& s) { return s._canalDaLigacao; }
  static QCoro::Task<> baterPulso(Sala* s) { return s->_baterPulso(); }
  static void atualizarFase(Sala& s) { s._atualizarFase(); }
  static double desvio(const Sala& s) { return s._desvioDoRelogioMs; }
  static bool relogioDaLigacao(const Sala& s) { return s._relogioDaLigacao; }
  static bool retornoTocando(const Sala& s) { return s._timerRetorno; }
  static bool desistirArmado(const Sala& s) { return s._timerDesistir; }
  // A count rather than a flag, so this stays true until the last of several overlapping reads
  // ends.
  static bool lendoLigacao(const Sala& s) { return s._leiturasDaLigacao > 0; }
  // Audience and video cost.
  static void compartilharSemCaptura(Sala& s) {
    // Set before _plateiaMudou, so that step already sees a share in progress.
    s._sharing = true;
    s._plateiaMudou();
  }
  static bool contandoPlateia(const Sala& s) { return s._timerPlateia; }
  static QCoro::Task<> medirCustoDoVideo(Sala* s) { return s->_medirCustoDoVideo(); }
  static QCoro::Task<> conectarSfu(Sala* s) { return s->_conectarSfu(); }
  // Every measured target due at the next round.
  static void vencerCustoDoVideo(Sala& s) {
    // Iterates by reference so the stored entries change. Call it before medirCustoDoVideo; with
    // no entries yet it does nothing.
    for (auto& c : s._contadoresDeVideo) c.proxima = 0;
  }
};
