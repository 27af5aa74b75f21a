// The phase of a direct call (moves, derivation from the rows, labels) and the capture error texts.
#include <gtest/gtest.h>

#include <QJsonObject>
#include <QStringList>
#include <stdexcept>

#include "app/calls/ligacao_estado.h"
#include "app/calls/midia_erro.h"
#include "plugins/webrtc/erro_webrtc.h"

namespace {

// The order is shared with the rows and columns of the transition matrix below. A new state must
// be added at the same position in all three, or the matrix is read against the wrong names.
const QStringList kEstados{ligacao::idle,      ligacao::calling, ligacao::ringing,  ligacao::connecting, ligacao::connected,
                           ligacao::reconnecting, ligacao::ended, ligacao::rejected, ligacao::missed,    ligacao::busy};

// Checks every pair of states, allowed and refused. The diagonal is all 'x', since staying put is
// permitted. No other state leads back to idle, and idle cannot jump to an outcome or to
// reconnecting. Once the call is connecting, connected or reconnecting, the only way out is ended:
// rejected, missed and busy belong to a call that was not yet taken. The four outcomes accept
// nothing but themselves.
TEST(LigacaoEstado, MatrizDeTransicoes) {
  // Row = from, column = to, in the order of kEstados; 'x' = allowed.
  const QStringList matriz{
      QStringLiteral("xxxxx....."),  // idle
      QStringLiteral(".xxxx.xxxx"),  // calling
      QStringLiteral("..xxx.xxxx"),  // ringing
      QStringLiteral("...xxxx..."),  // connecting
      QStringLiteral("...xxxx..."),  // connected
      QStringLiteral("...xxxx..."),  // reconnecting
      QStringLiteral("......x..."),  // ended
      QStringLiteral(".......x.."),  // rejected
      QStringLiteral("........x."),  // missed
      QStringLiteral(".........x"),  // busy
  };
  // For example, de = 1 and para = 4 reads the fifth character of ".xxxx.xxxx", an 'x', so calling
  // may go straight to connected; para = 5 reads '.', so it may not go to reconnecting.
  for (int de = 0; de < kEstados.size(); ++de)
    for (int para = 0; para < kEstados.size(); ++para)
      EXPECT_EQ(ligacaoPodeIrPara(kEstados[de], kEstados[para]), matriz[de][para] == QLatin1Char('x'))
          << kEstados[de].toStdString() << " -> " << kEstados[para].toStdString();
  // A name outside the table can go nowhere but to itself, as the next line shows.
  EXPECT_FALSE(ligacaoPodeIrPara(QStringLiteral("desconhecido"), ligacao::calling));
  EXPECT_TRUE(ligacaoPodeIrPara(QStringLiteral("desconhecido"), QStringLiteral("desconhecido")));
}

// ir returns true and calls back only for a real change. A refused move and a move to the current
// state look the same to the caller: false, no callback and the state untouched.
TEST(LigacaoEstado, IrChamaOAvisoSoQuandoMuda) {
  QList<QPair<QString, QString>> mudancas;
  // The callback receives the new state first and the previous one second; the pairs keep that
  // order.
  LigacaoEstado e([&](QString novo, QString anterior) { mudancas.append({novo, anterior}); });
  EXPECT_EQ(e.estado(), ligacao::idle);

  // The matrix allows idle to idle, yet ir gives false because nothing changes.
  EXPECT_FALSE(e.ir(ligacao::idle));
  // An outcome derived before anything was shown is refused from "idle".
  EXPECT_FALSE(e.ir(ligacao::ended));
  EXPECT_EQ(e.estado(), ligacao::idle);
  EXPECT_TRUE(mudancas.isEmpty());

  EXPECT_TRUE(e.ir(ligacao::calling));
  // Repeating the current state is harmless, so a caller can pass on the same derived state many
  // times without causing repeated notices.
  EXPECT_FALSE(e.ir(ligacao::calling));
  EXPECT_TRUE(e.ir(ligacao::connecting));
  // A rejection that arrives once the call is connecting is refused; from there the only outcome
  // left is ended.
  EXPECT_FALSE(e.ir(ligacao::rejected));
  EXPECT_EQ(e.estado(), ligacao::connecting);
  EXPECT_FALSE(e.ehFinal());
  // Two entries for six calls of ir: the four refused or repeated ones left no trace.
  const QList<QPair<QString, QString>> esperado{{ligacao::calling, ligacao::idle}, {ligacao::connecting, ligacao::calling}};
  EXPECT_EQ(mudancas, esperado);
}

// After an outcome the object is closed for good: a further call needs a new one, because not even
// idle is accepted.
TEST(LigacaoEstado, UmDesfechoNaoMudaMais) {
  int avisos = 0;
  LigacaoEstado e([&](QString novo, QString) {
    ++avisos;
    // The callback sees the stored state.
    EXPECT_TRUE(novo == ligacao::calling || novo == ligacao::busy);
  });
  // ASSERT and not EXPECT, as the checks below make sense only from busy.
  ASSERT_TRUE(e.ir(ligacao::calling));
  ASSERT_TRUE(e.ir(ligacao::busy));
  EXPECT_TRUE(e.ehFinal());
  // The list includes busy itself, which is refused for being no change, while the others are
  // refused by the matrix.
  for (const QString& s : kEstados) EXPECT_FALSE(e.ir(s)) << s.toStdString();
  EXPECT_EQ(e.estado(), ligacao::busy);
  // One notice for calling and one for busy; the ten attempts in the loop added none.
  EXPECT_EQ(avisos, 2);
}

// Only "connected" counts as connected. Both "disconnected" and "failed" are treated as something
// that may recover, so they give reconnecting. The rest, including "closed" and an empty text,
// gives connecting: the connection alone never ends a call here, since the outcomes are derived
// from the rows.
TEST(LigacaoEstado, DaConexao) {
  const QList<QPair<QString, QString>> casos{
      {QStringLiteral("connected"), ligacao::connected},     {QStringLiteral("disconnected"), ligacao::reconnecting},
      {QStringLiteral("failed"), ligacao::reconnecting},     {QStringLiteral("new"), ligacao::connecting},
      {QStringLiteral("connecting"), ligacao::connecting},   {QStringLiteral("closed"), ligacao::connecting},
      {QString(), ligacao::connecting},
  };
  for (const auto& [conexao, esperado] : casos) EXPECT_EQ(ligacaoDaConexao(conexao), esperado) << conexao.toStdString();
}

// Builds a database row from name and value pairs. A null QJsonValue is stored as an explicit
// null, which is not the same as leaving the field out; a repeated name keeps its last value.
QJsonObject linha(std::initializer_list<QPair<QString, QJsonValue>> campos) {
  QJsonObject o;
  for (const auto& [k, v] : campos) o.insert(k, v);
  return o;
}

// The sources are consulted in a fixed order and the first that decides wins: the call's row
// (missing gives idle, ended gives an outcome), then my participant row, then the other side's,
// and at last the state of the connection. Most rows pass "connected" as the connection, so a
// result other than connected shows that a row took precedence.
TEST(LigacaoEstado, EstadoDasLinhas) {
  const QString agora = QStringLiteral("2026-12-19T10:00:00+00:00");
  const QJsonObject aberta = linha({{QStringLiteral("id"), QStringLiteral("l1")}, {QStringLiteral("conectada_em"), QJsonValue()}});
  // Differs from aberta only in conectada_em. That matters when the other side has no row: an open
  // call is still calling, while a connected one goes on to the connection's state.
  const QJsonObject conectada = linha({{QStringLiteral("id"), QStringLiteral("l1")}, {QStringLiteral("conectada_em"), agora}});
  // An ended call is judged by its reason alone: "recusada" gives rejected, "cancelada" and
  // "perdida" give missed, and "desligou", an unknown reason or none at all give ended.
  auto encerrada = [&](QJsonValue motivo) {
    return linha({{QStringLiteral("encerrada_em"), agora}, {QStringLiteral("motivo_fim"), motivo}});
  };
  // tocou_em is null unless given, meaning that the other side's device has not rung yet.
  auto part = [](QString estado, QJsonValue tocouEm = QJsonValue()) {
    return linha({{QStringLiteral("estado"), estado}, {QStringLiteral("tocou_em"), tocouEm}});
  };
  // The row itself is absent, as opposed to a row whose fields are null.
  const std::optional<QJsonObject> nada;
  struct Caso {
    const char* nome;
    // Used once the rows leave the question open. With both sides "dentro", "failed" gives
    // reconnecting even though conectada_em is still null.
    QString conexao;
    std::optional<QJsonObject> ligacao, minha, outra;
    // Separates the two views of the same rows: with the other side "chamando" and no tocou_em,
    // the caller is at calling, while the one who did not call is at ringing.
    bool souQuemLiga;
    QString esperado;
  };
  const QString conectado = QStringLiteral("connected");
  // My own row comes before the other side's: with me "recusado" and the other "dentro" the result
  // is rejected. An unknown state of mine gives ended. If my row is missing, the other side's is
  // still used. For the caller, tocou_em turns calling into ringing, and an empty text there
  // counts as not set. Likewise a null encerrada_em does not end the call.
  const QList<Caso> casos{
      {"sem linha da chamada", conectado, nada, part("dentro"), part("dentro"), true, ligacao::idle},
      {"desligou", conectado, encerrada(QStringLiteral("desligou")), nada, nada, true, ligacao::ended},
      {"cancelada vence os participantes", conectado, encerrada(QStringLiteral("cancelada")), part("dentro"), part("ocupado"), true, ligacao::missed},
      {"recusada", conectado, encerrada(QStringLiteral("recusada")), nada, nada, false, ligacao::rejected},
      {"perdida", conectado, encerrada(QStringLiteral("perdida")), nada, nada, false, ligacao::missed},
      {"motivo desconhecido", conectado, encerrada(QStringLiteral("outro")), nada, nada, false, ligacao::ended},
      {"sem motivo", conectado, encerrada(QJsonValue()), nada, nada, false, ligacao::ended},
      {"encerrada_em nulo não encerra", conectado, linha({{QStringLiteral("encerrada_em"), QJsonValue()}, {QStringLiteral("conectada_em"), agora}}), part("dentro"), part("dentro"), true, ligacao::connected},
      {"eu recusei", conectado, aberta, part("recusado"), part("dentro"), false, ligacao::rejected},
      {"eu perdi", conectado, aberta, part("perdido"), part("dentro"), false, ligacao::missed},
      {"eu ocupado", conectado, aberta, part("ocupado"), part("dentro"), false, ligacao::busy},
      {"eu fora", conectado, conectada, part("fora"), part("dentro"), false, ligacao::ended},
      {"meu estado desconhecido", conectado, conectada, part("estranho"), part("dentro"), false, ligacao::ended},
      {"estão me chamando", conectado, aberta, part("chamando"), part("dentro"), false, ligacao::ringing},
      {"liguei, não tocou ainda", QStringLiteral("new"), aberta, part("dentro"), part("chamando"), true, ligacao::calling},
      {"liguei, já tocou", QStringLiteral("new"), aberta, part("dentro"), part("chamando", agora), true, ligacao::ringing},
      {"liguei, tocou_em vazio", QStringLiteral("new"), aberta, part("dentro"), part("chamando", QString()), true, ligacao::calling},
      {"não liguei, outro chamando", QStringLiteral("new"), aberta, part("dentro"), part("chamando"), false, ligacao::ringing},
      {"outro recusou", conectado, conectada, part("dentro"), part("recusado"), true, ligacao::rejected},
      {"outro ocupado", conectado, aberta, part("dentro"), part("ocupado"), true, ligacao::busy},
      {"outro perdeu", conectado, aberta, part("dentro"), part("perdido"), true, ligacao::missed},
      {"outro saiu", conectado, conectada, part("dentro"), part("fora"), true, ligacao::ended},
      {"sem outro lado, não conectada", conectado, aberta, part("dentro"), nada, true, ligacao::calling},
      {"sem outro lado, conectada, conexão new", QStringLiteral("new"), conectada, part("dentro"), nada, true, ligacao::connecting},
      {"sem minha linha", conectado, conectada, nada, part("dentro"), true, ligacao::connected},
      {"outro dentro, conexão failed", QStringLiteral("failed"), aberta, part("dentro"), part("dentro"), true, ligacao::reconnecting},
      {"outro dentro, conexão disconnected", QStringLiteral("disconnected"), conectada, part("dentro"), part("dentro"), false, ligacao::reconnecting},
      {"outro dentro, conexão connecting", QStringLiteral("connecting"), aberta, part("dentro"), part("dentro"), true, ligacao::connecting},
      {"outro dentro, conectado", conectado, conectada, part("dentro"), part("dentro"), false, ligacao::connected},
  };
  for (const Caso& c : casos)
    EXPECT_EQ(ligacaoEstadoDe(c.conexao, c.ligacao, c.minha, c.outra, c.souQuemLiga), c.esperado) << c.nome;
}

// The same state reads differently on each side of the call, so the label needs both values. Idle
// and unknown states give an empty text, and so show nothing instead of an internal name.
TEST(LigacaoEstado, Rotulos) {
  struct Caso {
    QString estado;
    // True for the side that is being called: calling then reads as an incoming call, and rejected
    // and missed speak to the user as "Você".
    bool quemRecebe;
    QString esperado;
  };
  // For example, missed gives "Não atendeu" to the caller, about the other person, but "Você
  // perdeu uma chamada" to the one who was called.
  const QList<Caso> casos{
      {ligacao::idle, false, QString()},
      {ligacao::calling, false, QStringLiteral("Chamando…")},
      {ligacao::calling, true, QStringLiteral("Chamada recebida")},
      {ligacao::ringing, false, QStringLiteral("Tocando…")},
      {ligacao::connecting, true, QStringLiteral("Conectando…")},
      {ligacao::reconnecting, false, QStringLiteral("Reconectando…")},
      {ligacao::rejected, false, QStringLiteral("Chamada recusada")},
      {ligacao::rejected, true, QStringLiteral("Você recusou a chamada")},
      {ligacao::missed, false, QStringLiteral("Não atendeu")},
      {ligacao::missed, true, QStringLiteral("Você perdeu uma chamada")},
      {ligacao::busy, true, QStringLiteral("Você estava em outra chamada")},
      {QStringLiteral("desconhecido"), false, QString()},
      {QStringLiteral("desconhecido"), true, QString()},
  };
  for (const Caso& c : casos)
    EXPECT_EQ(ligacaoRotulo(c.estado, c.quemRecebe), c.esperado) << c.estado.toStdString() << " " << c.quemRecebe;
}

// The error text is sorted into classes tried in a fixed order: permission, then not found, then
// in use, then a general message. That is why "SecurityError: not found" is a cancelled share and
// "NotFoundError: device busy" a missing device. An unsatisfied constraint counts as not found, an
// aborted capture as in use, and an operation error or an empty text falls through to the general
// message.
TEST(MidiaErro, TextosPorTipo) {
  using webrtc::ErroWebrtc;
  namespace erros = webrtc::erros;
  // tipo selects the device's name together with its Portuguese gender, so article, participle and
  // pronoun must change with it: "Nenhuma câmera encontrada ... conectada" but "Nenhum microfone
  // encontrado ... conectado". For "tela" a refused permission is worded as the user having
  // cancelled.
  struct Caso {
    QString erro, tipo, esperado;
  };
  // The errors as the WebRTC engine raises them ("<name>: <message>").
  const QList<Caso> casos{
      {ErroWebrtc(erros::naoEncontrado, QStringLiteral("no audio source \"x\"")).texto(), QStringLiteral("microfone"),
       QStringLiteral("Nenhum microfone encontrado. Confira se está conectado.")},
      {ErroWebrtc(erros::restricao, QStringLiteral("no video source \"x\"")).texto(), QStringLiteral("camera"),
       QStringLiteral("Nenhuma câmera encontrada. Confira se está conectada.")},
      {ErroWebrtc(erros::naoEncontrado, QStringLiteral("no screen cast portal")).texto(), QStringLiteral("tela"),
       QStringLiteral("Nenhum compartilhamento de tela encontrado. Confira se está conectado.")},
      {ErroWebrtc(erros::ilegivel, QStringLiteral("the camera branch could not be linked")).texto(), QStringLiteral("camera"),
       QStringLiteral("Não deu para usar a câmera: outro programa pode estar com ela.")},
      {ErroWebrtc(erros::abortado, QStringLiteral("capture closed")).texto(), QStringLiteral("microfone"),
       QStringLiteral("Não deu para usar o microfone: outro programa pode estar com ele.")},
      {ErroWebrtc(erros::ilegivel, QStringLiteral("the desktop portal went away")).texto(), QStringLiteral("tela"),
       QStringLiteral("Não deu para usar o compartilhamento de tela: outro programa pode estar com ele.")},
      {ErroWebrtc(erros::naoPermitido, QStringLiteral("the user cancelled the screen cast")).texto(), QStringLiteral("tela"),
       QStringLiteral("Você cancelou o compartilhamento de tela.")},
      {ErroWebrtc(erros::operacao, QStringLiteral("webrtcbin did not answer")).texto(), QStringLiteral("camera"),
       QStringLiteral("Não foi possível ligar a câmera.")},
      {QString(), QStringLiteral("tela"), QStringLiteral("Não foi possível ligar o compartilhamento de tela.")},
      // Words of other origins, case ignored; an unknown kind is the microphone.
      {QStringLiteral("Device or resource BUSY"), QStringLiteral("?"),
       QStringLiteral("Não deu para usar o microfone: outro programa pode estar com ele.")},
      {QStringLiteral("no device"), QStringLiteral("camera"), QStringLiteral("Nenhuma câmera encontrada. Confira se está conectada.")},
      // The first class that matches decides.
      {QStringLiteral("NotFoundError: device busy"), QStringLiteral("microfone"),
       QStringLiteral("Nenhum microfone encontrado. Confira se está conectado.")},
      {QStringLiteral("SecurityError: not found"), QStringLiteral("tela"), QStringLiteral("Você cancelou o compartilhamento de tela.")},
  };
  // The whole sentence is compared, punctuation included, so a change of wording has to be made in
  // this table too.
  for (const Caso& c : casos) EXPECT_EQ(midiaErroTexto(c.erro, c.tipo), c.esperado) << c.erro.toStdString() << " / " << c.tipo.toStdString();
}

// Passes exception objects where the table above passes texts. For the camera and the microphone a
// refusal is followed by a hint on where to allow access, and that hint must name the same device
// as the first sentence.
TEST(MidiaErro, PermissaoNomeiaOAparelhoNaDica) {
  // The message is empty, so the error's name alone has to be enough to recognise a refusal.
  const QString camera = midiaErroTexto(webrtc::ErroWebrtc(webrtc::erros::naoPermitido, QString()), QStringLiteral("camera"));
  // Just the opening and the device named after the arrow are fixed, which leaves the rest of the
  // hint free to be reworded.
  EXPECT_TRUE(camera.startsWith(QStringLiteral("Permissão negada para a câmera. "))) << camera.toStdString();
  EXPECT_TRUE(camera.contains(QStringLiteral("→ Câmera"))) << camera.toStdString();
  // The hint must not send the user to the settings of another system.
  EXPECT_FALSE(camera.contains(QStringLiteral("Windows"))) << camera.toStdString();

  // An ordinary exception with no WebRTC error name: here the words "Permission denied" are what
  // puts it in the permission class.
  const QString mic = midiaErroTexto(std::runtime_error("Permission denied"), QStringLiteral("microfone"));
  EXPECT_TRUE(mic.startsWith(QStringLiteral("Permissão negada para o microfone. "))) << mic.toStdString();
  EXPECT_TRUE(mic.contains(QStringLiteral("→ Microfone"))) << mic.toStdString();
}

}  // namespace
