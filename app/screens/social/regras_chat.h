#pragma once
// The chat screens' rules as plain functions over message rows: day and time labels, the
// message text's pieces (links and mentions), continuation, who gets which action, quote and
// pin cuts, picture boxes, the viewer's caption and save name, and mention completion.
#include <QDateTime>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QSizeF>
#include <QString>
#include <QUrl>
#include <limits>
#include <optional>

namespace chat {

// "Hoje", "Ontem", "dd 'de' MMMM 'de' yyyy" (pt_BR) in local time; "" when it does not parse.
QString diaDe(const std::optional<QString>& iso);
// diaDe for many times at once (a whole history on every rebuild): the local offset is looked
// up once per UTC hour and the label made once per local day.
class RotulosDeDia {
 public:
  QString rotulo(const QString& iso);

 private:
  QHash<qint64, int> _deslocamentos;  // UTC hour → seconds east of UTC
  QHash<qint64, QString> _porDia;     // local Julian day → label
  QDate _hoje, _ontem;
  qint64 _vistoMs = 0;
};

// Local "HH:mm", "" when it does not parse.
QString horaDe(const std::optional<QString>& iso);

struct Pedaco {
  enum class Tipo { texto, link, mencao };
  Tipo tipo = Tipo::texto;
  QString texto;     // as shown: a mention without "@", a link without invisible controls
  QUrl url;          // links: http or https, parsed strictly; empty when it may not be opened
  QString perfilId;  // mentions
  bool minha = false;
  bool operator==(const Pedaco&) const = default;
};
// One pass over the text; a mention of an unknown nickname stays text.
QList<Pedaco> formatarConteudo(const QString& texto, const QString& meuId);
// The link as opened: bidi and invisible controls removed, strict parse, http or https with a
// host; none otherwise.
std::optional<QUrl> urlSegura(const QString& texto);
QString semControlesInvisiveis(const QString& texto);

// The first `n` UTF-16 units and "…" when longer; never cuts a surrogate pair in two.
QString cortar(const QString& texto, int n);

// This row continues its predecessor's group (same author, no reply, less than 300 s).
bool continua(const QJsonObject& mensagem, const std::optional<QJsonObject>& anterior);

struct AcoesPermitidas {
  bool barra = false;  // no bar at all for a pending row or the one being edited
  bool fixar = false;
  bool editar = false;
  bool apagar = false;
  bool operator==(const AcoesPermitidas&) const = default;
};
AcoesPermitidas acoesDe(const QJsonObject& mensagem, const QString& meuId, const QString& meuCargo,
                        const std::optional<QString>& editandoId);

// The thumbnail's box; sizes that are absent, not positive or not finite count as absent.
QSizeF caixaMiniatura(const QJsonObject& mensagem);
QSizeF caixaMiniatura(double largura, double altura);
// The viewer's image height for an available width and screen height.
qreal alturaVisualizador(qreal larguraDisponivel, qreal alturaTela, const QJsonObject& mensagem);
// "ondrel-yyyyMMdd-HHmmss[-miniatura].<ext>", the extension from what the bytes are (".bin"
// when they are no known picture); never a "/".
QString nomeParaSalvar(const QJsonObject& mensagem, const QByteArray& bytes, bool miniatura);

enum class EstadoOriginal { baixando, falhou, indisponivel, carregado };
QString legendaVisualizador(const QJsonObject& mensagem, EstadoOriginal estado, qint64 bytesOriginal);

// A storage path from a message row that may be asked for: its segments are not empty, "." or
// "..", and it holds no "?", "#" or "\\" (another client wrote it).
bool caminhoAnexoValido(const QString& caminho);

// A pinned card's text: the message's text cut at 120.
QString textoFixada(const QJsonObject& mensagem);

struct Mencoes {
  qsizetype inicio = -1;  // index of the "@"
  QList<QJsonObject> candidatos;  // at most 8
};
// What the mention list shows for the text before the caret; none closes it.
std::optional<Mencoes> mencoesPara(const QString& antesDoCursor, const QJsonArray& membros);

}  // namespace chat
