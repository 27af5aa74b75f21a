/*
 * Turns room codes and finished join steps into the texts the joining overlay shows. The code
 * table is built once and searched in order; a code it lacks falls back to a fixed row, so callers
 * that must tell the two apart ask codigoConhecido() first. The step functions walk one ordered
 * list and compare its keys with those the caller reports as done.
 */
#include "app/room/codigos_sala.h"

namespace room {

namespace {

// The text is chosen at compile time, since the settings to open differ by system.
QString mensagemMidiaNegada() {
#ifdef Q_OS_WIN
  return QStringLiteral("O Windows bloqueou microfone e câmera para o Ondrel. Libere em Configurações > Privacidade e segurança.");
#else
  return QStringLiteral(
      "O sistema bloqueou microfone e câmera para o Ondrel. Libere o acesso nas configurações de privacidade e de som do "
      "sistema.");
#endif
}

QList<Resultado> montar() {
  // Row order matters: the position becomes the number shown to the user, and resultadoDe()
  // reaches "desconhecido" by index. A row inserted above it would shift both.
  const QList<std::pair<QString, std::pair<QString, QString>>> linhas = {
      {"sessao-caiu", {"Sessão caiu", "Sua sessão terminou antes de a sala abrir. Entre de novo para continuar."}},
      {"perfil-indisponivel",
       {"Perfil sem resposta",
        "Seu perfil não carregou agora. O problema é do servidor de dados, não da sua conta — tente de novo em instantes."}},
      {"sala-invalida",
       {"Link inválido",
        "Esse link de sala não aponta para nada. Confira se ele veio inteiro ou escolha o canal de voz pela lista."}},
      {"sala-inexistente",
       {"Sala não existe",
        "Essa sala não existe mais. Ela some junto com o canal de voz, então alguém pode ter excluído o canal."}},
      {"sem-permissao",
       {"Sem permissão", "Você não é membro da comunidade dona desta sala. Peça um convite para quem te mandou o link."}},
      {"voz-sem-resposta",
       {"Voz sem resposta",
        "O canal de voz não respondeu no tempo esperado. Costuma ser conexão instável — tentar de novo resolve na maioria "
        "das vezes."}},
      {"voz-recusada",
       {"Voz recusada",
        "O servidor recusou o canal de voz desta sala. Sua permissão nesta comunidade pode ter mudado enquanto a tela "
        "abria."}},
      {"rede-caiu",
       {"Sem internet",
        "Este aparelho está sem rede. Reconecte e tente de novo — não há nada para consertar do lado da sala."}},
      {"midia-negada", {"Mídia bloqueada", mensagemMidiaNegada()}},
      {"desconhecido",
       {"Erro inesperado",
        "Algo saiu do trilho e a sala não subiu. O erro foi registrado — tentar de novo costuma resolver."}},
      {"entrada-lenta",
       {"Entrou raspando",
        "A sala demorou mais que o normal para responder, mas subiu. Se a chamada travar, saia e entre de novo."}},
      {"sem-relay",
       {"Sem relay",
        "Sala montada sem servidor de relay (TURN). Quem estiver atrás de rede mais fechada pode não conseguir conectar "
        "com você."}},
      {"sem-microfone",
       {"Sem microfone",
        "Sala montada, mas nenhum microfone foi encontrado. Você ouve todo mundo; ninguém ouve você até plugar um."}},
      {"sem-camera",
       {"Sem câmera",
        "Sala montada, mas nenhuma câmera foi encontrada. Voz e compartilhamento de tela seguem funcionando."}},
      {"sem-saida-audio",
       {"Sem alto-falante", "Sala montada, mas nenhuma saída de áudio foi encontrada. Você fala; você não ouve."}},
      {"chat-atrasado",
       {"Chat atrasado",
        "A chamada subiu antes do histórico do chat. As mensagens antigas aparecem sozinhas em instantes."}},
      {"sala-cheia",
       {"Sala cheia",
        "Sala montada com bastante gente dentro. Com muita gente na malha, vídeo e tela pesam mais que o normal."}},
      {"reconectado",
       {"Reconectado",
        "A primeira tentativa falhou e a segunda entrou. Se isso repetir, o problema está na sua conexão com o servidor."}},
      {"sozinho",
       {"Sala vazia", "Você é o primeiro aqui. Chame a rapaziada — o link da sala está no botão de convite."}},
      {"tudo-certo", {"Tudo certo", "Sala montada, sem nada a relatar."}},
  };
  QList<Resultado> t;
  // The size is read before the append, so the first row gets 0 + 1 = 1 and "desconhecido", the
  // tenth, gets 9 + 1 = 10.
  for (const auto& [codigo, textos] : linhas) t.append({int(t.size()) + 1, codigo, textos.first, textos.second});
  return t;
}

}  // namespace

// Built on the first call and kept for the rest of the run, so references to its rows can be held
// without copying.
const QList<Resultado>& tabelaDeCodigos() {
  static const QList<Resultado> t = montar();
  return t;
}

// True for "desconhecido" as well, because it is a row of its own.
bool codigoConhecido(const QString& codigo) {
  for (const auto& r : tabelaDeCodigos())
    if (r.codigo == codigo) return true;
  return false;
}

const Resultado& resultadoDe(const QString& codigo) {
  for (const auto& r : tabelaDeCodigos())
    if (r.codigo == codigo) return r;
  // Index 9 is the tenth row, "desconhecido". Returning a row here means callers never have to
  // handle a missing result.
  return tabelaDeCodigos()[9];
}

// The number and code come from the row found, not from the argument. Upper-casing the finished
// line also covers the accented letter: "voz-recusada" gives "CÓDIGO 7 · VOZ-RECUSADA".
QString linhaDoCodigo(const QString& codigo) {
  const Resultado& r = resultadoDe(codigo);
  return (QStringLiteral("Código ") + QString::number(r.numero) + QStringLiteral(" · ") + r.codigo).toUpper();
}

// The keys are what the finished list is matched against, and the order decides which step counts
// as current or failed. Labels carry no ellipsis, because the failure card shows them bare.
const QList<Passo>& passosDeEntrada() {
  static const QList<Passo> p = {{"sessao", "Conferindo sua sessão"},
                                 {"perfil", "Carregando seu perfil"},
                                 {"sala", "Procurando a sala"},
                                 {"voz", "Abrindo o canal de voz"}};
  return p;
}

// Looks for the first gap in the fixed order, whatever was finished later: with "sessao" and
// "sala" done it still answers "Carregando seu perfil…".
QString textoDoPasso(const QStringList& feitos) {
  for (const auto& p : passosDeEntrada())
    if (!feitos.contains(p.chave)) return p.rotulo + QStringLiteral("…");
  return QStringLiteral("Entrando na chamada…");
}

QStringList estadosDosPassos(const QStringList& feitos) {
  QStringList r;
  // Set at the first unfinished step so that only one is marked as failed. With "sessao" and "voz"
  // done, the result is "ok", "falhou", "", "ok": a finished step after the failure keeps its
  // "ok".
  bool falhou = false;
  for (const auto& p : passosDeEntrada()) {
    if (feitos.contains(p.chave))
      r << QStringLiteral("ok");
    else if (!falhou) {
      falhou = true;
      r << QStringLiteral("falhou");
    } else
      r << QString();
  }
  return r;
}

}  // namespace room
