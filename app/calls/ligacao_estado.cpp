/*
 * Works out the phase of a direct call and guards its changes. ligacaoEstadoDe derives one state
 * from the call's row, the two participant rows and the connection text, without looking at the
 * current phase. LigacaoEstado::ir is where a proposed state meets the table in transicoes(), so a
 * derived state can still be refused. ligacaoRotulo turns a state into the text for the caller or
 * the receiver.
 */
#include "app/calls/ligacao_estado.h"

#include <QHash>
#include <QJsonValue>
#include <QStringList>
#include <utility>

namespace {

using namespace ligacao;

// An empty list marks an outcome. ligacaoEhFinal names the same four states on its own and
// rotulos() has a row for each state, so a new state has to be added in all the places that apply.
const QHash<QString, QStringList>& transicoes() {
  static const QHash<QString, QStringList> t{
      {idle, {calling, ringing, connecting, connected}},
      {calling, {ringing, connecting, connected, ended, rejected, missed, busy}},
      {ringing, {connecting, connected, ended, rejected, missed, busy}},
      {connecting, {connected, reconnecting, ended}},
      {connected, {connecting, reconnecting, ended}},
      {reconnecting, {connecting, connected, ended}},
      {ended, {}},
      {rejected, {}},
      {missed, {}},
      {busy, {}},
  };
  return t;
}

struct Rotulo {
  QString quemLiga;
  QString quemRecebe;
};

const QHash<QString, Rotulo>& rotulos() {
  static const QHash<QString, Rotulo> r{
      {idle, {}},
      {calling, {QStringLiteral("Chamando…"), QStringLiteral("Chamada recebida")}},
      {ringing, {QStringLiteral("Tocando…"), QStringLiteral("Chamada recebida")}},
      {connecting, {QStringLiteral("Conectando…"), QStringLiteral("Conectando…")}},
      {connected, {QStringLiteral("Conectado"), QStringLiteral("Conectado")}},
      {reconnecting, {QStringLiteral("Reconectando…"), QStringLiteral("Reconectando…")}},
      {ended, {QStringLiteral("Chamada encerrada"), QStringLiteral("Chamada encerrada")}},
      {rejected, {QStringLiteral("Chamada recusada"), QStringLiteral("Você recusou a chamada")}},
      {missed, {QStringLiteral("Não atendeu"), QStringLiteral("Você perdeu uma chamada")}},
      {busy, {QStringLiteral("Está em outra chamada"), QStringLiteral("Você estava em outra chamada")}},
  };
  return r;
}

// A column counts as set when it holds anything but null or an empty text: the site sends
// unset timestamps as null, and a row built by hand may leave them out.
bool preenchido(const QJsonObject& linha, QLatin1String coluna) {
  const QJsonValue v = linha.value(coluna);
  if (v.isUndefined() || v.isNull()) return false;
  return !(v.isString() && v.toString().isEmpty());
}

QString texto(const std::optional<QJsonObject>& linha, QLatin1String coluna) {
  return linha ? linha->value(coluna).toString() : QString();
}

// A call the caller cancelled and one that nobody answered both end as "missed".
QString finalDoMotivo(const QString& motivo) {
  if (motivo == QLatin1String("recusada")) return rejected;
  if (motivo == QLatin1String("cancelada") || motivo == QLatin1String("perdida")) return missed;
  return ended;  // "desligou", anything else, or none
}

// The participant states of someone who left the call; nothing for the others.
std::optional<QString> finalDaSaida(const QString& estado) {
  if (estado == QLatin1String("recusado")) return rejected;
  if (estado == QLatin1String("perdido")) return missed;
  if (estado == QLatin1String("ocupado")) return busy;
  if (estado == QLatin1String("fora")) return ended;
  return std::nullopt;
}

}  // namespace

bool ligacaoEhFinal(const QString& estado) {
  return estado == ended || estado == rejected || estado == missed || estado == busy;
}

bool ligacaoPodeIrPara(const QString& de, const QString& para) {
  if (de == para) return true;
  const auto it = transicoes().constFind(de);
  return it != transicoes().constEnd() && it->contains(para);
}

QString ligacaoDaConexao(const QString& conexao) {
  if (conexao == QLatin1String("connected")) return connected;
  if (conexao == QLatin1String("disconnected") || conexao == QLatin1String("failed")) return reconnecting;
  return connecting;
}

QString ligacaoEstadoDe(const QString& conexao, const std::optional<QJsonObject>& ligacao,
                        const std::optional<QJsonObject>& minhaLinha, const std::optional<QJsonObject>& outraLinha,
                        bool souQuemLiga) {
  if (!ligacao) return idle;
  // The order of the tests is the rule: the end of the call outranks both participant rows, the
  // user's own row outranks the other side's, and the connection decides last.
  if (preenchido(*ligacao, QLatin1String("encerrada_em"))) return finalDoMotivo(texto(ligacao, QLatin1String("motivo_fim")));

  const QString meu = texto(minhaLinha, QLatin1String("estado"));
  // An own state outside the known ones counts as "ended", so an unfamiliar text takes the user
  // out of the call.
  if (!meu.isEmpty() && meu != QLatin1String("chamando") && meu != QLatin1String("dentro"))
    return finalDaSaida(meu).value_or(ended);
  if (meu == QLatin1String("chamando")) return ringing;

  const QString outro = texto(outraLinha, QLatin1String("estado"));
  if (outro == QLatin1String("chamando")) {
    if (!souQuemLiga) return ringing;
    // For the caller, a filled `tocou_em` is what separates "ringing" from "calling". `outraLinha`
    // holds a row here, since "chamando" could not have been read from a missing one.
    return preenchido(*outraLinha, QLatin1String("tocou_em")) ? ringing : calling;
  }
  if (outro != QLatin1String("dentro")) {
    if (const auto saida = finalDaSaida(outro)) return *saida;
    // Reached when the other row is missing or has an unfamiliar state. If the call never
    // connected it still reads as "calling"; if it did, the connection decides below.
    if (!preenchido(*ligacao, QLatin1String("conectada_em"))) return calling;
  }
  return ligacaoDaConexao(conexao);
}

QString ligacaoRotulo(const QString& estado, bool quemRecebe) {
  const Rotulo r = rotulos().value(estado, rotulos().value(idle));
  return quemRecebe ? r.quemRecebe : r.quemLiga;
}

bool LigacaoEstado::ir(const QString& novo) {
  // ligacaoPodeIrPara accepts a move to the same state, so that case is tested first to keep the
  // callback for real changes.
  if (novo == _estado || !ligacaoPodeIrPara(_estado, novo)) return false;
  QString anterior = std::exchange(_estado, novo);
  // The new state is already stored, so a call to ir() from inside the callback is checked against
  // it.
  if (_aoMudar) _aoMudar(_estado, std::move(anterior));
  return true;
}
