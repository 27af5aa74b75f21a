#pragma once
// Chat messages of any conversation (community channel, voice-channel chat, direct conversation,
// group): pages, catch-up after a gap, sending with mentions, a reply and an image, edits,
// deletions, pins, reactions, and the mention patterns.
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <optional>

#include <qcoro/qcorotask.h>

#include "app/foundation/imagem_anexo.h"
#include "app/foundation/resultado.h"

struct PaginaMensagens {
  QJsonArray mensagens;  // oldest first
  bool fim = true;       // fewer than a full page: nothing older is left
};

struct ResultadoMensagem {
  std::optional<QJsonObject> mensagem;
  std::optional<QString> erro;
};

// A position in a channel's message order, which is (criado_em, id): rows created in one
// transaction share their time.
struct CursorMensagem {
  QString criadoEm;
  QString id;
  static CursorMensagem de(const QJsonObject& linha);
};

namespace dados {

inline constexpr int kPaginaMensagens = 50;
inline constexpr int kMaxConteudo = 2000;

extern const QString kColunasMensagem;
extern const QString kColunasMensagemCurtas;
// Set by the first "42703" (a database without the attachment columns), for the process.
bool semColunasDeAnexo();
void definirSemColunasDeAnexo(bool valor);  // tests

const QRegularExpression& padraoMencao();
const QRegularExpression& padraoMencaoDigitando();

// The newest page, or the one before `antesDe`.
QCoro::Task<PaginaMensagens> carregarMensagens(QString canalId, std::optional<CursorMensagem> antesDe = std::nullopt);
// Up to a page in ascending order: from `criadoEm` on (that time included), or, given `depoisDe`,
// strictly after that position (to walk on without repeating rows of one time).
QCoro::Task<QJsonArray> carregarMensagensDesde(QString canalId, QString criadoEm,
                                               std::optional<CursorMensagem> depoisDe = std::nullopt);
QCoro::Task<QJsonArray> listarFixadas(QString canalId);

QCoro::Task<ResultadoMensagem> enviarMensagem(QString canalId, QString texto, QString autor,
                                              std::optional<QString> respondeA = std::nullopt,
                                              std::optional<AnexoPreparado> anexo = std::nullopt);
QCoro::Task<Resultado> editarMensagem(QString id, QString texto, bool temAnexo);
QCoro::Task<Resultado> apagarMensagem(QString id);
QCoro::Task<Resultado> fixarMensagem(QString id, bool fixada);

// Message id → its reaction rows; 100 ids per request, a failed slice skipped.
QCoro::Task<QHash<QString, QJsonArray>> carregarReacoes(QStringList mensagemIds);
// Removes my reaction when I had it, else adds it; true when stored (a duplicate counts).
QCoro::Task<bool> alternarReacao(QString mensagemId, QString emoji, QString perfilId, bool remover);

// Trimmed and cut to 2000 UTF-16 units, never inside a surrogate pair.
QString textoDeMensagem(const QString& texto);
QStringList apelidosMencionados(const QString& texto);
QCoro::Task<QStringList> resolverMencoes(QString texto);

}  // namespace dados
