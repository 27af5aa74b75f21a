#pragma once
// Community soundboards: the rows of `sons` with the community's sound limit, adding (upload to
// the public bucket "sons", then the row) and removing, the sounds of all my communities, and the
// two room questions (may this sound play here, let another community's sound play here).
//
// Every call takes the backend client to use (the room engine has its own); null means `sb()`.
// A sound is only ever handed out for playing when its URL lies in this backend's public "sons"
// folder of its own community (`urlDeSomConfiavel`), whatever the backend or a peer says.
#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QPointer>
#include <QString>
#include <optional>

#include <qcoro/qcorotask.h>

#include "app/foundation/resultado.h"
#include "supabase/cliente.h"

namespace dados {

inline const QString kBaldeSons = QStringLiteral("sons");
inline constexpr qint64 kMaxBytesSom = 524288;
inline constexpr int kMaxMsSom = 5000;
inline constexpr int kMaxNomeSom = 24;
inline constexpr int kLimitePadraoSons = 3;

struct ResultadoSom {
  std::optional<QJsonObject> som;
  std::optional<QString> erro;
};

struct LiberacaoSom {
  bool ok = false;
  std::optional<QString> motivo;  // "erro" when the request itself failed
};

// "audio/mpeg", "audio/ogg", "audio/wav", "audio/webm"; empty for anything else.
QString tipoDoSom(const QString& extensao);
// Whether the bytes begin the way a file of that extension does (the bucket serves whatever it
// is given to every decoder in the room).
bool conteudoPareceSom(const QByteArray& bytes, const QString& extensao);
// The checks `adicionarSom` makes before any request: the error text, or none.
std::optional<QString> conferirNovoSom(qint64 tamanho, int duracaoMs, const QString& extensao, const QString& nome);

// Oldest first, each with "bloqueado" (its position at or past the limit). `teto` skips the
// limit request. Failures give an empty list.
QCoro::Task<QJsonArray> listarSons(QString comunidadeId, std::optional<int> teto = std::nullopt,
                                   QPointer<supabase::Cliente> cliente = nullptr);
// 3 when the answer is not a whole number or the request fails.
QCoro::Task<int> limiteDeSons(QString comunidadeId, QPointer<supabase::Cliente> cliente = nullptr);
// Upload to "<comunidade>/<ms>-<rand4>.<ext>", then the row; a refused row removes the file
// again. Throws FalhaDados when the row's request fails without an answer (the file stays).
QCoro::Task<ResultadoSom> adicionarSom(QByteArray bytes, QString comunidadeId, int duracaoMs, QString emoji,
                                       QString extensao, QString nome, QPointer<supabase::Cliente> cliente = nullptr);
// The row first; the file only when the row went.
QCoro::Task<Resultado> removerSom(QJsonObject som, QPointer<supabase::Cliente> cliente = nullptr);
// Trusted rows only; none on failure.
QCoro::Task<std::optional<QJsonArray>> listarSonsDasMinhasComunidades(QPointer<supabase::Cliente> cliente = nullptr);
QCoro::Task<std::optional<QJsonObject>> somParaTocar(QString somId, QString salaSlug,
                                                     QPointer<supabase::Cliente> cliente = nullptr);
QCoro::Task<LiberacaoSom> liberarSomNaSala(QString somId, QString salaSlug, QPointer<supabase::Cliente> cliente = nullptr);

// `supabaseUrl` is the backend's address (the site configuration's, or the client's own).
bool urlDeSomConfiavel(const std::optional<QString>& url, const std::optional<QString>& comunidadeId,
                       const QString& supabaseUrl);

}  // namespace dados
