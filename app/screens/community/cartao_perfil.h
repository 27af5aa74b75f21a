#pragma once
// The profile card: one person's public profile over the current screen, with the friendship
// actions and the report link (another person's card) or a link to the profile settings (one's
// own). Profile fields are another user's writing: text is plain, links only http(s), pictures
// only from the site's own storage, colours checked.
#include <QColor>
#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>

#include "app/ui/decoracao.h"

class QVBoxLayout;
class Rotulo;

namespace perfil {

// `cor_destaque` when it is "#RRGGBB" text.
std::optional<QString> corDestaqueHex(const QJsonObject& perfil);
// That colour when it is light enough to show (relative luminance ≥ 0.1).
std::optional<QColor> corDestaqueDe(const QJsonObject& perfil);
// The card's box: the theme's card fill with a 2.5 px border, a hard (8, 8) shadow and a soft
// glow in the profile's accent; the kit's floating box without one.
DecoracaoComBrilho decoracaoCardPerfil(const QJsonObject& perfil);
// The url when it is http(s) and holds none of ' " ( ) \ ; { } < > /* */.
std::optional<QString> urlSegura(const std::optional<QString>& url);
// A picture the card may fetch: a safe url under the site's own storage.
std::optional<QString> imagemDoSite(const std::optional<QString>& url, const QString& origem);
// "05 de março de 2026" from `criado_em` in local time; "—" without one.
QString membroDesde(const QJsonObject& perfil);
// "nenhuma", "amigos", "recebido" or "enviado" for the friendship row between me and them.
QString relacaoDe(const std::optional<QJsonObject>& amizade, const QString& meuId);
// The friendship controls for a relation, top to bottom ("Mensagem" only with a message action).
QStringList acoesDaRelacao(const QString& relacao, bool comMensagem);

struct OpcoesCartao {
  std::function<void(QJsonObject)> aoMensagem;
  std::function<void(QJsonObject)> aoMudar;
  std::optional<QString> comunidadeId;
  std::optional<bool> conectado;
  // Opens the settings at a section (the own card's "Avatar, banner e molduras").
  std::function<void(QString)> abrirConfiguracoes;
  // Opens the customization window on one's own items ("Meus itens e loja"); none: not offered.
  std::function<void()> abrirMeusItens;
};

// The body shared by the card and the previews: banner, avatar, name, status, level, about,
// numbers, badges and communities (null lists: not loaded yet).
class CorpoCardPerfil : public QWidget {
  Q_OBJECT
 public:
  CorpoCardPerfil(QJsonObject perfil, QString status, std::optional<QJsonArray> badges, std::optional<QJsonArray> comunidades,
                  QWidget* acoes, bool vistoNota = true, bool mostrarComunidades = true, QWidget* pai = nullptr);
  // The lists once read, when the body was built without them: the count and the two sections
  // are filled in place (the rest of the body is not built again).
  void definirListas(const QJsonArray& badges, const QJsonArray& comunidades);

 private:
  void secoes(const std::optional<QJsonArray>& badges, const std::optional<QJsonArray>& comunidades);
  QVBoxLayout* _coluna = nullptr;
  QWidget* _acoes = nullptr;
  QWidget* _numeroComunidades = nullptr;
  Rotulo* _contagem = nullptr;
  QColor _acento;
  bool _mostrarComunidades = true;
  bool _comListas = false;
};

// Reads the profile (else shows `mapa`), the relation, then the card; completes when it closes.
// Nothing opens without a profile.
QCoro::Task<void> abrirCardPerfil(QJsonObject mapa, QString id, QString meuId, OpcoesCartao op);

// The report dialog and its toast.
QCoro::Task<void> abrirDenunciaUsuario(QJsonObject perfil, std::optional<QString> comunidadeId);
// (code, label) of the report categories, in the dropdown's order.
const QVector<QPair<QString, QString>>& categoriasDenuncia();

}  // namespace perfil
